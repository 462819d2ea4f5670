/*
 * Keeps the one QApplication and event pump of a test process and drives window events for the
 * tests. WaitFor turns the event loop itself, while DuringRun hangs on a timer and so acts inside
 * a loop that other code is running. TabWalk sends its keys to whichever widget has the focus, so
 * the window should have been made active first, as ActivateWindow does.
 */
#include "tests/testkit/qt_test_app.h"

#include <QApplication>
#include <QTest>

#include <utility>

#include "platform/qt/event_pump.h"
#include "platform/qt/qt_translations.h"

// Fontconfig keeps a cache of its own for the process's life. Here, beside the application
// every window test makes, so that each such test program takes it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace tessera::testkit {

const char kNetbookScreen[] = "offscreen:configfile=" TESSERA_SOURCE_DIR "/tests/testkit/netbook_screen.json";
const char kNetbookAndDesktopScreens[] =
    "offscreen:configfile=" TESSERA_SOURCE_DIR "/tests/testkit/netbook_and_desktop_screens.json";

void EnsureQtApplication(const char* platform) {
  // Qt reads this while the application is constructed, so it has to come first; a later call with
  // another platform leaves the existing application as it is.
  qputenv("QT_QPA_PLATFORM", platform);
  // QApplication keeps referring to argc and argv for its whole life, hence the static storage.
  static int argc = 1;
  static char name[] = "tessera_tests";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt's own exit routines still use the application.
  static QApplication* app = [] {
    QApplication* made = new QApplication(argc, argv);
    platform::UseQtTranslations("en");
    return made;
  }();
  static QtEventPump* pump = new QtEventPump;
  (void)app, (void)pump;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Handles pending events for at most about 10 ms, so that done and the deadline are looked at
    // again even under a steady stream of events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

DuringRun::DuringRun(std::function<bool()> condition, std::function<void()> action)
    : condition_(std::move(condition)), action_(std::move(action)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (done_ || !condition_()) return;
    // Set before the action runs: an action that serves events itself, such as one opening a
    // dialog, would otherwise let the timer start it a second time.
    done_ = true;
    timer_.stop();
    action_();
  });
  timer_.start(2);
}

bool ActivateWindow(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

std::vector<std::string> TabWalk(QWidget* first, int count, const std::map<const QWidget*, std::string>& names) {
  first->setFocus(Qt::TabFocusReason);
  std::vector<std::string> visited;
  for (int n = 0; n < count; ++n) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* focus = QApplication::focusWidget();
    const auto name = names.find(focus);
    // The name from the map wins, then the class name; "nothing" stands for no focus at all.
    visited.push_back(name != names.end() ? name->second
                      : focus != nullptr  ? focus->metaObject()->className()
                                          : "nothing");
  }
  return visited;
}

}  // namespace tessera::testkit
