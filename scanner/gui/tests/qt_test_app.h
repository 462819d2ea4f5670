#pragma once
// The Qt application of a Lookout window test program (the test kit's), its languages and
// the keyboard helpers of its window tests. Include it in one source file per test program.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/qt/qt_translations.h"
#include "scanner/gui/lookout_texts.h"
#include "tests/testkit/qt_test_app.h"

using tessera::testkit::EnsureQtApplication;
using tessera::testkit::WaitFor;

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
