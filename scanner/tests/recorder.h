#pragma once
// A ScanResultProc for tests: keeps every record the engine reports and lets the test wait
// for them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "scanner/scan_engine.h"

namespace scanner_test {

inline constexpr std::chrono::seconds kDeadline{60};

// Keeps every record the engine reports, in order.
class Recorder {
 public:
  static int Callback(const DeviceRecord& record, void* context) {
    if (!context) return 0;
    static_cast<Recorder*>(context)->Add(record);
    return 1;
  }

  void Add(const DeviceRecord& record) {
    if (onRecord) onRecord(record);
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
    changed_.notify_all();
  }
  bool WaitForMarker() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return MarkersLocked() > 0; });
  }
  bool WaitForReports(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return records_.size() >= n; });
  }
  std::vector<DeviceRecord> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  int Markers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return MarkersLocked();
  }
  // The addresses of the host reports, each with how often it came.
  std::map<std::string, int> Hosts() const {
    std::map<std::string, int> hosts;
    for (const DeviceRecord& r : Records())
      if (!r.endOfScan) ++hosts[r.ip];
    return hosts;
  }

  std::function<void(const DeviceRecord&)> onRecord;

 private:
  int MarkersLocked() const {
    return static_cast<int>(
        std::count_if(records_.begin(), records_.end(), [](auto& r) { return r.endOfScan; }));
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DeviceRecord> records_;
};

}  // namespace scanner_test
