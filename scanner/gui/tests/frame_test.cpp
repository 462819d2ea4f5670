// Lookout's window under a window manager that draws frames (openbox on Xvfb, a display of the
// test's own), on a netbook's screen: the offscreen platform of the other window tests has no
// frames to see. The window manager makes the frame known only some time after the window
// shows, and the whole frame must then lie on the screen.
#include <QCoreApplication>
#include <QRect>
#include <QScreen>
#include <gtest/gtest.h>

#include <memory>

#include "scanner/gui/lookout_dlg.h"
#include "scanner/gui/tests/both_languages.h"
#include "tests/testkit/framed_display.h"
#include "tests/testkit/lookout_window_fakes.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/temp_dir.h"

namespace {

using tessera::testkit::FramedDisplay;
using tessera::testkit::WaitFor;

class FramedLookoutWindow : public InBothLanguages {
 protected:
  // The display lives as long as the suite; the Qt application, made once per test program,
  // talks to it.
  static void SetUpTestSuite() {
    if (!FramedDisplay::Installed()) {
      SetUpQt();  // the tests skip; their fixture still needs the application
      return;
    }
    display_ = new FramedDisplay(1024, 600);
    display_->UseInThisProcess();
    SetUpQt("xcb");
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (display_ == nullptr)
      GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/setup.sh installs them)";
    InBothLanguages::SetUp();
  }

  tessera::testkit::TempDir dir;
  LookoutSettings app;
  RecordingShell shell;
  ScriptedBoxes boxes;
  ScriptedDialogs dialogs;

 private:
  static FramedDisplay* display_;
};

FramedDisplay* FramedLookoutWindow::display_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Languages, FramedLookoutWindow, kBothLanguages, LanguageName);

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
         std::to_string(r.y());
}

TEST_P(FramedLookoutWindow, TheWholeFrameIsOnTheScreenOnceTheWindowManagerMakesItKnown) {
  if (!tessera::testkit::kPaintWindows) return;  // an unshown window gets no frame
  app.autoscan = false;                          // no scan: the window only shows
  CLookoutDlg window(
      app, LookoutPeers{shell, boxes, dialogs, dir.path(), LookoutConfig{}, [] { return false; }, [] {},
                        [] { return std::vector<std::string>(); }});
  const QRect screen = window.screen()->availableGeometry();
  ASSERT_EQ(screen, QRect(0, 0, 1024, 600));

  // Where the dialog places itself, and where it was put to reach past the screen's right and
  // bottom edges.
  for (const bool placed : {false, true}) {
    if (placed) {
      window.hide();
      window.move(screen.right() - 100, screen.bottom() - 100);
    }
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.frameGeometry() != window.geometry(); }))
        << "the window manager drew no frame";
    // Once the frame is known the window is fitted; what the window manager reports of that
    // comes as further events, so the check waits for them.
    EXPECT_TRUE(WaitFor([&] { return screen.contains(window.frameGeometry()); }))
        << (placed ? "placed: " : "") << "frame " << Describe(window.frameGeometry()) << ", window "
        << Describe(window.geometry());
    // The window keeps the screen's width, frame included.
    EXPECT_EQ(window.frameGeometry().width(), screen.width());
  }
  tessera::testkit::SaveScreenshot(window, "lookout_framed." + Lang());
}

}  // namespace
