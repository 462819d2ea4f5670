#include "support/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vwin {

namespace {
std::atomic<EventPump*> g_pump{nullptr};

// The longest single pump call: a pump that misses a wake-up still returns soon enough
// for the wait to see its condition.
constexpr std::chrono::milliseconds kPumpSlice{50};

void WakePump() {
  if (EventPump* pump = g_pump.load()) pump->Wake();
}
}  // namespace

void SetEventPump(EventPump* pump) { g_pump.store(pump); }
EventPump* GetEventPump() { return g_pump.load(); }

CVThread::CVThread(Procedure procedure, void* argument) : procedure_(procedure), argument_(argument) {}

CVThread::~CVThread() { CVThread::Stop(kInfinite, false); }

void CVThread::Entry(CVThread* self) {
  self->procedure_(self->argument_);
  // An ended thread no longer counts as running. Both change under the lock, so that whoever
  // sees the thread no longer running and then takes the lock (Stop) also sees it ended.
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->stop_.store(true);
  self->ended_ = true;
  self->changed_.notify_all();
  WakePump();
}

bool CVThread::StartSettled() const { return start_signal_ || ended_; }
bool CVThread::Ended() const { return ended_; }

bool CVThread::WaitPumping(bool (CVThread::*done)() const, int timeout_ms, bool pump) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeout_ms >= 0;
  // The time-out counts from here, however many events are pumped meanwhile.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  std::unique_lock<std::mutex> lock(mutex_);
  while (!(this->*done)()) {
    std::chrono::milliseconds slice = kPumpSlice;
    if (limited) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    EventPump* events = pump ? g_pump.load() : nullptr;
    if (events != nullptr) {
      lock.unlock();
      const bool go_on = events->Pump(slice);
      lock.lock();
      if (!go_on) return false;
    } else if (limited) {
      changed_.wait_until(lock, deadline);
    } else {
      changed_.wait(lock);
    }
  }
  return true;
}

bool CVThread::Start(int timeout_ms, bool pump) {
  // A thread that is still held must never be overwritten: that would end the process.
  if (!Stop(kInfinite, false) || thread_.joinable()) return false;
  stop_.store(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    start_signal_ = false;
    ended_ = false;
  }
  has_thread_.store(true);
  try {
    thread_ = std::thread(&CVThread::Entry, this);
  } catch (const std::system_error&) {
    has_thread_.store(false);
    return false;
  }
  // A quit request or the time-out ends the wait with false, even when the start signal
  // came meanwhile.
  const bool settled = WaitPumping(&CVThread::StartSettled, timeout_ms, pump);
  std::lock_guard<std::mutex> lock(mutex_);
  const bool started = settled && start_signal_;
  start_signal_ = false;  // the signal is consumed, as an auto-reset event would be
  return started;
}

bool CVThread::Stop(int timeout_ms, bool pump) {
  if (!thread_.joinable()) return true;
  RequestStop();
  if (!WaitPumping(&CVThread::Ended, timeout_ms, pump)) return false;
  thread_.join();
  has_thread_.store(false);
  return true;
}

void CVThread::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (has_thread_.load() && !stop_.load()) stop_.store(true);
}

bool CVThread::IsRunning() const { return has_thread_.load() && !stop_.load(); }

bool CVThread::HasThread() const { return has_thread_.load(); }

bool CVThread::SignalStarted() {
  std::this_thread::yield();
  std::lock_guard<std::mutex> lock(mutex_);
  start_signal_ = true;
  changed_.notify_all();
  WakePump();
  return true;
}

CVThreadEx::CVThreadEx(std::string name) : CVThread(&CVThreadEx::ThreadEx, this), name_(std::move(name)) {}

CVThreadEx::~CVThreadEx() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (thread_.joinable() && !ended_) {
    std::fprintf(stderr,
                 "vwin::CVThreadEx \"%s\" destroyed while its thread runs; "
                 "the derived class must call Stop in its destructor\n",
                 name_.c_str());
    std::abort();
  }
}

unsigned CVThreadEx::ThreadEx(void* argument) {
  auto* self = static_cast<CVThreadEx*>(argument);
  int result = self->OnInit();
  if (result >= 0) {
    self->SignalStarted();
    result = self->Run();
    const int exit_result = self->OnExit();
    if (result >= 0) result = exit_result;
  }
  // No stop request of its own here: the thread counts as running until Entry marks it ended,
  // under the lock, so that a caller who sees it no longer running finds it ended too.
  return static_cast<unsigned>(result);
}

CVTimerThread::CVTimerThread(TimerCallback* callback, unsigned interval_ms)
    : CVThread(&CVTimerThread::ThreadTimer, this), callback_(callback), interval_(interval_ms) {}

CVTimerThread::~CVTimerThread() { CVTimerThread::Stop(kInfinite, false); }

bool CVTimerThread::StartTimer(bool initially_running, int timeout_ms, bool pump) {
  Stop(kInfinite, false);
  initially_running_ = initially_running;
  return Start(timeout_ms, pump);
}

bool CVTimerThread::Stop(int timeout_ms, bool pump) {
  RequestStop();
  Resume();
  return CVThread::Stop(timeout_ms, pump);
}

bool CVTimerThread::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(pause_mutex_);
  if (has_pause_state_) {
    ticking_ = !paused;
    pause_changed_.notify_all();
  }
  return true;
}

bool CVTimerThread::Pause() { return SetPaused(true); }
bool CVTimerThread::Resume() { return SetPaused(false); }

unsigned CVTimerThread::ThreadTimer(void* argument) {
  auto* self = static_cast<CVTimerThread*>(argument);
  const int attached = self->OnThreadAttach(true);
  if (attached < 0) return static_cast<unsigned>(attached);
  {
    std::lock_guard<std::mutex> lock(self->pause_mutex_);
    self->has_pause_state_ = true;
    self->ticking_ = self->initially_running_;
  }
  self->SignalStarted();
  const unsigned result = self->TimerLoop();
  {
    std::lock_guard<std::mutex> lock(self->pause_mutex_);
    self->has_pause_state_ = false;
  }
  self->OnThreadAttach(false);
  return result;
}

unsigned CVTimerThread::TimerLoop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  unsigned last_interval = 0;
  std::chrono::milliseconds nap{0};
  while (IsRunning()) {
    {
      std::unique_lock<std::mutex> lock(pause_mutex_);
      pause_changed_.wait(lock, [this] { return ticking_; });
    }
    const unsigned interval = interval_.load();
    if (interval != last_interval) {
      nap = std::chrono::milliseconds(interval / 2 != 0 ? interval / 2 : interval);
      last_interval = interval;
    }
    if (Clock::now() - start >= std::chrono::milliseconds(interval)) {
      start = Clock::now();
      if (TimerCallback* callback = callback_.load()) callback->OnTick();
    }
    if (IsRunning()) std::this_thread::sleep_for(nap);
  }
  return 0;
}

}  // namespace vwin
