#pragma once
// The Qt application of a window test program, on the offscreen platform, with the event
// pump the worker threads need. Include it in one source file per test program.
#include <QApplication>

#include <chrono>
#include <functional>

#include "platform/qt/event_pump.h"

// Fontconfig keeps a cache of its own for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace tessera::testkit {

// platform: the offscreen platform, whose one screen is 800 x 600 unless a configuration
// file gives others (e.g. "offscreen:configfile=<screens.json>").
inline void EnsureQtApplication(const char* platform = "offscreen") {
  qputenv("QT_QPA_PLATFORM", platform);
  static int argc = 1;
  static char name[] = "window_tests";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt's own exit routines still use the application.
  static QApplication* app = new QApplication(argc, argv);
  static QtEventPump* pump = new QtEventPump;
  (void)app, (void)pump;
}

// Handles the window thread's events until the condition holds; false after the limit.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::steady_clock::duration limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace tessera::testkit
