#pragma once
// The scanner tests' helpers: a ScanResultProc that keeps every record the engine reports
// and lets the test wait for them, and a log of the debug traces.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "scanner/scan_engine.h"
#include "support/debug_report.h"
#include "tests/testkit/wait_until.h"

namespace scanner_test {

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
    return changed_.wait_for(lock, tessera::testkit::kGenerousWait, [&] { return MarkersLocked() > 0; });
  }
  bool WaitForReports(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, tessera::testkit::kGenerousWait, [&] { return records_.size() >= n; });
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

// Keeps the debug traces of the process while it lives (one at a time); they are not
// written anywhere else meanwhile.
class TraceLog {
 public:
  TraceLog() {
    Clear();
    YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_NONE);
    YDbgSetHook(&Keep);
  }
  ~TraceLog() {
    YDbgSetHook(nullptr);
    YDbgSetMode(0, YDBG_FILE_NONE);
  }
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // How often a trace with exactly this text came.
  int Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(Mutex());
    return static_cast<int>(std::count(Lines().begin(), Lines().end(), text));
  }
  // How many traces began with this text.
  int CountStartingWith(const std::string& start) const {
    std::lock_guard<std::mutex> lock(Mutex());
    return static_cast<int>(std::count_if(Lines().begin(), Lines().end(),
                                          [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
  }

 private:
  static int Keep(int, int, char* text, int) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(text);
    return 0;
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

}  // namespace scanner_test
