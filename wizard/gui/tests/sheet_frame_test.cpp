// Firmhand's sheet under a window manager that draws frames (openbox on Xvfb, a display of the
// test's own), on a netbook's screen: the offscreen platform of the other window tests has no
// frames to see. The window manager makes the frame known only some time after the sheet
// shows; the whole frame and the buttons must then lie on the screen, also for the multi-flash
// pages, which are higher than the netbook's screen.
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/framed_display.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/gui/wizard_page.h"

namespace {

using tessera::testkit::FramedDisplay;
using tessera::testkit::WaitFor;

class FramedSheet : public tessera::testkit::QtFixture {
 protected:
  // The display lives as long as the suite; the Qt application, made once per test program,
  // talks to it. Showing the multi-flash pages asks the system to forget the device's
  // neighbour entry: in a network of the test's own.
  static void SetUpTestSuite() {
    if (!FramedDisplay::Installed()) {
      SetUpQtInPrivateNetwork();  // the tests skip; their fixture still needs the application
      return;
    }
    display_ = new FramedDisplay(1024, 600);
    display_->UseInThisProcess();
    SetUpQtInPrivateNetwork("xcb");
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (display_ == nullptr)
      GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/setup.sh installs them)";
    static constexpr const char* kNoArguments[] = {"firmhand", nullptr};
    theApp.ParseCommandLine(1, kNoArguments);
    package.write("firmhand.ini",
                  "[AdapterTypes]\r\nadap00=7|ax320|AX 320|\r\n[ax320]\r\nfiles=fw\r\n"
                  "hecfile=hec.bin|hec.bin\r\n");
    package.write("fw/version.txt", "4.30\r\n");
    package.write("hec.bin", "hec");
    theApp.exeDir = package.path();
    theApp.helpFile.clear();
  }

  tessera::testkit::TempDir package;
  FakePeers fakes;

 private:
  static FramedDisplay* display_;
};

FramedDisplay* FramedSheet::display_ = nullptr;

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
         std::to_string(r.y());
}

bool ButtonsOn(const QRect& room, const CWizardSheet& sheet) {
  for (const QPushButton* button :
       {sheet.backButton(), sheet.nextButton(), sheet.finishButton(), sheet.cancelButton()}) {
    if (button->isVisible() && !room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
      return false;
  }
  return true;
}

TEST_F(FramedSheet, InMultiFlashModeTheWholeFrameAndTheButtonsAreOnTheScreen) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window gets no frame";
  bool ran = false;
  RunFirmhand(package, {"-prism56"}, fakes, [&](CFirmhandDlg& sheet) {
    ran = true;
    const QRect room = sheet.screen()->availableGeometry();
    ASSERT_EQ(room, QRect(0, 0, 1024, 600));
    ASSERT_TRUE(WaitFor([&] { return sheet.frameGeometry() != sheet.geometry(); }))
        << "the window manager drew no frame";
    for (int index = 0; index < sheet.GetPageCount(); ++index) {
      SCOPED_TRACE(testing::Message() << "page " << index);
      ASSERT_TRUE(sheet.SetActivePage(index));
      // Once the frame is known the sheet is fitted; what the window manager reports of that
      // comes as further events, so the check waits for them.
      EXPECT_TRUE(WaitFor([&] { return room.contains(sheet.frameGeometry()) && ButtonsOn(room, sheet); }))
          << "frame " << Describe(sheet.frameGeometry()) << ", window " << Describe(sheet.geometry());
      // The screen is wide enough for the whole width of every page.
      const QScrollArea* area = sheet.findChild<QScrollArea*>();
      ASSERT_NE(area, nullptr);
      EXPECT_TRUE(WaitFor([&] { return !area->horizontalScrollBar()->isVisible(); }))
          << "page " << Describe(sheet.GetPage(index)->geometry()) << ", window "
          << Describe(sheet.geometry());
      tessera::testkit::SaveScreenshot(sheet, "firmhand_framed_prism56_" + std::to_string(index));
    }
  });
  EXPECT_TRUE(ran);
}

}  // namespace
