/*
 * Checks the lock classes from the outside: a second thread shows whether an in-process lock is
 * held or free, and a forked child process does the same for lock files. The child and the test
 * talk over two pipes, one to report how the lock attempt went and one to tell the child to let
 * go. The lock file is the given path plus .lck, so the tests also check when that file is there
 * and when it is gone.
 */
#include "support/locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/testkit/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A wait of 0 fails even on a free section, while 1 succeeds. The semaphore below differs: there
// Lock(0) takes a count that is available.
TEST(CritSectTest, ZeroTimeOutMakesNoAttemptAndOwnerMayReenter) {
  vwin::CVCritSect section;
  EXPECT_FALSE(section.Lock(0));
  ASSERT_TRUE(section.Lock(1));
  ASSERT_TRUE(section.Lock(vwin::kLockInfinite));
  bool other_got_it = true;
  // Needs another thread, because the owning thread would simply enter again.
  std::thread([&] { other_got_it = section.Lock(20); }).join();
  EXPECT_FALSE(other_got_it);
  // Two unlocks for the two successful locks; the failed Lock(0) took nothing. With one fewer, the
  // next thread would still be shut out.
  section.Unlock();
  section.Unlock();
  std::thread([&] {
    other_got_it = section.Lock(20);
    if (other_got_it) section.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(SemaphoreTest, StartingAtZeroFailsUntilReleased) {
  vwin::CVSemaphore semaphore(0, 1);
  EXPECT_TRUE(semaphore.IsValid());
  EXPECT_FALSE(semaphore.Lock(0));
  semaphore.Unlock();
  EXPECT_TRUE(semaphore.Lock(0));
  EXPECT_FALSE(semaphore.Lock(10));
}

TEST(SmartLockTest, HoldsForItsScopeAndCopiesHoldAgain) {
  vwin::CVCritSect section;
  {
    vwin::CVSmartLock guard(&section);
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_TRUE(guard.IsValid());
    // The copy locks the section again by itself. With the later assignment one thread holds it
    // three times, which works only because the owner may re-enter, and each guard has to give
    // back its own hold for the check after the scope to pass.
    vwin::CVSmartLock copy(guard);
    EXPECT_TRUE(copy.IsLocked());
    vwin::CVSmartLock unlocked(&section, false);
    EXPECT_FALSE(unlocked.IsLocked());
    unlocked = guard;
    EXPECT_TRUE(unlocked.IsLocked());
  }
  bool free = false;
  std::thread([&] {
    free = section.Lock(20);
    if (free) section.Unlock();
  }).join();
  EXPECT_TRUE(free);
}

TEST(SmartLockTest, NullTargetNeitherThrowsNorLocks) {
  vwin::CVSmartLock guard(nullptr);
  EXPECT_FALSE(guard.IsLocked());
  EXPECT_FALSE(guard.IsValid());
  EXPECT_FALSE(guard.Lock(vwin::kLockInfinite));
}

// A lock whose Lock always fails.
class BrokenLock : public vwin::CVLock {
 public:
  bool Lock(unsigned long) override { return false; }
  void Unlock() override {}
  bool IsValid() override { return false; }
};

TEST(SmartLockTest, FailedLockThrowsCannotLock) {
  BrokenLock broken;
  try {
    vwin::CVSmartLock guard(&broken);
    FAIL() << "no exception";
  } catch (const vstd::Error& error) {
    EXPECT_EQ(error.Message(), "cannot lock");
    EXPECT_EQ(error.Code(), 0);
  }
}

// A second process that holds a lock file until told to let go.
class LockHolder {
 public:
  LockHolder(const std::string& path, bool exclusive) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its copy of the write end, or its own read below would never see end
      // of file.
      close(release[1]);
      CVLockFile lock;
      const HRESULT hr = exclusive ? lock.AcquireExclusive(path, 1000) : lock.AcquireShared(path, 1000);
      const char result = hr == S_OK ? 'y' : 'n';
      (void)!write(ready[1], &result, 1);
      char go;
      (void)!read(release[0], &go, 1);
      lock.Release();
      // _exit skips the exit handlers and buffered output inherited from the test process.
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char result = 'n';
    // Blocks until the child has tried the lock, so Held() is settled when the constructor
    // returns.
    EXPECT_EQ(read(ready[0], &result, 1), 1);
    close(ready[0]);
    release_ = release[1];
    held_ = result == 'y';
  }
  ~LockHolder() { Let(); }
  bool Held() const { return held_; }
  void Let() {
    if (pid_ <= 0) return;
    // Closing the pipe ends the child's read; waiting for the child then makes sure that its
    // Release has run.
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
    // A later call, such as the one from the destructor, then does nothing.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

class LockFileTest : public ::testing::Test {
 protected:
  tessera::testkit::TempDir dir;
};

TEST_F(LockFileTest, ExclusiveHolderInAnotherProcessMakesUsWaitAndGiveUp) {
  const std::string path = dir.file("data.ini");
  LockHolder other(path, true);
  ASSERT_TRUE(other.Held());
  CVLockFile lock;
  const auto begin = Clock::now();
  EXPECT_EQ(lock.AcquireShared(path, 250), E_ABORT);
  EXPECT_GE(Clock::now() - begin, 250ms);
  EXPECT_EQ(lock.AcquireExclusive(path, 0), E_ABORT);
  EXPECT_FALSE(lock.IsHeld());
  other.Let();
  EXPECT_EQ(lock.AcquireExclusive(path, 1000), S_OK);
  EXPECT_EQ(lock.LockPath(), path + ".lck");
  lock.Release();
  EXPECT_FALSE(std::filesystem::exists(path + ".lck"));
}

TEST_F(LockFileTest, SharedHoldersCoexistAndTheLastOneRemovesTheFile) {
  const std::string path = dir.file("data.ini");
  LockHolder other(path, false);
  ASSERT_TRUE(other.Held());
  CVLockFile shared;
  EXPECT_EQ(shared.AcquireShared(path, 0), S_OK);
  CVLockFile exclusive;
  EXPECT_EQ(exclusive.AcquireExclusive(path, 150), E_ABORT);
  shared.Release();
  EXPECT_TRUE(std::filesystem::exists(path + ".lck"));  // the other process still holds it
  other.Let();
  // Let() has waited for the child, so the last holder is gone by now.
  EXPECT_FALSE(std::filesystem::exists(path + ".lck"));
  EXPECT_EQ(exclusive.AcquireExclusive(path, 0), S_OK);
}

TEST_F(LockFileTest, MissingFolderIsReportedAsPathNotFound) {
  CVLockFile lock;
  EXPECT_EQ(lock.AcquireExclusive(dir.file("missing/data.ini"), 0),
            win32::hresult_from_error(win32::kErrorPathNotFound));
}

TEST_F(LockFileTest, FileHolderClosesItsStream) {
  dir.write("x.txt", "abc");
  {
    CVFile file(dir.file("x.txt"), "rb");
    ASSERT_NE(file.Stream(), nullptr);
    EXPECT_EQ(std::fgetc(file.Stream()), 'a');
  }
  CVFile missing(dir.file("none.txt"), "rb");
  EXPECT_EQ(missing.Stream(), nullptr);
}

TEST(LibraryTest, LoadsAndReportsMissingLibraries) {
  CVLibrary present("libc.so.6");
  EXPECT_NE(present.Handle(), nullptr);
  CVLibrary absent("libno-such-library.so");
  EXPECT_EQ(absent.Handle(), nullptr);
}

}  // namespace
