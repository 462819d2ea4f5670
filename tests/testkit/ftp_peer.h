#pragma once
// The adapter's FTP server for a test: testbed/ftp_peer.py (a real FTP server) serving one
// folder on a loopback address (or on 10.10.10.10 inside the test's PrivateNetwork), with an
// optional plan of faults (see the script's help).
#include <memory>
#include <string>
#include <vector>

#include "tests/testkit/child_process.h"

namespace tessera::testkit {

// A password made anew for a test (for servers that must keep one across restarts).
std::string make_ftp_password();

struct FtpPeerOptions {
  std::string address = "127.0.0.1";
  std::string root;                 // the folder served as the FTP root
  std::vector<std::string> faults;  // e.g. "no-mlsd", "full=a.bin", "cut-download=x.cfg:100"
  int port = 0;                     // 0: any free port; the adapters' 21 inside a private network
  std::string user = "tester";
  std::string password{};           // empty: make_ftp_password(); a server started again keeps its own
};

class FtpPeer {
 public:
  // Starts the server and waits until it listens; throws std::runtime_error when it does not.
  explicit FtpPeer(FtpPeerOptions options);
  ~FtpPeer();
  FtpPeer(const FtpPeer&) = delete;
  FtpPeer& operator=(const FtpPeer&) = delete;

  const std::string& address() const { return options_.address; }
  int port() const { return port_; }
  const std::string& user() const { return options_.user; }
  // Made anew for every server unless its options give one, so no test carries a password of
  // its own.
  const std::string& password() const { return password_; }

  // The commands the server received so far, each as "COMMAND argument" (argument may be
  // empty), in arrival order over all connections.
  std::vector<std::string> commands();
  // Logins begun so far (control connections accepted).
  int connections();

 private:
  FtpPeerOptions options_;
  std::string password_;
  // Everything the server printed so far, once it has been read.
  std::vector<std::string> synced_output();

  int port_ = 0;
  int syncs_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace tessera::testkit
