#pragma once
// Worker threads with a start handshake and a cooperative stop.
//
// The owner (in the GUI programs the window thread) starts and stops a thread object and
// may ask for its own events to be pumped while it waits, so that a worker's blocking call
// into the window thread is served instead of deadlocking. The pumping itself belongs to
// the GUI toolkit: the program installs an `EventPump`; without one, pumping waits are
// plain waits.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <atomic>

namespace vwin {

// A time-out that never expires.
inline constexpr int kInfinite = -1;

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Handles the events queued for the calling thread, waiting at most `max_wait` for one
  // when none is queued. Returns false when a quit request was met; the pump leaves it
  // for the caller's own event loop.
  virtual bool Pump(std::chrono::milliseconds max_wait) = 0;
  // Ends the current or the next wait of `Pump` early; called from any thread.
  virtual void Wake() = 0;
};

// Installs the process's event pump (nullptr removes it). The pump must outlive every
// thread object that may use it.
void SetEventPump(EventPump* pump);
EventPump* GetEventPump();

class CVThread {
 public:
  using Procedure = unsigned (*)(void* argument);

  CVThread(Procedure procedure, void* argument);
  // Waits without limit for the thread's end.
  virtual ~CVThread();
  CVThread(const CVThread&) = delete;
  CVThread& operator=(const CVThread&) = delete;

  // Stops an earlier run, starts the thread and waits up to `timeout_ms` (kInfinite: no
  // limit, measured from the call) for its start signal; false when the thread ended
  // first, the time ran out, the thread could not be made or a pumped quit request came.
  // The thread stays held in every case once it was made.
  virtual bool Start(int timeout_ms, bool pump);
  // Asks the thread to stop and waits up to `timeout_ms` for its end. False when it still
  // runs: the object then keeps the thread, and the next Stop, Start or the destructor
  // waits for it again.
  virtual bool Stop(int timeout_ms = kInfinite, bool pump = false);

  // Sets the stop flag when a thread exists and no stop is pending.
  void RequestStop();
  // A thread exists and no stop was requested; the worker's loop polls this.
  bool IsRunning() const;
  // A thread was made and not yet released by Stop (it may have ended already).
  bool HasThread() const;
  // Called by the new thread once it has initialised; releases the waiting Start.
  bool SignalStarted();

 private:
  static void Entry(CVThread* self);
  bool WaitPumping(bool (CVThread::*done)() const, int timeout_ms, bool pump);
  bool StartSettled() const;
  bool Ended() const;

  Procedure procedure_;
  void* argument_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool start_signal_ = false;  // guarded by mutex_
  bool ended_ = false;         // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::atomic<bool> has_thread_{false};

  friend class CVThreadEx;
};

// Base of every application thread: OnInit, Run and OnExit run on the new thread.
// A class that overrides Run must call Stop() in its own destructor: the thread works on
// the derived object, which is gone by the time this base's destructor runs. The base
// destructor ends the process with a message when it finds the thread still running.
class CVThreadEx : public CVThread {
 public:
  explicit CVThreadEx(std::string name = "Ex");
  ~CVThreadEx() override;

  const std::string& Name() const { return name_; }

 protected:
  // A negative result aborts the start (Start then returns false).
  virtual int OnInit() { return 0; }
  // The work; its result becomes the thread's exit code unless OnExit's is used.
  virtual int Run() = 0;
  virtual int OnExit() { return 0; }

 private:
  static unsigned ThreadEx(void* argument);
  std::string name_;
};

// Receives the ticks of a CVTimerThread, on the timer thread.
class TimerCallback {
 public:
  virtual ~TimerCallback() = default;
  virtual void OnTick() = 0;
};

// A periodic timer thread: ticks come at most once per interval, tested every half
// interval; a paused timer blocks until resumed. A changed interval takes effect at the
// next pass. A class that overrides OnThreadAttach must call Stop() in its destructor.
class CVTimerThread : public CVThread {
 public:
  CVTimerThread(TimerCallback* callback, unsigned interval_ms);
  ~CVTimerThread() override;

  // Stops an earlier run, then starts ticking (or paused, when not initially_running).
  bool StartTimer(bool initially_running, int timeout_ms, bool pump);
  // Also wakes a paused timer so that it can end.
  bool Stop(int timeout_ms = kInfinite, bool pump = false) override;
  bool Pause();
  bool Resume();
  void SetCallback(TimerCallback* callback) { callback_.store(callback); }
  bool HasCallback() const { return callback_.load() != nullptr; }
  void SetInterval(unsigned interval_ms) { interval_.store(interval_ms); }

 protected:
  // Called on the timer thread with true before and false after its loop; a negative
  // result at attach ends the thread at once.
  virtual int OnThreadAttach(bool /*attach*/) { return 0; }

 private:
  static unsigned ThreadTimer(void* argument);
  unsigned TimerLoop();
  bool SetPaused(bool paused);

  std::atomic<TimerCallback*> callback_;
  std::atomic<unsigned> interval_;
  bool initially_running_ = true;
  std::mutex pause_mutex_;
  std::condition_variable pause_changed_;
  bool has_pause_state_ = false;  // guarded by pause_mutex_: the timer thread runs its loop
  bool ticking_ = false;          // guarded by pause_mutex_
};

}  // namespace vwin
