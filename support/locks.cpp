/*
 * Implements an owner-counted lock, a counting semaphore, a holder that works on either through
 * the common interface, a lock kept as an open file, and holders for a library and a stream. Both
 * in-process locks keep their state under a mutex that is held briefly, while waiting is done on a
 * condition variable. The holders remember what they acquired and give it back in their
 * destructors. The file lock retries without blocking until its time-out, and its release works
 * together with the inode check in Acquire.
 */
#include "support/locks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vwin {

namespace {
const std::string kCannotLock = "cannot lock";
}  // namespace

bool CVCritSect::Lock(unsigned long timeout_ms) {
  if (timeout_ms == 0) return false;
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  // A nested call by the owner raises depth_ without waiting; it takes as many Unlock calls to
  // free the lock, and Unlock calls from other threads change nothing.
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  const auto free = [this] { return depth_ == 0; };
  if (timeout_ms == kLockInfinite) {
    released_.wait(lock, free);
  } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeout_ms), free)) {
    return false;
  }
  owner_ = me;
  depth_ = 1;
  return true;
}

void CVCritSect::Unlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_one();
  }
}

CVSemaphore::CVSemaphore(long initial_count, long maximum_count)
    : count_(initial_count), maximum_(maximum_count) {}

bool CVSemaphore::IsValid() { return maximum_ > 0 && count_ >= 0 && count_ <= maximum_; }

// A time-out of 0 tests the count once and does not wait, unlike CVCritSect, which refuses 0
// outright.
bool CVSemaphore::Lock(unsigned long timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto available = [this] { return count_ > 0; };
  if (timeout_ms == kLockInfinite) {
    released_.wait(lock, available);
  } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeout_ms), available)) {
    return false;
  }
  --count_;
  return true;
}

void CVSemaphore::Unlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ < maximum_) ++count_;
  released_.notify_one();
}

CVSmartLock::CVSmartLock(CVLock* target, bool lock_now) : target_(target) {
  if (lock_now && target_ != nullptr) LockOrThrow();
}

CVSmartLock::CVSmartLock(const CVSmartLock& other) : target_(other.target_) {
  // The copy takes the target once more for itself, so both destructors have a lock to give back;
  // in a CVCritSect on the same thread the depth goes from 1 to 2.
  if (other.locked_) LockOrThrow();
}

CVSmartLock& CVSmartLock::operator=(const CVSmartLock& other) {
  if (this == &other) return *this;
  if (target_ != other.target_) {
    // Unlock works on target_, so it has to come before the new target is stored. With an
    // unchanged target a lock already held is kept, even if other holds none.
    Unlock();
    target_ = other.target_;
  }
  if (other.locked_ && !locked_) LockOrThrow();
  return *this;
}

CVSmartLock::~CVSmartLock() { Unlock(); }

void CVSmartLock::LockOrThrow() {
  if (!Lock(kLockInfinite)) throw vstd::Error(kCannotLock, 0);
}

bool CVSmartLock::Lock(unsigned long timeout_ms) {
  if (target_ == nullptr) return false;
  // Repeated calls take the target once, so a single Unlock undoes them.
  if (!locked_) locked_ = target_->Lock(timeout_ms);
  return locked_;
}

void CVSmartLock::Unlock() {
  if (target_ != nullptr && locked_) {
    target_->Unlock();
    locked_ = false;
  }
}

bool CVSmartLock::IsValid() { return target_ != nullptr && target_->IsValid(); }

}  // namespace vwin

CVLockFile::~CVLockFile() { Release(); }

HRESULT CVLockFile::AcquireShared(const std::string& path, unsigned long timeout_ms) {
  return Acquire(path, false, timeout_ms);
}

HRESULT CVLockFile::AcquireExclusive(const std::string& path, unsigned long timeout_ms) {
  return Acquire(path, true, timeout_ms);
}

HRESULT CVLockFile::Acquire(const std::string& path, bool exclusive, unsigned long timeout_ms) {
  Release();
  const auto start = std::chrono::steady_clock::now();
  lock_path_ = path + ".lck";
  for (;;) {
    const int fd = ::open(lock_path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd == -1) {
      // The file is made when missing, so a missing entry is always a folder of the path.
      const int error = errno == ENOENT ? win32::kErrorPathNotFound : win32::last_win32_error();
      return win32::hresult_from_error(error);
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      // The last holder of an earlier lock may have removed the file between our open and
      // our lock: a lock on an unlinked file protects nothing, so take the new file.
      struct stat held {
      }, named{};
      if (::fstat(fd, &held) == 0 && ::stat(lock_path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        fd_ = fd;
        return S_OK;
      }
      ::close(fd);
      continue;
    }
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) return win32::hresult_from_error(win32::win32_error_from_errno(err));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Checked after a failed try, so a time-out of 0 still makes one attempt. kLockInfinite has no
    // special meaning here and amounts to 4294967295 ms, about 49.7 days.
    if (waited > std::chrono::milliseconds(timeout_ms)) return E_ABORT;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The file is unlinked while still locked and before the close; a waiter that then locks the old
// file finds in Acquire that the path no longer names it and starts over.
void CVLockFile::Release() {
  if (fd_ == -1) return;
  // Only the last holder removes the file: it alone can turn its lock exclusive.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::unlink(lock_path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

// RTLD_NOW resolves the library's symbols at load, so an unresolved one shows as a null handle
// here rather than at a later call.
CVLibrary::CVLibrary(const std::string& name) : handle_(::dlopen(name.c_str(), RTLD_NOW)) {}

CVLibrary::~CVLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

CVFile::CVFile(const std::string& path, const char* mode) : stream_(std::fopen(path.c_str(), mode)) {}

CVFile::~CVFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}
