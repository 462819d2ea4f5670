// The finish page on the offscreen platform: the countdown from the flash page's reboot
// wait, Finish during the countdown, the unticked box and the browser that cannot start.
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/finish_page.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/sheet_rules.h"

namespace {

using tessera::testkit::SaveScreenshot;
using tessera::testkit::TempDir;

// Stands in for the flash page: it owns the reboot wait (when given one) and, as the
// connection page would, the device's address.
class FlashStandIn : public CTooltipPropertyPageEx {
 public:
  explicit FlashStandIn(int rebootWait)
      : CTooltipPropertyPageEx(132, firmhand::IDS_FLASHING_DEVICE), rebootWait_(rebootWait) {}
  bool OnSetActive() override {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CTooltipPropertyPageEx::OnSetActive();
  }
  // The result 0 means that this page has no answer.
  int OnQuerySiblings(PageQuery& query) override {
    // A wait of 0 is a real answer, so the test is for at least 0 and just negative values stay
    // silent.
    if (query.id() == PQ_REBOOT_WAIT && rebootWait_ >= 0) return query.Answer<PQ_REBOOT_WAIT>(rebootWait_);
    if (query.id() == PQ_IP_TEXT) return query.Answer<PQ_IP_TEXT>("192.168.1.20");
    return 0;
  }

 private:
  int rebootWait_;
};

// Labels draw their text in the WindowText role, so that is the one to read.
QColor TextColour(const QWidget* control) { return control->palette().color(QPalette::WindowText); }

const QColor kDarkRed(128, 0, 0);
const QColor kGreen(0, 128, 0);

class FinishPage : public tessera::testkit::QtFixture {
 protected:
  void SetUp() override {
    // theApp is shared by the whole test program, so each test points it at its own fresh folder
    // and clears what an earlier test may have set.
    theApp.exeDir = package.path();
    theApp.helpFile.clear();
  }
  // A sheet of the stand-in (reboot wait, -1 for no answer) and the finish page, on the
  // finish page.
  CFinishPage* ShowFinish(CWizardSheet& sheet, int rebootWait) {
    auto* finish = new CFinishPage;
    sheet.AddPage(new FlashStandIn(rebootWait));
    sheet.AddPage(finish);
    EXPECT_TRUE(sheet.SetActivePage(0));
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActivePage(), finish);
    return finish;
  }
  TempDir package;
  // A test's sheet is a local variable built on these peers, so it is gone before the fixture's
  // members are destroyed.
  FakePeers fakes;
};

TEST_F(FinishPage, ShowsTheResultAndCountsDownFrom150WithoutAnAnswer) {
  CWizardSheet sheet(fakes.peers());
  CFinishPage* page = ShowFinish(sheet, -1);
  // With no page answering the reboot wait, the countdown falls back to 150 seconds.
  EXPECT_EQ(page->SecondsLeft(), 150);
  EXPECT_TRUE(page->CountdownRunning());
  EXPECT_EQ(page->resultLabel()->text(), "Device successfully updated!");
  EXPECT_EQ(TextColour(page->resultLabel()), kGreen);
  EXPECT_TRUE(page->resultLabel()->font().bold());
  EXPECT_EQ(page->resultLabel()->font().pixelSize(), 16);
  // The seconds are not in the caption yet. They come with the first tick, as the next test shows.
  EXPECT_EQ(page->configureCaption()->text(), "&Configure the device");
  EXPECT_EQ(TextColour(page->configureCaption()), kDarkRed);
  EXPECT_EQ(page->configureCaption()->font().pixelSize(), 15);
  EXPECT_TRUE(page->configureBox()->isChecked());
  EXPECT_EQ(page->BannerTitle()->text(), "Device flashing finished");
  EXPECT_EQ(sheet.GetWizardButtons(), unsigned{PSWIZB_FINISH});
  EXPECT_FALSE(sheet.backButton()->isEnabled());
  // Control 1023 is the check box here, and still shows the table's first row for 1023.
  EXPECT_EQ(page->ToolTipOf(1023).replace(QLatin1Char('\n'), QLatin1Char(' ')),
            "Enter the port number of the device here. The default port is 4000.");
  // Here the text is compared as it is, with its line breaks. Above they were turned into spaces
  // so that the wrapping does not matter.
  EXPECT_EQ(page->configureBox()->toolTip(), page->ToolTipOf(1023));
  SaveScreenshot(sheet, "finish_page");
}

TEST_F(FinishPage, TheTimerCountsDownFromTheFlashPagesRebootWait) {
  CWizardSheet sheet(fakes.peers());
  CFinishPage* page = ShowFinish(sheet, 180);  // DevID 16
  EXPECT_EQ(page->SecondsLeft(), 180);
  // This tick comes from the running timer, while the tests below call OnTimer themselves and do
  // not depend on the clock.
  ASSERT_TRUE(tessera::testkit::WaitFor([&] { return page->SecondsLeft() == 179; }));
  EXPECT_EQ(page->configureCaption()->text(),
            "&Configure the device (please wait at least 179 seconds before you continue the operation)");
  EXPECT_EQ(TextColour(page->configureCaption()), kDarkRed);
  SaveScreenshot(sheet, "finish_page_countdown");
}

TEST_F(FinishPage, AtZeroTheBoxIsReadyAndTheTimerStopsOneTickLater) {
  CWizardSheet sheet(fakes.peers());
  CFinishPage* page = ShowFinish(sheet, 3);
  // The ticks go 3 to 2, 2 to 1 and 1 to 0. The third makes the box ready, and a fourth finds
  // nothing left and stops the timer. A wait of n seconds thus takes n + 1 ticks.
  page->OnTimer();
  page->OnTimer();
  EXPECT_EQ(page->SecondsLeft(), 1);
  EXPECT_EQ(TextColour(page->configureCaption()), kDarkRed);
  page->OnTimer();
  EXPECT_EQ(page->configureCaption()->text(), "Ready to &configure the device");
  EXPECT_EQ(TextColour(page->configureCaption()), kGreen);
  EXPECT_TRUE(page->CountdownRunning());
  page->OnTimer();
  EXPECT_FALSE(page->CountdownRunning());
  EXPECT_EQ(page->configureCaption()->text(), "Ready to &configure the device");
  SaveScreenshot(sheet, "finish_page_ready");

  // Every activation starts again from the answer.
  sheet.SetActivePage(0);
  sheet.PressNext();
  EXPECT_EQ(page->SecondsLeft(), 3);
  EXPECT_TRUE(page->CountdownRunning());
}

TEST_F(FinishPage, AWaitOfNothingIsReadyAtTheFirstTick) {
  CWizardSheet sheet(fakes.peers());
  CFinishPage* page = ShowFinish(sheet, 0);
  // With 0 seconds the first tick already finds nothing left, so it shows the ready caption and
  // stops the timer in one go. This is the n + 1 rule with n = 0.
  page->OnTimer();
  EXPECT_FALSE(page->CountdownRunning());
  EXPECT_EQ(page->configureCaption()->text(), "Ready to &configure the device");
  EXPECT_EQ(TextColour(page->configureCaption()), kGreen);
}

TEST_F(FinishPage, FinishDuringTheCountdownOpensTheDevicesPageAtOnce) {
  CWizardSheet sheet(fakes.peers());
  CFinishPage* page = ShowFinish(sheet, 150);
  ASSERT_TRUE(page->CountdownRunning());
  sheet.finishButton()->click();
  EXPECT_EQ(fakes.shell.urls, std::vector<std::string>{"http://192.168.1.20"});
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(FinishPage, AnUntickedBoxEndsTheWizardWithoutBrowser) {
  CWizardSheet sheet(fakes.peers());
  CFinishPage* page = ShowFinish(sheet, 150);
  // A click on the caption is a click on the box.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // The box starts ticked, so one release on the caption must untick it.
  QCoreApplication::sendEvent(page->configureCaption(), &release);
  EXPECT_FALSE(page->configureBox()->isChecked());
  sheet.PressFinish();
  EXPECT_TRUE(fakes.shell.urls.empty());
  // Leaving out the browser is not a cancel: the wizard still ends as accepted.
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(FinishPage, ABrowserThatCannotStartIsToldAndTheWizardEnds) {
  // Makes the shell report that it could not open the address. The user gets one message, and the
  // wizard ends as accepted all the same, since the update itself is done.
  fakes.shell.openSucceeds = false;
  CWizardSheet sheet(fakes.peers());
  ShowFinish(sheet, 150);
  sheet.PressFinish();
  EXPECT_EQ(fakes.boxes.texts, std::vector<std::string>{"Failed to launch external configuration."});
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(FinishPage, IsTheLastPageOfANormalRun) {
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    // Page indexes start at 0, so the last of five pages is number 4. The count is asserted first
    // because the next line depends on that index.
    ASSERT_EQ(sheet.GetPageCount(), 5);
    EXPECT_NE(dynamic_cast<CFinishPage*>(sheet.GetPage(4)), nullptr);
  });
}

}  // namespace
