// Whole scans with the product's probes against fake adapters at 10.10.10.10 and in a
// loopback subnet, in a private network namespace of the test process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "scanner/scan_engine.h"
#include "scanner/tests/recorder.h"
#include "testbed/http_peer.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

namespace {

using scanner_test::Recorder;
using tessera::testkit::PrivateNetwork;
using testbed::MarkerForm;
using testbed::StatusPageFields;

// Members are built top to bottom and destroyed in reverse, so the peers go first and the network
// they serve in goes last.
class ScanRoad : public ::testing::Test {
 protected:
  void SetUp() override { network.add_address("10.10.10.10"); }

  // Keeps a peer serving to the end of the test.
  void Add(std::shared_ptr<void> peer) { peers.push_back(std::move(peer)); }

  PrivateNetwork network;  // first: the peers serve inside it
  tessera::testkit::TempDir dir;
  // The keys are the dev values of the update check: 14 and 7 are numbers from its type table,
  // while a REST adapter is asked for by name.
  testbed::UpdateServer updates{"127.0.0.3", {{"14", "4.26"}, {"7", "4.30"}, {"AX330", "4.20"}}};
  std::vector<std::shared_ptr<void>> peers;
};

TEST_F(ScanRoad, FindsEveryKindOfAdapterOnceAndEndsWithTheMarker) {
  StatusPageFields at10;
  at10.hardware = "AX310e";
  Add(std::make_unique<testbed::StatusPageAdapter>("10.10.10.10", testbed::make_status_page(at10)));
  StatusPageFields at3;
  at3.form = MarkerForm::Script;
  at3.charset = "UTF-8";
  at3.location = "K\xC3\xB6ln";
  Add(std::make_unique<testbed::StatusPageAdapter>("127.0.5.3", testbed::make_status_page(at3)));
  const auto tls = testbed::make_self_signed_certificate(dir.path());
  ASSERT_TRUE(tls);
  Add(std::make_unique<testbed::RestAdapter>("127.0.5.7", testbed::RestAdapterConfig{"admin", "pw"}, tls));
  // Its password differs from the run's "pw", which leads to the access-denied record below.
  Add(std::make_unique<testbed::RestAdapter>("127.0.5.9", testbed::RestAdapterConfig{"admin", "other"}, tls));

  // As the main dialog starts a scan: from the run's settings and the site configuration.
  ScanSettings run;
  run.subnet = "127.0.5.*";
  run.rangeStart = 1;
  run.rangeEnd = 30;
  run.scanSubnet = 1;
  run.user = "admin";
  run.password = "pw";
  Recorder recorder;
  CScanThread scan(&Recorder::Callback, &recorder);
  // Neither REST adapter accepts the configured login, so the names found below show that the
  // run's login was used. The third field sends the update checks to the test's server.
  scan.Configure(run, LookoutConfig{"unused", "unused", updates.host(), ""});
  ASSERT_TRUE(scan.StartScan(false));
  ASSERT_TRUE(recorder.WaitForMarker());

  const auto records = recorder.Records();
  EXPECT_TRUE(records.back().endOfScan);
  EXPECT_EQ(recorder.Markers(), 1);
  const auto hosts = recorder.Hosts();
  EXPECT_EQ(hosts.size(), 31u);
  for (const auto& [address, count] : hosts) EXPECT_EQ(count, 1) << address;
  std::map<std::string, DeviceRecord> found;
  for (const DeviceRecord& r : records)
    if (r.valid) found[r.ip] = r;
  // The adapter that refused the login still counts as valid: two status pages and two REST
  // adapters make four.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found["10.10.10.10"].name, "AX310e");
  EXPECT_EQ(found["10.10.10.10"].updateText, "Up to date");
  EXPECT_EQ(found["127.0.5.3"].location, "K\xC3\xB6ln");
  EXPECT_EQ(found["127.0.5.3"].updateText, "Available (4.30)");
  EXPECT_EQ(found["127.0.5.7"].name, "AX330");
  EXPECT_TRUE(found["127.0.5.7"].rest);
  EXPECT_EQ(found["127.0.5.9"].name, "Access denied!");
  EXPECT_FALSE(scan.StopScan(false));
}

TEST_F(ScanRoad, StopEndsAScanOfSilentHostsAtOnce) {
  network.add_silent_range("10.77.0.0/16");
  Recorder recorder;
  CScanThread scan(&Recorder::Callback, &recorder);
  ProbeSettings settings;
  settings.http.connectTimeoutMs = 60000;  // only the stop can end the connection waits early
  scan.SetProbeSettings(settings);
  scan.SetRange(1, 254, "10.77.3.*");
  scan.SetTargets(false, true);
  ASSERT_TRUE(scan.StartScan(false));
  // Without this wait the stop could come before a probe has begun, and the test would not cover a
  // stop during a connection wait.
  tessera::testkit::wait_until([&] { return scan.IsProbeRunning(); });
  const auto stop = std::chrono::steady_clock::now();
  EXPECT_TRUE(scan.StopScan(false));
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(10))
      << "the product's bound is 0.5 s (bench/scan measures it); a loaded machine gets room";
  // The marker is a record as well, so an empty list means that a stopped scan sends neither
  // results nor an end marker.
  EXPECT_TRUE(recorder.Records().empty());
}

}  // namespace
