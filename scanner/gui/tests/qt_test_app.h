#pragma once
// The Qt application of a window test program, on the offscreen platform, with the event
// pump the engine's threads need. Include it in one source file per test program.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/event_pump.h"
#include "platform/qt/qt_translations.h"
#include "scanner/gui/lookout_texts.h"

// Fontconfig keeps a cache of its own for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// platform: the offscreen platform, whose one screen is 800 x 600 unless a configuration
// file gives others.
inline void EnsureQtApplication(const char* platform = "offscreen") {
  qputenv("QT_QPA_PLATFORM", platform);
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

// Shows the window and makes it the active one, so that it takes the keyboard; false when
// the platform does not activate it.
inline bool ActivateWindow(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// The widgets the focus moves to as Tab is pressed count times, from first on, by their
// names (a widget without a name by its class).
inline std::vector<std::string> TabWalk(QWidget* first, int count,
                                        const std::map<const QWidget*, std::string>& names) {
  first->setFocus(Qt::TabFocusReason);
  std::vector<std::string> visited;
  for (int n = 0; n < count; ++n) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* focus = QApplication::focusWidget();
    const auto name = names.find(focus);
    visited.push_back(name != names.end() ? name->second
                      : focus != nullptr  ? focus->metaObject()->className()
                                          : "nothing");
  }
  return visited;
}

// A window test run once per language: the parameter is the user's locale.
class InBothLanguages : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { EnsureQtApplication(); }
  void SetUp() override { UseLanguage(GetParam()); }
  void TearDown() override { UseLanguage("en_US.UTF-8"); }
  // As the program does: our texts and Qt's own in the language of the locale.
  static void UseLanguage(const char* locale) {
    SelectLookoutLanguage(locale);
    platform::UseQtTranslations(LookoutTexts().Language());
  }
  // "en" or "de", for the names of the pictures.
  std::string Lang() const { return std::string(GetParam()).substr(0, 2); }
};

inline const auto kBothLanguages = testing::Values("en_US.UTF-8", "de_DE.UTF-8");
inline std::string LanguageName(const testing::TestParamInfo<const char*>& info) {
  return std::string(info.param).substr(0, 2);
}
