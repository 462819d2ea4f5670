/*
 * Exercises starting, stopping and destroying worker threads and a timer thread. The parameterised
 * tests run once with waits that pump events and once without. The pumping tests put an event
 * queue between the test thread, which acts as the window thread, and a worker or feeder that
 * posts into it. Gates hold a worker at a chosen point, so that a time-out or a late start signal
 * comes about by order and not by chance.
 */
#include "support/thread.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>

#include "tests/testkit/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tessera::testkit::kGenerousWaitMs;
using tessera::testkit::wait_until;

// Stands in for the GUI toolkit's event queue of the window thread.
class QueuePump : public vwin::EventPump {
 public:
  // Waits up to max_wait for an event, a wake-up or a quit, then runs the queue until it is empty,
  // including events added meanwhile. False means that quit was requested, though queued events
  // still run first.
  bool Pump(std::chrono::milliseconds max_wait) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, max_wait, [this] { return !queue_.empty() || woken_ || quit_; });
    // A wake-up counts for one wait only, but it is kept if it came before the wait began.
    woken_ = false;
    while (!queue_.empty()) {
      std::function<void()> event = std::move(queue_.front());
      queue_.pop_front();
      // Events run without the mutex: they may call Post or RequestQuit, which take it and would
      // deadlock here.
      lock.unlock();
      event();
      lock.lock();
      ++handled_;
    }
    return !quit_;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  void Post(std::function<void()> event) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(event));
    changed_.notify_all();
  }
  // A worker's blocking call into the window thread: returns once that thread ran it.
  void Send(std::function<void()> call) {
    std::promise<void> done;
    // Capturing by reference holds because Send does not return before the event has run. Called
    // from the window thread itself it would wait for ever.
    Post([&] {
      call();
      done.set_value();
    });
    done.get_future().wait();
  }
  void RequestQuit() {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }
  int Handled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
  bool quit_ = false;
  int handled_ = 0;
};

// A gate the test opens to let a worker go on.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A worker as the programs write them: polls IsRunning, optionally calls into the window
// thread, and stops its thread in its own destructor.
class Worker : public vwin::CVThreadEx {
 public:
  // Has to stop here and not in the base: the members below are used by the thread and are
  // destroyed before the base destructor runs.
  ~Worker() override { Stop(); }

  std::function<int()> on_init = [] { return 0; };
  std::function<void()> each_pass = [] {};
  Gate* hold_after_stop = nullptr;
  bool loop = true;
  std::atomic<int> inits{0};
  std::atomic<int> runs{0};
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> work;  // touched by the thread: freed memory would show

 protected:
  int OnInit() override {
    ++inits;
    return on_init();
  }
  int Run() override {
    ++runs;
    // Two runs at a time on the same object would mean that Start did not wait for the earlier
    // thread.
    if (++active > 1) overlapped = true;
    while (loop && IsRunning()) {
      work.push_back(1);
      each_pass();
      std::this_thread::sleep_for(1ms);
    }
    // Keeps the thread alive after IsRunning has turned false, which is how the tests make Stop
    // time out.
    if (hold_after_stop != nullptr) hold_after_stop->Pass();
    --active;
    return 0;
  }
};

class ThreadTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { vwin::SetEventPump(&pump_); }
  void TearDown() override { vwin::SetEventPump(nullptr); }
  bool pumping() const { return GetParam(); }
  QueuePump pump_;
};

INSTANTIATE_TEST_SUITE_P(PumpingOrNot, ThreadTest, ::testing::Bool());

TEST_P(ThreadTest, StopOfIdleObjectIsImmediateSuccess) {
  Worker worker;
  EXPECT_TRUE(worker.Stop(0, pumping()));
  EXPECT_FALSE(worker.HasThread());
  EXPECT_FALSE(worker.IsRunning());
}

TEST_P(ThreadTest, StartsRunsAndStops) {
  Worker worker;
  ASSERT_TRUE(worker.Start(kGenerousWaitMs, pumping()));
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_TRUE(worker.Stop(kGenerousWaitMs, pumping()));
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_FALSE(worker.HasThread());
  EXPECT_EQ(worker.runs, 1);
}

TEST_P(ThreadTest, StartOnRunningObjectStopsTheEarlierRunFirst) {
  Worker worker;
  ASSERT_TRUE(worker.Start(kGenerousWaitMs, pumping()));
  ASSERT_TRUE(worker.Start(kGenerousWaitMs, pumping()));
  // Two inits and, after the stop, two runs without overlap: the second Start ended the first
  // thread and made a new one.
  EXPECT_EQ(worker.inits, 2);
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_TRUE(worker.Stop(kGenerousWaitMs, pumping()));
  EXPECT_EQ(worker.runs, 2);
  EXPECT_FALSE(worker.overlapped);
}

TEST_P(ThreadTest, FailedInitEndsTheStartWithoutWaitingForTheTimeOut) {
  Worker worker;
  worker.on_init = [] { return -1; };
  const auto begin = Clock::now();
  EXPECT_FALSE(worker.Start(kGenerousWaitMs, pumping()));
  EXPECT_LT(Clock::now() - begin, 5s);
  // The object keeps its thread until Stop releases it, even after a failed start.
  EXPECT_TRUE(worker.HasThread());
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.Stop(kGenerousWaitMs, pumping()));
  EXPECT_EQ(worker.runs, 0);
}

TEST_P(ThreadTest, RunThatReturnsEndsTheThreadAndStopReleasesIt) {
  Worker worker;
  worker.loop = false;
  ASSERT_TRUE(worker.Start(kGenerousWaitMs, pumping()));
  EXPECT_TRUE(wait_until([&] { return !worker.IsRunning(); }));
  EXPECT_TRUE(worker.HasThread());
  EXPECT_TRUE(worker.Stop(0, pumping()));
  EXPECT_FALSE(worker.HasThread());
}

TEST_P(ThreadTest, StartTimesOutWhenTheStartSignalIsLate) {
  // Declared before the worker, so it is destroyed after it and the worker thread can still use
  // it.
  Gate gate;
  Worker worker;
  worker.on_init = [&] {
    gate.Pass();
    return 0;
  };
  const auto begin = Clock::now();
  EXPECT_FALSE(worker.Start(50, pumping()));
  EXPECT_GE(Clock::now() - begin, 50ms);
  // A start that times out does not give up the thread; it is still inside OnInit and must be
  // stopped.
  EXPECT_TRUE(worker.HasThread());
  gate.Open();
  EXPECT_TRUE(worker.Stop(kGenerousWaitMs, pumping()));
}

TEST_P(ThreadTest, StopThatTimesOutKeepsTheThreadForTheNextStop) {
  Gate gate;
  Worker worker;
  worker.hold_after_stop = &gate;
  ASSERT_TRUE(worker.Start(kGenerousWaitMs, pumping()));
  EXPECT_FALSE(worker.Stop(30, pumping()));
  EXPECT_TRUE(worker.HasThread());
  // The stop request alone makes IsRunning false, even while the thread is still held at the gate.
  EXPECT_FALSE(worker.IsRunning());
  gate.Open();
  EXPECT_TRUE(worker.Stop(kGenerousWaitMs, pumping()));
  EXPECT_FALSE(worker.HasThread());
}

TEST_P(ThreadTest, DestroyingAfterATimedOutStopWaitsForTheThread) {
  Gate gate;
  // Lives outside the inner scope, because it has to open the gate while the worker's destructor
  // is already waiting.
  std::thread opener;
  {
    Worker worker;
    worker.hold_after_stop = &gate;
    ASSERT_TRUE(worker.Start(kGenerousWaitMs, pumping()));
    EXPECT_FALSE(worker.Stop(10, pumping()));
    opener = std::thread([&] {
      // Nothing must happen meanwhile: the destructor, waiting by now, does not return while
      // its thread is held.
      std::this_thread::sleep_for(50ms);
      gate.Open();
    });
  }  // the destructor waits; a joinable std::thread left behind would end the process
  opener.join();
}

TEST(ThreadPumpingTest, WorkerBlockingOnTheWindowThreadDoesNotDeadlock) {
  QueuePump pump;
  vwin::SetEventPump(&pump);
  {
    Worker worker;
    std::atomic<int> calls{0};
    worker.on_init = [&] {
      // Send waits for this event to be pumped, so Start itself has to pump or OnInit could not
      // finish.
      pump.Send([&] { ++calls; });
      return 0;
    };
    worker.each_pass = [&] { pump.Send([&] { ++calls; }); };
    ASSERT_TRUE(worker.Start(kGenerousWaitMs, true));
    // The worker now calls into this thread on every pass; only pumping serves it.
    wait_until([&] {
      // Each check pumps for at most 10 ms. One call comes from OnInit, so four passes bring the
      // count to 5.
      pump.Pump(10ms);
      return calls >= 5;
    });
    EXPECT_TRUE(worker.Stop(kGenerousWaitMs, true));
    EXPECT_GE(calls, 5);
  }
  vwin::SetEventPump(nullptr);
}

TEST(ThreadPumpingTest, WaitTimeOutCountsFromTheStartDespiteSteadyEvents) {
  QueuePump pump;
  vwin::SetEventPump(&pump);
  // An event about every millisecond ends the pump's wait again and again; a time-out restarted by
  // each event would never run out.
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    while (feeding) {
      pump.Post([] {});
      std::this_thread::sleep_for(1ms);
    }
  });
  Gate gate;
  {
    Worker worker;
    worker.on_init = [&] {
      gate.Pass();
      return 0;
    };
    const auto begin = Clock::now();
    EXPECT_FALSE(worker.Start(200, true));
    const auto waited = Clock::now() - begin;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 3s);
    EXPECT_GT(pump.Handled(), 0);
    gate.Open();
    EXPECT_TRUE(worker.Stop(kGenerousWaitMs, true));
  }
  feeding = false;
  feeder.join();
  vwin::SetEventPump(nullptr);
}

TEST(ThreadPumpingTest, QuitRequestEndsAPumpingWaitWithFalse) {
  QueuePump pump;
  vwin::SetEventPump(&pump);
  {
    Gate gate;
    Worker worker;
    worker.hold_after_stop = &gate;
    ASSERT_TRUE(worker.Start(kGenerousWaitMs, true));
    pump.RequestQuit();
    // False comes from the quit request, and the thread stays with the object. The gate must open
    // before the worker is destroyed, because its destructor waits for the thread.
    EXPECT_FALSE(worker.Stop(kGenerousWaitMs, true));
    EXPECT_TRUE(worker.HasThread());
    gate.Open();
  }
  vwin::SetEventPump(nullptr);
}

TEST(ThreadPumpingTest, QuitRequestDuringStartGivesFalseEvenWhenTheThreadStartedMeanwhile) {
  QueuePump pump;
  vwin::SetEventPump(&pump);
  {
    Gate gate;
    Worker worker;
    worker.on_init = [&] {
      gate.Pass();
      return 0;
    };
    // One event lets the worker start, waits until it has signalled, then asks the program to
    // quit.
    pump.Post([&] {
      gate.Open();
      // The count of runs rises at the top of Run, hence after OnInit has returned 0. Quit is
      // requested only then, so Start meets both a started thread and a quit, and the quit
      // decides.
      EXPECT_TRUE(wait_until([&] { return worker.runs > 0; }));
      pump.RequestQuit();
    });
    EXPECT_FALSE(worker.Start(kGenerousWaitMs, true));
    EXPECT_TRUE(worker.HasThread());
    // Waits without pumping, because the quit request stays set and would end a pumping wait with
    // false.
    EXPECT_TRUE(worker.Stop(kGenerousWaitMs, false));
  }
  vwin::SetEventPump(nullptr);
}

// A derived class that forgets to stop its thread: the base destructor would run while
// the thread still works on the destroyed derived object.
class CarelessWorker : public vwin::CVThreadEx {
 protected:
  int Run() override {
    wait_until([this] { return !IsRunning(); });
    return 0;
  }
};

TEST(ThreadDeathTest, DestroyingARunningThreadWithoutStopIsCaught) {
  // The threadsafe style runs the test binary afresh for the dying part instead of only forking,
  // which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CarelessWorker worker;
        worker.Start(kGenerousWaitMs, false);
      },
      "destroyed while its thread runs");
}

}  // namespace

namespace {

class CountingTick : public vwin::TimerCallback {
 public:
  void OnTick() override { ++ticks; }
  // Atomic, as the timer thread counts while the test reads.
  std::atomic<int> ticks{0};
};

// Returns the count in either case, so a wait that gave up shows as a number below wanted.
int WaitForTicks(CountingTick& tick, int wanted) {
  wait_until([&] { return tick.ticks >= wanted; });
  return tick.ticks;
}

TEST(TimerThreadTest, IntervalOfOneTicksEveryMillisecond) {
  CountingTick tick;
  vwin::CVTimerThread timer(&tick, 1);
  ASSERT_TRUE(timer.StartTimer(true, kGenerousWaitMs, false));
  EXPECT_GE(WaitForTicks(tick, 5), 5);
  EXPECT_TRUE(timer.Stop(kGenerousWaitMs, false));
}

TEST(TimerThreadTest, TicksAtMostOncePerInterval) {
  CountingTick tick;
  vwin::CVTimerThread timer(&tick, 50);
  const auto begin = Clock::now();
  ASSERT_TRUE(timer.StartTimer(true, kGenerousWaitMs, false));
  EXPECT_GE(WaitForTicks(tick, 1), 1);
  std::this_thread::sleep_for(275ms);  // the time in which to count the ticks
  EXPECT_TRUE(timer.Stop(kGenerousWaitMs, false));
  // A loaded machine may make the whole run longer, never the ticks more frequent.
  const auto intervals = (Clock::now() - begin) / 50ms;
  // The division drops the fraction. A run of 330 ms gives 6 intervals, so up to 7 ticks are
  // accepted, the extra one for a tick right at the start.
  EXPECT_LE(tick.ticks, intervals + 1);
}

TEST(TimerThreadTest, PausedTimerTicksOnlyAfterResumeAndStopsWhilePaused) {
  CountingTick tick;
  vwin::CVTimerThread timer(&tick, 1);
  ASSERT_TRUE(timer.StartTimer(false, kGenerousWaitMs, false));
  std::this_thread::sleep_for(30ms);  // nothing must happen: a timer started paused does not tick
  EXPECT_EQ(tick.ticks, 0);
  EXPECT_TRUE(timer.Resume());
  EXPECT_GE(WaitForTicks(tick, 3), 3);
  EXPECT_TRUE(timer.Pause());
  const int paused_at = tick.ticks;
  // Nothing must happen but the one tick that may have been under way when the pause came.
  std::this_thread::sleep_for(30ms);
  EXPECT_LE(tick.ticks, paused_at + 1);
  EXPECT_TRUE(timer.Stop(kGenerousWaitMs, false));
}

class RefusingTimer : public vwin::CVTimerThread {
 public:
  RefusingTimer() : CVTimerThread(nullptr, 1) {}
  // Stops here so that the overridden OnThreadAttach is still in place while the thread lives.
  ~RefusingTimer() override { Stop(); }

 protected:
  int OnThreadAttach(bool attach) override { return attach ? -1 : 0; }
};

TEST(TimerThreadTest, NegativeAttachEndsTheThreadAtOnce) {
  RefusingTimer timer;
  EXPECT_FALSE(timer.HasCallback());
  const auto begin = Clock::now();
  EXPECT_FALSE(timer.StartTimer(true, kGenerousWaitMs, false));
  EXPECT_LT(Clock::now() - begin, 5s);
  EXPECT_TRUE(timer.Stop(0, false));
}

}  // namespace
