#pragma once
// The scan engine: a controller thread (CScanThread) probes 10.10.10.10 and the hosts of
// one subnet range, each host on a probe thread of its own (CScanInfo), never more than
// ten at a time, and reports every host and then the end of the scan through a callback.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "scanner/device_record.h"
#include "scanner/probe_settings.h"
#include "scanner/scan_settings.h"
#include "support/locks.h"
#include "support/result.h"
#include "support/thread.h"

// Called with every probed host whose probe was not asked to stop (valid or not) and once
// with the end-of-scan marker; on probe threads and on the scan thread, always under
// ScanResultLock, so calls never overlap. Returns 1 when it handled the record, 0 when the
// context is null.
using ScanResultProc = int (*)(const DeviceRecord& record, void* context);

// Serialises every call of a ScanResultProc. Re-entrant: the callback may take it again.
extern vwin::CVCritSect ScanResultLock;

// The engine's waits; tests shorten them, the product keeps the defaults.
struct ScanTimings {
  int probeStartTimeoutMs = 10000;  // wait for a probe thread's start signal
  int probeWaitLimitMs = 120000;    // end-of-scan wait for the last probes
  int probeWaitPollMs = 250;        // how often that wait looks again
};

class CScanInfo;

// What a probe does with its host; the product probes the status page, then the REST API.
// Tests replace it to watch the engine alone.
class HostProber {
 public:
  virtual ~HostProber() = default;
  // On the probe thread before its start signal; false aborts the thread's start.
  virtual bool Prepare(const std::string& /*address*/) { return true; }
  // Fills the record of the probe's address (ip is set already).
  virtual void Probe(CScanInfo& probe, DeviceRecord& record) = 0;
};

class CScanThread;

// One probe thread; one object per slot, reused by every scan.
class CScanInfo : public vwin::CVThreadEx {
 public:
  CScanInfo();
  ~CScanInfo() override;

  const std::string& Address() const { return address_; }
  const ProbeSettings& Settings() const { return settings_; }
  // True once the probe has been asked to stop; its transfers then end early.
  bool StopRequested() const { return !IsRunning(); }

 protected:
  int OnInit() override;
  int Run() override;

 private:
  friend class CScanThread;
  std::string address_;  // "%s.%d" of prefix and host, at most 127 characters
  ProbeSettings settings_;
  CScanThread* owner_ = nullptr;
  std::atomic<bool> busy_{false};  // from its start until its report is done
  unsigned scanNumber_ = 0;        // the scan that started it; read on the scan thread only
};

class CScanThread : public vwin::CVThreadEx {
 public:
  // Slots 0..254 probe the hosts of the same number; 10.10.10.10 has a slot of its own.
  static constexpr int kSlots = 256;
  static constexpr int kDefaultSlot = 255;
  static constexpr int kMaxProbes = 10;

  CScanThread(ScanResultProc callback, void* context);
  ~CScanThread() override;

  // Settings of the next scan; set them between scans. The subnet prefix is the subnet
  // text up to its last '.' ("192.168.1.*" gives "192.168.1"); the range is kept as given
  // and held inside 0..254 when a scan runs.
  void SetRange(int start, int end, const std::string& subnet);
  // All of the next scan's settings from the run's settings: range, subnet, targets and the
  // probes' settings (MakeProbeSettings).
  void Configure(const ScanSettings& run, const LookoutConfig& config);
  void SetTargets(bool scan10, bool scanSubnet);
  void SetProbeSettings(const ProbeSettings& settings);
  void SetTimings(const ScanTimings& timings);
  // nullptr restores the product's probe. The prober must outlive the scans.
  void SetHostProber(HostProber* prober);

  // Starts a scan with the settings above (stopping an earlier one first) and waits up to
  // 10000 ms for it to start, pumping the caller's events when asked.
  Result StartScan(bool pump);
  // Ends a running scan: asks every probe to stop, waits for the scan thread and for the
  // probes. Called from the thread that starts the scans. True when the scan ended without its end-of-scan
  // marker, so the caller finishes the scan itself; false when the marker was (or is being) delivered or no
  // scan ran. Either way the scan is finished exactly once.
  bool StopScan(bool pump);
  // A scan thread runs and was not asked to stop.
  bool IsScanning() const { return IsRunning(); }

  // A probe runs that was not asked to stop.
  bool IsProbeRunning() const;
  // Waits until no probe runs, at most the wait limit; false (with the trace
  // "timeout...") when probes still run.
  bool WaitForProbes();
  // Asks every probe to stop, then waits for each.
  void StopAllProbes(bool pump);

  const std::string& SubnetPrefix() const { return subnetPrefix_; }

 protected:
  int Run() override;

 private:
  friend class CScanInfo;
  bool StartProbe(int host, int slot, const std::string& prefix);
  // A probe's report, under ScanResultLock; dropped once the probe was asked to stop.
  void Report(CScanInfo& probe, const DeviceRecord& record);
  void ProbeEnded(CScanInfo& probe);
  void Probe(CScanInfo& probe, DeviceRecord& record);
  bool PrepareProbe(const std::string& address);
  void Finish();
  int ActiveProbes() const;

  ScanResultProc callback_;
  void* context_;
  std::string subnetPrefix_;
  int rangeStart_ = 0;
  int rangeEnd_ = 255;
  std::atomic<bool> stopScan_{false};
  bool scan10_ = true;
  bool scanSubnet_ = false;
  ProbeSettings probeSettings_;
  ScanTimings timings_;
  HostProber* prober_ = nullptr;
  unsigned scanNumber_ = 0;
  // Set once per scan by whoever finishes it: the end-of-scan marker or StopScan.
  std::atomic<bool> finishClaimed_{true};
  std::mutex endedMutex_;
  std::condition_variable probeEnded_;
  std::unique_ptr<CScanInfo[]> slots_;
};
