#pragma once
// A device's FTP tree served by the real FTP server of the test kit, beside a run's
// temporary tree, with flash.log in the test's folder.
#include <memory>
#include <string>
#include <vector>

#include "app_log_test.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/temp_dir.h"
#include "wizard/ftp_client.h"

class FtpDeviceTest : public AppLogTest {
 protected:
  void SetUp() override {
    AppLogTest::SetUp();
    saved_ = ftp_timeouts();
    ftp_timeouts() = FtpTimeouts{5000, 10, 10};
    theApp.bFtpActive = 0;
  }
  void TearDown() override {
    ftp_timeouts() = saved_;
    theApp.bFtpActive = 0;
    AppLogTest::TearDown();
  }

  // Writes a file of the device's tree ("flash/version.txt").
  void device_file(const std::string& path, const std::string& bytes) { device.write(path, bytes); }
  std::string device_path(const std::string& path) const { return device.file(path); }

  // Starts the server over the device's tree; faults as in testbed/ftp_peer.py.
  tessera::testkit::FtpPeer& serve(std::vector<std::string> faults = {}) {
    peer = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{"127.0.0.21", device.path(), std::move(faults)});
    return *peer;
  }
  std::string host() const { return peer->address(); }
  std::string user() const { return peer->user(); }
  std::string password() const { return peer->password(); }
  int port() const { return peer->port(); }
  FtpEndpoint endpoint() const { return {host(), user(), password(), port(), true}; }

  tessera::testkit::TempDir device;  // the device's FTP root
  tessera::testkit::TempDir tree;    // the run's temporary tree
  std::unique_ptr<tessera::testkit::FtpPeer> peer;

 private:
  FtpTimeouts saved_;
};
