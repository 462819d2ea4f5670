#pragma once
// Qt's event loop as the support library's event pump, so that the window thread serves
// the blocking calls of worker threads while it waits for them in Start and Stop. Both GUI
// programs make one at start-up, after their QApplication; it installs itself for the
// support library and removes itself when destroyed. Kept in this header so that each
// program's own Qt library takes it without another link.
#include "support/thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Handles the events waiting for the calling (window) thread and returns at once when there
// are none; windows call it in a loop while a worker thread runs.
inline void DispatchPendingMessage() { QCoreApplication::processEvents(); }

namespace detail {
// Held while a call is posted and taken first by the posted call, so everything the caller
// made (the call itself included) comes before the work for race detectors as well.
inline std::mutex& PostedCallMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace detail

// Runs work on the thread of target (the window thread) and waits until it has run: the
// blocking call of a worker thread into a window. The hand-over and the completion go
// through mutexes of our own, so race detectors see the order of both sides. Called on
// target's own thread, the work runs at once.
inline void CallOnWindowThread(QObject* target, const std::function<void()>& work) {
  if (QThread::currentThread() == target->thread()) {
    work();
    return;
  }
  struct Call {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };
  auto call = std::make_shared<Call>();
  {
    std::lock_guard<std::mutex> posting(detail::PostedCallMutex());
    QMetaObject::invokeMethod(
        target,
        [call, &work] {
          { std::lock_guard<std::mutex> posted(detail::PostedCallMutex()); }
          work();
          std::lock_guard<std::mutex> lock(call->mutex);
          call->done = true;
          call->done_changed.notify_all();
        },
        Qt::QueuedConnection);
  }
  std::unique_lock<std::mutex> lock(call->mutex);
  call->done_changed.wait(lock, [&] { return call->done; });
}

class QtEventPump final : public QObject, public vwin::EventPump {
 public:
  QtEventPump() {
    QCoreApplication::instance()->installEventFilter(this);
    vwin::SetEventPump(this);
  }
  ~QtEventPump() override {
    vwin::SetEventPump(nullptr);
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
  }

  bool Pump(std::chrono::milliseconds max_wait) override {
    if (QThread::currentThread() != thread()) return WaitOffWindowThread(max_wait);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) return WaitOffWindowThread(max_wait);
    // The timer bounds the wait; any posted event, a worker's blocking call included, or a
    // Wake ends it earlier.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(max_wait);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !quit_.load();
  }

  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++wakes_;
    }
    woken_.notify_all();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
      dispatcher->wakeUp();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sees every event, posted calls too, before their work takes the posting
    // mutex; taking it here as well orders their making before this read.
    { std::lock_guard<std::mutex> posted(detail::PostedCallMutex()); }
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) quit_.store(true);
    return false;
  }

 private:
  // Worker threads that wait with pumping (a scan thread starting its probes) have no Qt
  // events of their own: they only wait, woken early by Wake.
  bool WaitOffWindowThread(std::chrono::milliseconds max_wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned long seen = wakes_;
    woken_.wait_for(lock, max_wait, [&] { return wakes_ != seen; });
    return true;
  }

  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
  unsigned long wakes_ = 0;  // guarded by mutex_
};
