#pragma once
// The user's request to stop a running download: the progress dialog's Cancel sets it, the
// FTP operations look at it between two files and stop there, so no file is left half
// written. Any thread may set or read it.
#include <atomic>

class TransferCancel {
 public:
  void Request() { requested_.store(true); }
  bool Requested() const { return requested_.load(); }
  // A new download starts unstopped.
  void Reset() { requested_.store(false); }

 private:
  std::atomic<bool> requested_{false};
};
