#pragma once
// The Qt application of a window test program, on the offscreen platform, with the event
// pump the engine's threads need. Include it in one source file per test program.
#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/qt/event_pump.h"
#include "scanner/gui/lookout_texts.h"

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

// A window test run once per language: the parameter is the user's locale.
class InBothLanguages : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { EnsureQtApplication(); }
  void SetUp() override { SelectLookoutLanguage(GetParam()); }
  void TearDown() override { SelectLookoutLanguage("en_US.UTF-8"); }
  // "en" or "de", for the names of the pictures.
  std::string Lang() const { return std::string(GetParam()).substr(0, 2); }
};

inline const auto kBothLanguages = testing::Values("en_US.UTF-8", "de_DE.UTF-8");
inline std::string LanguageName(const testing::TestParamInfo<const char*>& info) {
  return std::string(info.param).substr(0, 2);
}
