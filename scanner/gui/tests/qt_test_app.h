#pragma once
// The Qt application of a window test program, on the offscreen platform, with the event
// pump the engine's threads need. Include it in one source file per test program.
#include <QApplication>

#include "platform/qt/event_pump.h"

// Fontconfig keeps a cache of its own for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline void EnsureQtApplication() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "lookout_tests";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt's own exit routines still use the application.
  static QApplication* app = new QApplication(argc, argv);
  static QtEventPump* pump = new QtEventPump;
  (void)app, (void)pump;
}
