// The global profile shared by a window thread and a worker thread: one user at a time,
// the other waits; nested uses by the owning thread never wait on themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/debug_report.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "tests/testkit/temp_dir.h"

namespace {

class GlobalProfileThreads : public ::testing::Test {
 protected:
  void SetUp() override { setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1); }

  tessera::testkit::TempDir dir;
};

std::string read_one_shot(const std::string& path, const char* key) {
  std::string value;
  _read_profile_file("S", key, value, path.c_str());
  return value;
}

// The key a round writes; appended, not "k" + to_string: GCC 12 warns falsely (-Wrestrict) there.
std::string round_key(int round) { return std::string("k").append(std::to_string(round)); }

// Each thread works on its own file, as the wizard's pages and its flash thread do: without
// the guard one thread's open fails while the other's file is open, or their lines mix.
TEST_F(GlobalProfileThreads, TwoUsersTakeTurnsWithoutMixingFiles) {
  constexpr int kRounds = 200;
  const auto work = [](const std::string& path, const std::string& tag, int* failures) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string value = tag + std::to_string(i);
      if (_open_global_profile(path.c_str(), PROFILE_WRITE) != 1) {
        ++*failures;
        continue;
      }
      std::string read_back;
      if (_write_global_profile("S", "last", value.c_str(), path.c_str()) != 1 ||
          _write_global_profile("S", round_key(i).c_str(), "x", path.c_str()) != 1 ||
          _read_global_profile("S", "last", read_back, path.c_str()) != 1 || read_back != value)
        ++*failures;
      if (_close_global_profile() != 1) ++*failures;
    }
  };
  const std::string window_file = dir.file("window.ini");
  const std::string worker_file = dir.file("worker.ini");
  int window_failures = 0;
  int worker_failures = 0;
  std::thread worker(work, worker_file, "worker", &worker_failures);
  work(window_file, "window", &window_failures);
  worker.join();

  EXPECT_EQ(window_failures, 0);
  EXPECT_EQ(worker_failures, 0);
  EXPECT_EQ(read_one_shot(window_file, "last"), "window" + std::to_string(kRounds - 1));
  EXPECT_EQ(read_one_shot(worker_file, "last"), "worker" + std::to_string(kRounds - 1));
  for (const std::string& key : {round_key(0), round_key(kRounds - 1)}) {
    EXPECT_EQ(read_one_shot(window_file, key.c_str()), "x");
    EXPECT_EQ(read_one_shot(worker_file, key.c_str()), "x");
  }
}

TEST_F(GlobalProfileThreads, SecondUserWaitsForTheClose) {
  const std::string first = dir.file("first.ini");
  const std::string second = dir.file("second.ini");
  dir.write("first.ini", "[S]\nowner=first\n");
  dir.write("second.ini", "[S]\nowner=second\n");
  ASSERT_EQ(_open_global_profile(first.c_str(), PROFILE_READ), 1);

  std::atomic<bool> worker_calling{false};
  std::atomic<bool> first_closing{false};
  bool closed_before_open = false;
  int open_result = 0;
  std::string worker_read;
  std::string waiting_read = "untouched";
  std::thread worker([&] {
    worker_calling = true;
    open_result = _open_global_profile(second.c_str(), PROFILE_READ);
    closed_before_open = first_closing;
    _read_global_profile("S", "owner", worker_read, second.c_str());
    _close_global_profile();
  });
  std::thread reader([&] {
    // A read by a thread that opened nothing waits too, and then finds the store closed.
    while (!worker_calling) std::this_thread::yield();
    _read_global_profile("S", "owner", waiting_read, first.c_str());
  });
  while (!worker_calling) std::this_thread::yield();
  // The owner keeps using its file while the others wait.
  for (int i = 0; i < 100; ++i) {
    std::string value;
    ASSERT_EQ(_read_global_profile("S", "owner", value, first.c_str()), 1);
    ASSERT_EQ(value, "first");
  }
  first_closing = true;
  EXPECT_EQ(_close_global_profile(), 1);
  worker.join();
  reader.join();

  EXPECT_EQ(open_result, 1);
  EXPECT_TRUE(closed_before_open);
  EXPECT_EQ(worker_read, "second");
  EXPECT_EQ(waiting_read, "untouched");
}

// The owner's own nested uses, and opens that fail, leave the store free for the next
// thread afterwards (a stuck lock would hang the other thread's open).
TEST_F(GlobalProfileThreads, NestedAndFailedOpensLeaveTheStoreFree) {
  const std::string file = dir.file("f.ini");
  dir.write("f.ini", "[S]\na=1\n");
  const std::string other = dir.file("other.ini");
  dir.write("other.ini", "[S]\na=2\n");

  ASSERT_EQ(_open_global_profile(dir.file("missing.ini").c_str(), PROFILE_READ), 0);
  ASSERT_EQ(_open_global_profile(file.c_str(), PROFILE_READ), 1);
  EXPECT_EQ(_open_global_profile(file.c_str(), PROFILE_READ), 1);   // same file again
  EXPECT_EQ(_open_global_profile(other.c_str(), PROFILE_READ), 0);  // one file at a time
  std::string value;
  EXPECT_EQ(_read_global_profile("S", "a", value, file.c_str()), 1);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(_close_global_profile(), 1);
  EXPECT_EQ(_close_global_profile(), 0);  // already closed by the nested use
  EXPECT_EQ(_close_global_profile(), 0);  // a close without an open

  int other_result = 0;
  std::string other_value;
  std::thread next([&] {
    other_result = _open_global_profile(other.c_str(), PROFILE_READ);
    _read_global_profile("S", "a", other_value, other.c_str());
    _close_global_profile();
  });
  next.join();
  EXPECT_EQ(other_result, 1);
  EXPECT_EQ(other_value, "2");
}

// Whatever way a scope that holds the global profile is left, the next thread gets the
// store: a lock kept by an early return would hang its open.
TEST_F(GlobalProfileThreads, ScopeLeftEarlyFreesTheStoreForTheNextThread) {
  const std::string file = dir.file("f.ini");
  dir.write("f.ini", "[S]\na=1\n");
  const std::string other = dir.file("other.ini");
  dir.write("other.ini", "[S]\na=2\n");
  const auto first_value = [&]() -> std::string {
    GlobalProfileScope ini(file, PROFILE_READ);
    std::string value;
    if (ini.read("S", "a", value)) return value;
    return "missing";
  };
  EXPECT_EQ(first_value(), "1");

  bool other_open = false;
  std::string other_value;
  std::thread next([&] {
    GlobalProfileScope ini(other, PROFILE_READ);
    other_open = ini.open();
    ini.read("S", "a", other_value);
  });
  next.join();
  EXPECT_TRUE(other_open);
  EXPECT_EQ(other_value, "2");
}

}  // namespace
