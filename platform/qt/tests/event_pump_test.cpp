#include "platform/qt/event_pump.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/wait_until.h"

namespace {

class QtPump : public tessera::testkit::QtFixture {
 protected:
  // The pump under test, in the place of the application's own while it lives.
  QtEventPump pump;
};

// A worker that calls into the window thread and waits for the answer, as the scan
// engine's threads do with the device list: once before its start signal, once while it runs.
class CallingWorker : public vwin::CVThreadEx {
 public:
  ~CallingWorker() override { Stop(); }
  std::thread::id served_in_init;
  std::thread::id served_in_run;

 protected:
  int OnInit() override {
    served_in_init = CallWindowThread();
    return 0;
  }
  int Run() override {
    tessera::testkit::wait_until([this] { return !IsRunning(); });
    served_in_run = CallWindowThread();
    return 0;
  }

 private:
  static std::thread::id CallWindowThread() {
    std::thread::id where;
    CallOnWindowThread(QCoreApplication::instance(), [&where] { where = std::this_thread::get_id(); });
    return where;
  }
};

TEST_F(QtPump, BlockingCallsOfAWorkerAreServedWhileStartAndStopWait) {
  CallingWorker worker;
  ASSERT_TRUE(worker.Start(tessera::testkit::kGenerousWaitMs, true));
  EXPECT_EQ(worker.served_in_init, std::this_thread::get_id());
  ASSERT_TRUE(worker.Stop(tessera::testkit::kGenerousWaitMs, true));
  EXPECT_EQ(worker.served_in_run, std::this_thread::get_id());
}

TEST_F(QtPump, CallsOnTheWindowThreadItselfRunAtOnce) {
  int runs = 0;
  CallOnWindowThread(QCoreApplication::instance(), [&runs] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST_F(QtPump, PendingEventsAreHandledWithoutBlocking) {
  bool ran = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
  DispatchPendingMessage();
  EXPECT_TRUE(ran);
  DispatchPendingMessage();  // an empty queue returns at once
}

TEST_F(QtPump, AWaitWithoutEventsEndsAfterItsTime) {
  DispatchPendingMessage();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pump.Pump(std::chrono::milliseconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

TEST_F(QtPump, WorkerThreadsThatPumpOnlyWaitAndAreWoken) {
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    EXPECT_TRUE(pump.Pump(std::chrono::minutes(10)));
    returned = true;
  });
  // A wake before the waiter's wait began goes unseen, so it is woken until it has returned.
  tessera::testkit::wait_until([&] {
    if (returned) return true;
    pump.Wake();
    return false;
  });
  waiter.join();
  EXPECT_TRUE(returned);
}

TEST_F(QtPump, AQuitRequestEndsPumpingWaits) {
  EXPECT_TRUE(pump.Pump(std::chrono::milliseconds(1)));
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  EXPECT_FALSE(pump.Pump(std::chrono::milliseconds(1)));
}

}  // namespace
