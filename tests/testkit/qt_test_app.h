#pragma once
// The Qt application of a test program that uses windows or Qt's events, set up as the
// programs set themselves up at start-up: one application per process on the offscreen
// platform, the event pump the support library's threads need, and Qt's own texts (the
// buttons of message boxes, the menus of edits) in English until a test chooses another
// language with platform::UseQtTranslations. Beside it, the waits and moves of window tests.
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/testkit/wait_until.h"

namespace tessera::testkit {

// Makes the application at the first call; later calls find it made. platform: the
// offscreen platform, whose one screen is 800 x 800 unless a configuration file gives others
// ("offscreen:configfile=...").
void EnsureQtApplication(const char* platform = "offscreen");

// The offscreen platform with a netbook's screen (1024 x 600): narrower than Lookout's window
// template and lower than Firmhand's largest page, so that tests see the windows fit.
extern const char kNetbookScreen[];

// The same netbook's screen ("netbook", at the origin) and a desktop's (1920 x 1080, "desktop")
// to its right: a dialog opens on the screen under the pointer (QCursor::setPos), so a test
// shows the same window on both.
extern const char kNetbookAndDesktopScreens[];

// Handles the window thread's events until done holds (true) or timeout has passed (false):
// the wait of a test whose answer comes through the window thread's events.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kGenerousWait);

// Looks, while a run serves the window's events, for the moment condition holds, and then acts
// once: a step of the user's (a click, a close) or of the peer's in the middle of a run that
// the window thread carries out itself.
class DuringRun {
 public:
  DuringRun(std::function<bool()> condition, std::function<void()> action);
  DuringRun(const DuringRun&) = delete;
  DuringRun& operator=(const DuringRun&) = delete;
  // Whether it has acted.
  bool Done() const { return done_; }

 private:
  std::function<bool()> condition_;
  std::function<void()> action_;
  QTimer timer_;
  bool done_ = false;
};

// Shows the window and makes it the active one, so that it takes the keyboard; false when
// the platform does not activate it.
bool ActivateWindow(QWidget& window);

// The widgets the focus moves to as Tab is pressed count times, from first on, by their
// names (a widget without a name by its class).
std::vector<std::string> TabWalk(QWidget* first, int count, const std::map<const QWidget*, std::string>& names);

}  // namespace tessera::testkit
