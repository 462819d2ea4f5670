#pragma once
// Small resource classes: locks, the library's exception, a lock held as an open file,
// and holders that tie a loaded library or an open stream to an object's lifetime.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "support/win32_error.h"

namespace vstd {

// The library's one exception class; thrown and caught by value.
class Error {
 public:
  Error(std::string message, int code) : message_(std::move(message)), code_(code) {}
  const std::string& Message() const { return message_; }
  int Code() const { return code_; }

 private:
  std::string message_;
  int code_;
};

}  // namespace vstd

namespace vwin {

// Lock time-outs are milliseconds; kLockInfinite waits without limit.
inline constexpr unsigned long kLockInfinite = 0xFFFFFFFFul;

class CVLock {
 public:
  virtual bool Lock(unsigned long timeout_ms) = 0;
  virtual void Unlock() = 0;
  virtual bool IsValid() = 0;

 protected:
  ~CVLock() = default;
};

// Re-entrant for its owning thread. Lock(0) makes no attempt and fails.
class CVCritSect : public CVLock {
 public:
  CVCritSect() = default;
  CVCritSect(const CVCritSect&) = delete;
  CVCritSect& operator=(const CVCritSect&) = delete;
  bool Lock(unsigned long timeout_ms) override;
  void Unlock() override;
  bool IsValid() override { return true; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;  // guarded by mutex_
  unsigned depth_ = 0;     // guarded by mutex_
};

// A counting semaphore; the default one is a binary semaphore that starts free.
class CVSemaphore : public CVLock {
 public:
  CVSemaphore(long initial_count = 1, long maximum_count = 1);
  CVSemaphore(const CVSemaphore&) = delete;
  CVSemaphore& operator=(const CVSemaphore&) = delete;
  bool Lock(unsigned long timeout_ms) override;
  void Unlock() override;
  bool IsValid() override;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  long count_;
  long maximum_;
};

// Holds another lock; constructing with lock_now takes it or throws vstd::Error
// ("cannot lock", 0). Used on one thread at a time.
class CVSmartLock : public CVLock {
 public:
  explicit CVSmartLock(CVLock* target, bool lock_now = true);
  CVSmartLock(const CVSmartLock& other);
  CVSmartLock& operator=(const CVSmartLock& other);
  ~CVSmartLock();
  bool Lock(unsigned long timeout_ms) override;
  void Unlock() override;
  bool IsValid() override;
  bool IsLocked() const { return locked_; }

 private:
  void LockOrThrow();
  CVLock* target_;
  bool locked_ = false;
};

}  // namespace vwin

// A lock held as an open file "<path>.lck" beside the file it protects. Shared holders
// coexist; an exclusive holder excludes everyone. The lock file disappears with its last
// holder.
class CVLockFile {
 public:
  CVLockFile() = default;
  CVLockFile(const CVLockFile&) = delete;
  CVLockFile& operator=(const CVLockFile&) = delete;
  ~CVLockFile();

  // S_OK when held; E_ABORT after the time-out (tries every 100 ms); else the system error.
  HRESULT AcquireShared(const std::string& path, unsigned long timeout_ms);
  HRESULT AcquireExclusive(const std::string& path, unsigned long timeout_ms);
  void Release();
  bool IsHeld() const { return fd_ != -1; }
  const std::string& LockPath() const { return lock_path_; }

 private:
  HRESULT Acquire(const std::string& path, bool exclusive, unsigned long timeout_ms);
  int fd_ = -1;
  std::string lock_path_;
};

// Keeps a shared library loaded for the object's lifetime; Handle() is null on failure.
class CVLibrary {
 public:
  explicit CVLibrary(const std::string& name);
  CVLibrary(const CVLibrary&) = delete;
  CVLibrary& operator=(const CVLibrary&) = delete;
  ~CVLibrary();
  void* Handle() const { return handle_; }

 private:
  void* handle_;
};

// Keeps a stream open for the object's lifetime; Stream() is null when fopen failed.
class CVFile {
 public:
  CVFile(const std::string& path, const char* mode);
  CVFile(const CVFile&) = delete;
  CVFile& operator=(const CVFile&) = delete;
  ~CVFile();
  std::FILE* Stream() const { return stream_; }

 private:
  std::FILE* stream_;
};
