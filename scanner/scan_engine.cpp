#include "scanner/scan_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "scanner/device_probe.h"
#include "support/debug_report.h"

vwin::CVCritSect ScanResultLock;

namespace {

constexpr int kLowestHost = 0;
constexpr int kHighestHost = 254;
constexpr std::size_t kAddressLimit = 127;
// How often the scan thread looks at its own stop request while it waits for a probe.
constexpr std::chrono::milliseconds kStopCheck{50};
constexpr int kScanStartTimeoutMs = 10000;

int HoldInRange(int value, const char* what) {
  const int held = std::clamp(value, kLowestHost, kHighestHost);
  if (held != value)
    YDbgTrace("scan range: %s %d is outside %d..%d, %d taken\n", what, value, kLowestHost, kHighestHost,
              held);
  return held;
}

}  // namespace

CScanInfo::CScanInfo() : vwin::CVThreadEx("ScanInfo") {}

CScanInfo::~CScanInfo() {
  RequestStop();
  Stop();
}

int CScanInfo::OnInit() { return owner_ && owner_->PrepareProbe(address_) ? 0 : -1; }

int CScanInfo::Run() {
  if (!owner_) return E_INVALIDARG;
  DeviceRecord record;
  record.ip = address_;
  owner_->Probe(*this, record);
  owner_->Report(*this, record);
  owner_->ProbeEnded(*this);
  return 0;
}

CScanThread::CScanThread(ScanResultProc callback, void* context)
    : vwin::CVThreadEx("ScanThread"), callback_(callback), context_(context), slots_(new CScanInfo[kSlots]) {}

CScanThread::~CScanThread() {
  stopScan_.store(true);
  probeEnded_.notify_all();
  Stop();
  // The slots stop their own threads as they are destroyed.
}

void CScanThread::SetRange(int start, int end, const std::string& subnet) {
  const std::size_t dot = subnet.rfind('.');
  subnetPrefix_ = dot != std::string::npos && dot != 0 ? subnet.substr(0, dot) : subnet;
  rangeStart_ = start;
  rangeEnd_ = end;
}

void CScanThread::Configure(const ScanSettings& run, const LookoutConfig& config) {
  SetRange(run.rangeStart, run.rangeEnd, run.subnet);
  SetTargets(run.scan10 != 0, run.scanSubnet != 0);
  SetProbeSettings(MakeProbeSettings(run, config));
}

void CScanThread::SetTargets(bool scan10, bool scanSubnet) {
  scan10_ = scan10;
  scanSubnet_ = scanSubnet;
}

void CScanThread::SetProbeSettings(const ProbeSettings& settings) { probeSettings_ = settings; }

void CScanThread::SetTimings(const ScanTimings& timings) { timings_ = timings; }

void CScanThread::SetHostProber(HostProber* prober) { prober_ = prober; }

Result CScanThread::StartScan(bool pump) {
  Stop(vwin::kInfinite, pump);
  stopScan_.store(false);
  finishClaimed_.store(false);
  ++scanNumber_;
  if (!Start(kScanStartTimeoutMs, pump))
    return Result::Failure("the scan thread did not start within " + std::to_string(kScanStartTimeoutMs) +
                           " ms");
  return Result::Success();
}

bool CScanThread::StopScan(bool pump) {
  // Whoever claims the finish first finishes the scan: a stop that comes first keeps the
  // end-of-scan marker from being sent; a marker already on its way is the scan's finish.
  const bool stoppedFirst = !finishClaimed_.exchange(true);
  stopScan_.store(true);
  probeEnded_.notify_all();
  // The scan thread starts probes until it sees the stop: it ends first, so that only this
  // thread starts and stops the slots afterwards. Probes already running are asked to stop
  // at once, so that none waits for the scan thread's end.
  for (int slot = 0; slot < kSlots; ++slot) slots_[slot].RequestStop();
  Stop(vwin::kInfinite, pump);
  StopAllProbes(pump);
  (void)WaitForProbes();  // a wait that runs out leaves its own trace
  return stoppedFirst;
}

bool CScanThread::IsProbeRunning() const {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slots_[slot].busy_.load() && !slots_[slot].StopRequested()) return true;
  }
  return false;
}

bool CScanThread::WaitForProbes() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timings_.probeWaitLimitMs);
  std::unique_lock<std::mutex> lock(endedMutex_);
  while (IsProbeRunning()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      YDbgTrace("timeout...\n");
      return false;
    }
    probeEnded_.wait_for(
        lock, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(timings_.probeWaitPollMs)));
  }
  return true;
}

void CScanThread::StopAllProbes(bool pump) {
  for (int slot = 0; slot < kSlots; ++slot) slots_[slot].RequestStop();
  for (int slot = 0; slot < kSlots; ++slot) slots_[slot].Stop(vwin::kInfinite, pump);
}

int CScanThread::Run() {
  if (!callback_) return E_INVALIDARG;
  int first = 0, hosts = 0;
  if (scanSubnet_) {
    first = HoldInRange(rangeStart_, "start");
    const int last = HoldInRange(rangeEnd_, "end");
    if (last < first) YDbgTrace("scan range: end %d before start %d, no subnet host scanned\n", last, first);
    hosts = std::max(last - first + 1, 0);
  }
  const int window = std::min(kMaxProbes, hosts + (scan10_ ? 1 : 0));
  const auto stopped = [this] { return stopScan_.load() || !IsRunning(); };

  // A probe that cannot be started reports its host itself, as one without a device.
  if (scan10_) (void)StartProbe(10, kDefaultSlot, "10.10.10");
  for (int host = first; host < first + hosts; ++host) {
    {
      std::unique_lock<std::mutex> lock(endedMutex_);
      while (!stopped() && ActiveProbes() >= window) probeEnded_.wait_for(lock, kStopCheck);
    }
    if (stopped()) return 0;
    (void)StartProbe(host, host, subnetPrefix_);
  }
  if (stopped()) return 0;
  Finish();
  return 0;
}

int CScanThread::ActiveProbes() const {
  int active = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    // A late probe of an earlier scan does not narrow this scan's window.
    if (slots_[slot].busy_.load() && slots_[slot].scanNumber_ == scanNumber_) ++active;
  }
  return active;
}

void CScanThread::Finish() {
  (void)WaitForProbes();  // a wait that runs out leaves its own trace; the scan ends all the same
  YDbgTrace("-------- READY scanning ADAPTER ---------\n");
  if (finishClaimed_.exchange(true)) return;
  DeviceRecord marker;
  marker.endOfScan = true;
  vwin::CVSmartLock lock(&ScanResultLock);
  callback_(marker, context_);
}

bool CScanThread::StartProbe(int host, int slot, const std::string& prefix) {
  CScanInfo& probe = slots_[slot];
  probe.Stop();  // an earlier scan's probe of this slot ends before the slot is reused
  char address[kAddressLimit + 1];
  std::snprintf(address, sizeof address, "%s.%d", prefix.c_str(), host);
  probe.address_ = address;
  probe.settings_ = probeSettings_;
  probe.owner_ = this;
  probe.scanNumber_ = scanNumber_;
  {
    std::lock_guard<std::mutex> lock(endedMutex_);
    probe.busy_.store(true);
  }
  if (probe.Start(timings_.probeStartTimeoutMs, false)) return true;
  // A probe that could not be started leaves no hole to wait on: a late start of its
  // thread is stopped before it reports, and the host is reported as one without device.
  YDbgTrace("probe of %s could not be started\n", address);
  probe.Stop();
  ProbeEnded(probe);
  if (!stopScan_.load()) {
    DeviceRecord record;
    record.ip = address;
    vwin::CVSmartLock lock(&ScanResultLock);
    callback_(record, context_);
  }
  return false;
}

bool CScanThread::PrepareProbe(const std::string& address) { return !prober_ || prober_->Prepare(address); }

void CScanThread::Probe(CScanInfo& probe, DeviceRecord& record) {
  if (prober_) {
    prober_->Probe(probe, record);
    return;
  }
  ProbeDevice(ProbeTarget{probe.address_, probe.settings_, [&probe] { return probe.StopRequested(); }},
              record);
}

void CScanThread::Report(CScanInfo& probe, const DeviceRecord& record) {
  vwin::CVSmartLock lock(&ScanResultLock);
  // Checked under the lock: once a stop was asked for, no report reaches the callback.
  if (probe.StopRequested() || stopScan_.load()) return;
  callback_(record, context_);
}

void CScanThread::ProbeEnded(CScanInfo& probe) {
  {
    std::lock_guard<std::mutex> lock(endedMutex_);
    probe.busy_.store(false);
  }
  probeEnded_.notify_all();
}
