/*
 * Drives CScanThread with in-process probers and checks which hosts it reports, how many probes
 * overlap, and how a scan ends, whether by its marker, by a stop or past the wait limit. A scan
 * test hands the engine a Recorder callback and a prober, sets range and targets, calls StartScan,
 * and then reads the recorded rows. Probes overlap on several threads, so the probers count with
 * atomics or under a mutex. Their plain settings, like the recorder's onRecord, are read without
 * such care by the tests' own design and have to be set before StartScan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scanner/scan_engine.h"
#include "scanner/tests/recorder.h"
#include "tests/testkit/wait_until.h"

namespace {

using namespace std::chrono_literals;
using scanner_test::Recorder;
using tessera::testkit::kGenerousWait;
using tessera::testkit::wait_until;

// A probe that finds a device at every host after a short while and counts how many
// probes work at once.
class CountingProber : public HostProber {
 public:
  void Probe(CScanInfo& probe, DeviceRecord& record) override {
    const int now = ++current_;
    int seen = peak_.load();
    // Raises peak_ to now without a lock. A failed exchange reloads seen: with now 4 and seen 2,
    // if another probe stores 5 first, seen becomes 5 and the loop ends without lowering the peak.
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(2ms);  // the probe's own work, so that probes overlap
    record.valid = true;
    record.name = "probe of " + probe.Address();
    --current_;
  }
  int Peak() const { return peak_.load(); }

 private:
  std::atomic<int> current_{0};
  std::atomic<int> peak_{0};
};

// Probes that wait, each until released or asked to stop.
class HoldingProber : public HostProber {
 public:
  // Returning false turns the address down before its probe runs; the engine still has to report a
  // row for it.
  bool Prepare(const std::string& address) override { return refuse.count(address) == 0; }
  void Probe(CScanInfo& probe, DeviceRecord& record) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    // Decided once on entry. A probe that is not held raises and lowers waiting_ without letting
    // go of the mutex, so WaitUntilWaiting counts only held probes. A stop request does not notify
    // changed_, hence the 5 ms timed wait that looks at StopRequested again.
    const bool held = hold.count(probe.Address()) || holdAll;
    while (held && !released_ && !probe.StopRequested()) changed_.wait_for(lock, 5ms);
    --waiting_;
    record.valid = true;
  }
  // False when fewer than n probes are held by the time the limit passes.
  bool WaitUntilWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerousWait, [&] { return waiting_ >= n; });
  }
  // released_ stays set, so probes that start later pass straight through and the rest of a long
  // range can finish.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::set<std::string> hold;
  std::set<std::string> refuse;
  bool holdAll = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

struct ScanCase {
  const char* name;
  int start;
  int end;
  bool scan10;
  bool scanSubnet;
  std::set<std::string> hosts;  // every host probed, each exactly once
  int rangeTraces = 0;          // range values the engine had to mend, each traced
};

std::set<std::string> Range(int first, int last, bool with10) {
  std::set<std::string> hosts;
  for (int h = first; h <= last; ++h) hosts.insert("192.168.7." + std::to_string(h));
  if (with10) hosts.insert("10.10.10.10");
  return hosts;
}

class ScanRuns : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanRuns, ProbeEveryHostOnceAndNeverMoreThanTenAtATime) {
  const ScanCase& c = GetParam();
  const scanner_test::TraceLog traces;
  Recorder recorder;
  CountingProber prober;
  // Declared after the recorder and the prober and so destroyed before them, which keeps the
  // engine's pointers to both valid for its whole life.
  CScanThread scan(&Recorder::Callback, &recorder);
  scan.SetHostProber(&prober);
  scan.SetRange(c.start, c.end, "192.168.7.*");
  scan.SetTargets(c.scan10, c.scanSubnet);
  ASSERT_TRUE(scan.StartScan(false).ok);
  ASSERT_TRUE(recorder.WaitForMarker());
  // The marker was waited for, so the copy has at least one row and back() is defined.
  const std::vector<DeviceRecord> records = recorder.Records();
  EXPECT_TRUE(records.back().endOfScan) << "the marker comes after every host";
  EXPECT_FALSE(records.back().valid);
  EXPECT_EQ(recorder.Markers(), 1);
  std::set<std::string> probed;
  // The count is checked here because the set would hide a host that was reported twice.
  for (const auto& [address, count] : recorder.Hosts()) {
    EXPECT_EQ(count, 1) << address;
    probed.insert(address);
  }
  EXPECT_EQ(probed, c.hosts);
  EXPECT_LE(prober.Peak(), 10);
  EXPECT_FALSE(scan.StopScan(false)) << "a scan ended by its marker needs no second finish";
  EXPECT_EQ(traces.Count("-------- READY scanning ADAPTER ---------\n"), 1);
  EXPECT_EQ(traces.CountStartingWith("scan range: "), c.rangeTraces);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ScanRuns,
    ::testing::Values(ScanCase{"NothingEnabled", 1, 254, false, false, {}},
                      ScanCase{"Only10", 1, 254, true, false, {"10.10.10.10"}},
                      ScanCase{"WholeSubnetAnd10", 1, 254, true, true, Range(1, 254, true)},
                      ScanCase{"FiveHostsAnd10", 20, 24, true, true, Range(20, 24, true)},
                      ScanCase{"Host0And10", 0, 3, true, true, Range(0, 3, true)},
                      ScanCase{"RangeOutside0To254IsHeldInside", -5, 300, false, true, Range(0, 254, false),
                               2},
                      ScanCase{"EndBeforeStartScansNoSubnetHost", 10, 5, true, true, {"10.10.10.10"}, 1},
                      ScanCase{"SingleNumberRange", 20, 0, false, true, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
  const char* name;
  int start;
  int end;
  int window;  // probes that start at once, 10.10.10.10 included
};

class ScanWindow : public ::testing::TestWithParam<WindowCase> {};

// With every probe held, none finishes and makes room, so the number waiting is the number started
// at once: 10 of 255 hosts, or all 6 when the range is shorter than the window.
TEST_P(ScanWindow, FillsAtOnce) {
  Recorder recorder;
  HoldingProber prober;
  prober.holdAll = true;
  CScanThread scan(&Recorder::Callback, &recorder);
  scan.SetHostProber(&prober);
  scan.SetRange(GetParam().start, GetParam().end, "192.168.7.*");
  scan.SetTargets(true, true);
  ASSERT_TRUE(scan.StartScan(false).ok);
  // An EXPECT, so that a failure still goes on to Release.
  EXPECT_TRUE(prober.WaitUntilWaiting(GetParam().window));
  prober.Release();
  ASSERT_TRUE(recorder.WaitForMarker());
  EXPECT_EQ(recorder.Hosts().size(), static_cast<std::size_t>(GetParam().end - GetParam().start + 2));
}

INSTANTIATE_TEST_SUITE_P(Ranges, ScanWindow,
                         ::testing::Values(WindowCase{"WholeSubnet", 1, 254, 10},
                                           WindowCase{"FiveHosts", 20, 24, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanEngine, UserStopEndsWithoutMarkerAndNothingIsReportedAfterIt) {
  Recorder recorder;
  HoldingProber prober;
  prober.holdAll = true;
  CScanThread scan(&Recorder::Callback, &recorder);
  scan.SetHostProber(&prober);
  scan.SetRange(1, 254, "192.168.7.*");
  scan.SetTargets(true, true);
  ASSERT_TRUE(scan.StartScan(false).ok);
  // Ten held probes make sure the stop arrives in mid-scan, before any host could be reported.
  ASSERT_TRUE(prober.WaitUntilWaiting(10));
  EXPECT_TRUE(scan.StopScan(false)) << "the caller finishes a stopped scan";
  EXPECT_FALSE(scan.IsScanning());
  EXPECT_FALSE(scan.IsProbeRunning());
  EXPECT_TRUE(recorder.Records().empty());
  // Comes after the checks above, so the probes must have left through StopRequested and not
  // through the release.
  prober.Release();
  EXPECT_EQ(recorder.Markers(), 0);
  EXPECT_TRUE(recorder.Records().empty());
}

TEST(ScanEngine, StopWhileTheMarkerIsOnItsWayFinishesOnce) {
  Recorder recorder;
  CountingProber prober;
  CScanThread scan(&Recorder::Callback, &recorder);
  std::atomic<bool> inMarker{false};
  // Add calls this before it takes its lock and stores the record, so the marker is not yet
  // visible to WaitForMarker; the test watches inMarker instead.
  recorder.onRecord = [&](const DeviceRecord& record) {
    if (!record.endOfScan) return;
    inMarker = true;
    // Stay in the marker's delivery until the stop has reached the scan thread.
    wait_until([&] { return !scan.IsScanning(); });
  };
  scan.SetHostProber(&prober);
  scan.SetTargets(true, false);
  ASSERT_TRUE(scan.StartScan(false).ok);
  wait_until([&] { return inMarker.load(); });
  ASSERT_TRUE(inMarker);
  EXPECT_FALSE(scan.StopScan(false)) << "the marker already finishes this scan";
  // Read without waiting, so the marker must already be stored when StopScan returns.
  EXPECT_EQ(recorder.Markers(), 1);
}

TEST(ScanEngine, ProbeStillRunningAfterTheWaitLimitReportsLate) {
  const scanner_test::TraceLog traces;
  Recorder recorder;
  HoldingProber prober;
  prober.hold = {"192.168.7.3"};
  CScanThread scan(&Recorder::Callback, &recorder);
  ScanTimings timings;
  // Short, so that the scan gives up on the held probe long before the test's own wait runs out.
  timings.probeWaitLimitMs = 300;
  timings.probeWaitPollMs = 20;
  scan.SetTimings(timings);
  scan.SetHostProber(&prober);
  scan.SetRange(1, 5, "192.168.7.*");
  scan.SetTargets(false, true);
  ASSERT_TRUE(scan.StartScan(false).ok);
  ASSERT_TRUE(recorder.WaitForMarker());
  EXPECT_EQ(recorder.Hosts().count("192.168.7.3"), 0u) << "the held probe has not reported yet";
  EXPECT_EQ(recorder.Hosts().size(), 4u);
  EXPECT_EQ(traces.Count("timeout...\n"), 1);
  prober.Release();
  // Five hosts and the marker make 6 rows; 5 of them were there before the release.
  ASSERT_TRUE(recorder.WaitForReports(6));
  const std::vector<DeviceRecord> records = recorder.Records();
  EXPECT_EQ(records.back().ip, "192.168.7.3") << "its row comes after the marker";
  EXPECT_TRUE(records.back().valid);
}

TEST(ScanEngine, ProbeThatCannotStartIsReportedWithoutDevice) {
  Recorder recorder;
  HoldingProber prober;
  prober.refuse = {"192.168.7.2", "10.10.10.10"};
  CScanThread scan(&Recorder::Callback, &recorder);
  scan.SetHostProber(&prober);
  scan.SetRange(1, 30, "192.168.7.*");
  scan.SetTargets(true, true);
  ASSERT_TRUE(scan.StartScan(false).ok);
  ASSERT_TRUE(recorder.WaitForMarker());
  const auto hosts = recorder.Hosts();
  EXPECT_EQ(hosts.size(), 31u);
  for (const DeviceRecord& r : recorder.Records()) {
    if (r.endOfScan) continue;
    EXPECT_EQ(r.valid, !prober.refuse.count(r.ip)) << r.ip;
    EXPECT_EQ(hosts.at(r.ip), 1) << r.ip;
  }
}

TEST(ScanEngine, NextScanReusesTheSlots) {
  Recorder recorder;
  CountingProber prober;
  CScanThread scan(&Recorder::Callback, &recorder);
  scan.SetHostProber(&prober);
  scan.SetRange(1, 20, "192.168.7.*");
  scan.SetTargets(true, true);
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(scan.StartScan(false).ok);
    // Markers add up in the one recorder, so WaitForMarker would return at once from the second
    // run on. Waiting for the run's own number keeps the next StartScan from coming too early.
    wait_until([&] { return recorder.Markers() >= run; });
    ASSERT_EQ(recorder.Markers(), run);
  }
  for (const auto& [address, count] : recorder.Hosts()) EXPECT_EQ(count, 3) << address;
}

TEST(ScanEngine, NoCallbackReportsNothing) {
  CountingProber prober;
  CScanThread scan(nullptr, nullptr);
  scan.SetHostProber(&prober);
  scan.SetTargets(true, true);
  scan.SetRange(1, 3, "192.168.7.*");
  ASSERT_TRUE(scan.StartScan(false).ok);
  scan.StopScan(false);
  // The peak never falls, so 0 shows that Probe was never entered, though the scan itself started.
  EXPECT_EQ(prober.Peak(), 0);
}

struct PrefixCase {
  const char* subnet;
  const char* prefix;
};

class SubnetPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(SubnetPrefix, IsTheTextBeforeTheLastDot) {
  CScanThread scan(&Recorder::Callback, nullptr);
  scan.SetRange(1, 2, GetParam().subnet);
  EXPECT_EQ(scan.SubnetPrefix(), GetParam().prefix);
}

// The last part is cut whether or not it is a wildcard: "10.0.0" gives "10.0". Text without a dot,
// or with its only dot in front, stays whole.
INSTANTIATE_TEST_SUITE_P(Subnets, SubnetPrefix,
                         ::testing::Values(PrefixCase{"192.168.1.*", "192.168.1"},
                                           PrefixCase{"10.0.0", "10.0"}, PrefixCase{".5", ".5"},
                                           PrefixCase{"abc", "abc"}, PrefixCase{"", ""}));

}  // namespace
