// The multi-flash pages in a sheet, on the offscreen platform: relay-box runs against the
// simulated boxes on a pseudo-terminal (found by the port library as COM7) and the adapters
// they power at 10.10.10.10 in a private network, with the package's tools flashing each
// device. Stop during a device's job, Cancel while the devices are read, the keyboard's focus
// after the page's buttons, whole MACs with the most devices, and both pages as pictures.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "testbed/relay_adapters.h"
#include "testbed/relay_box.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/multi_flash_page.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/lib/kavlink.h"
#include "wizard/sheet_rules.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessera::testkit::DuringRun;
using tessera::testkit::PrivateNetwork;
using tessera::testkit::SaveScreenshot;
using tessera::testkit::TempDir;
using tessera::testkit::WaitFor;

constexpr const char* kAddress = "10.10.10.10";

// The multi-flash modes' first page, as it answers once a type is chosen.
class FirstPage : public CTooltipPropertyPageEx {
 public:
  FirstPage() : CTooltipPropertyPageEx(kMultiConnectionTemplate, firmhand::IDS_FIND_DEVICE) {}
  bool OnSetActive() override {
    SetWizardButtons(PSWIZB_NEXT);
    return CTooltipPropertyPageEx::OnSetActive();
  }
  int OnQuerySiblings(PageQuery& query) override {
    switch (query.id()) {
      case PQ_IP_TEXT:
        return query.Answer<PQ_IP_TEXT>(kAddress);
      case PQ_IP_ADDRESS:
        return query.Answer<PQ_IP_ADDRESS>(0x0A0A0A0Au);
      case PQ_UDP_PORT:
        return query.Answer<PQ_UDP_PORT>(4000);
      case PQ_KEEP_CONFIG:
        return query.Answer<PQ_KEEP_CONFIG>(false);
      case PQ_ADAPTER_TYPE:
        return query.Answer<PQ_ADAPTER_TYPE>(type);
      case PQ_TEMP_DIR:
        return query.Answer<PQ_TEMP_DIR>(tree);
      case PQ_EXE_DIR:
        return query.Answer<PQ_EXE_DIR>(exeDir);
      default:
        return 0;
    }
  }

  const AdapterTypeEntry* type = nullptr;
  std::string tree;
  std::string exeDir;
};

template <class Page>
class MultiFlashWindow : public tessera::testkit::QtFixture {
 protected:
  static constexpr bool kBox56 = std::is_same_v<Page, CMultiFlashPage56>;

  static void SetUpTestSuite() { SetUpQtInPrivateNetwork(); }
  void SetUp() override {
    const PrivateNetwork network;
    network.add_address(kAddress);
    for (const char* tool : {"tessflash", "tessdisk"}) {
      if (!fs::exists(TESSERA_PACKAGE_DIR "/" + std::string(tool))) GTEST_SKIP() << tool << " is not built";
      fs::create_symlink(TESSERA_PACKAGE_DIR "/" + std::string(tool), package.file(tool));
    }
    package.write("firmhand.ini", std::string("[Settings]\r\nComstr=") +
                                      (kBox56 ? "COM7:9600,n,8,1" : "COM7:2400,n,8,1") +
                                      "\r\n[t]\r\nfiles=fw\r\nhecfile=hec.bin|hec.bin\r\neboot=eboot.nb0\r\n"
                                      "disksize=1280\r\n");
    package.write("fw/version.txt", "4.30\r\n");
    package.write("fw/web/index.htm", "<html/>");
    package.write("hec.bin", "hec");
    package.write("eboot.nb0", "BOOT" + std::string(65536 - 4, '\x01'));
    fs::create_directories(tree.path() + "/run");
    fs::create_directories(package.file("com"));
    theApp.exeDir = package.path();
    theApp.helpFile.clear();
    KvlSettings settings = saved_;
    settings.com_link_dir = package.file("com");
    KVLSetSettings(settings);

    testbed::RelayAdaptersOptions options;
    for (int output = 0; output < (kBox56 ? 56 : 30); ++output)
      options.adapters.push_back(testbed::numbered_adapter(output));
    adapters = std::make_unique<testbed::RelayAdapters>(options);
    testbed::RelayBoxOptions boxOptions;
    boxOptions.kind = kBox56 ? testbed::RelayBoxKind::outputs56 : testbed::RelayBoxKind::outputs30;
    boxOptions.link_dir = package.file("com");
    boxOptions.com_name = "COM7";
    box = std::make_unique<testbed::RelayBox>(boxOptions);
    box->set_power_callback([this](int output, bool on) {
      adapters->power(output, on);
      testbed::FaultPlan plan;
      if (on && Failing(output)) plan.update_answer = "<UPDATE_ERROR> 3";
      adapters->udp().set_fault_plan(plan);
    });

    sheet = std::make_unique<CWizardSheet>(fakes.peers());
    first = new FirstPage;
    first->type = &type;
    first->tree = tree.file("run");
    first->exeDir = package.path();
    page = new Page;
    sheet->AddPage(first);
    sheet->AddPage(page);
    MultiFlashTiming& timing = page->Timing();
    timing.answerByteMs = 200;  // the simulated box answers at once: this only ends a short answer
    timing.switchOnMs = 300;    // the powered adapter's servers start after the box has answered
    timing.switchForMacMs = 300;
    timing.retryGapMs = 20;
    timing.secondMs = 1;
    page->SetRebootTiming(RebootWait::Timing{10, 100, 10});
    page->FlashThread().rebootPoll = 5ms;
    tessera::testkit::ShowWindow(*sheet);
    sheet->SetActivePage(0);
  }
  void TearDown() override {
    sheet.reset();
    if (box) {
      box->stop();
      // Whatever the test did, the box never had two adapters powered at once.
      for (const auto& frame : box->frames())
        EXPECT_LE(std::count(frame.outputs.begin(), frame.outputs.end(), true), 1) << frame.remark;
    }
    KVLSetSettings(saved_);
  }
  void ShowPage() {
    sheet->PressNext();
    ASSERT_EQ(sheet->GetActivePage(), page);
  }
  // Types the number of devices into the page's field.
  void SetCount(int devices) {
    auto* count = qobject_cast<QLineEdit*>(page->Control(1276));
    ASSERT_NE(count, nullptr);
    count->setText(QString::number(devices));
    emit count->textEdited(count->text());
  }
  std::string Status() const { return page->statusLine()->toPlainText().toStdString(); }
  QColor LabelColour(int device) const {
    return page->DeviceLabel(device)->palette().color(QPalette::Window);
  }
  // The run's last frame may still be on its way through the port when the page is done.
  bool OutputsGoAllOff() const {
    return WaitFor([&] {
      for (const bool on : box->outputs())
        if (on) return false;
      return true;
    });
  }

  // The widest MAC in the font of the page's MAC labels.
  QString WidestMac() const {
    const QFontMetrics metrics = page->MacLabel(0)->fontMetrics();
    return QString::fromStdString(widest_mac([&](char c) { return metrics.horizontalAdvance(QChar(c)); }));
  }
  // Every device in use shows mac on its MAC label: whole, and inside the page, whose whole
  // width the sheet shows; the sheet still fits a netbook's screen.
  void ExpectMacsWhole(const QString& mac) {
    SCOPED_TRACE(mac.toStdString());
    for (int device = 0; device < page->Job().DeviceCount(); ++device) page->MacLabel(device)->setText(mac);
    // The layouts settle: a wider page widens the sheet.
    (void)WaitFor([&] { return sheet->width() >= page->width(); }, 1s);
    const QRect shown(page->mapTo(sheet.get(), QPoint(0, 0)), page->size());
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), sheet->rect().right());
    for (int device = 0; device < page->Job().DeviceCount(); ++device) {
      const QLabel* label = page->MacLabel(device);
      ASSERT_TRUE(label->isVisible()) << device;
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(mac)) << device;
      EXPECT_TRUE(page->rect().contains(QRect(label->mapTo(page, QPoint(0, 0)), label->size()))) << device;
    }
    EXPECT_LE(sheet->frameGeometry().width(), 1024);
  }

  // The widest MAC whole at every count of devices the box serves; at the most, also a MAC with
  // letters, wider than the simulated adapters' MACs, which hold digits only.
  void ExpectMacsWholeAtEveryCount(const std::string& picture) {
    ShowPage();
    for (int count = 1; count <= (kBox56 ? 56 : 30); ++count) {
      SetCount(count);
      ExpectMacsWhole(WidestMac());
    }
    ExpectMacsWhole(QStringLiteral("DC-BE-EF-DD-AB-D1"));
    SaveScreenshot(*sheet, picture);
  }

  TempDir package;
  TempDir tree;
  KvlSettings saved_ = KVLGetSettings();
  // The devices whose updates fail; the box's thread asks while the test may change them.
  void SetFailing(std::set<int> devices) {
    const std::lock_guard<std::mutex> lock(failingMutex_);
    failingUpdates_ = std::move(devices);
  }
  bool Failing(int device) {
    const std::lock_guard<std::mutex> lock(failingMutex_);
    return failingUpdates_.count(device) != 0;
  }
  std::mutex failingMutex_;
  std::set<int> failingUpdates_;
  std::unique_ptr<testbed::RelayAdapters> adapters;
  std::unique_ptr<testbed::RelayBox> box;
  FakePeers fakes;
  std::unique_ptr<CWizardSheet> sheet;
  FirstPage* first = nullptr;
  Page* page = nullptr;
  AdapterTypeEntry type{7, "AX 320", "", "t", ""};
};

const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGrey(128, 128, 128);

using MultiFlash30Window = MultiFlashWindow<CMultiFlashPage30>;
using MultiFlash56Window = MultiFlashWindow<CMultiFlashPage56>;

TEST_F(MultiFlash30Window, ShowsThirtyDevicesAndTheFirmwareToCome) {
  ShowPage();
  EXPECT_EQ(page->BannerTitle()->text(), "Flashing device");
  EXPECT_EQ(page->Control(1013)->property("text").toString(), "AX 320");
  EXPECT_EQ(page->Control(1006)->property("text").toString(), "4.30");
  EXPECT_EQ(page->Control(1276)->property("text").toString(), "30");
  EXPECT_EQ(page->Job().PortText(), "COM7:2400,n,8,1");
  EXPECT_FALSE(page->StopButton()->isEnabled());
  for (int device = 0; device < 56; ++device) {
    EXPECT_EQ(!page->DeviceButtonOf(device)->isHidden(), device < 30) << device;
    EXPECT_EQ(!page->DeviceLabel(device)->isHidden(), device < 30) << device;
  }
  EXPECT_EQ(page->DeviceButtonOf(29)->text(), "30: Flash");
  EXPECT_FALSE(page->DeviceButtonOf(29)->isEnabled());
  EXPECT_EQ(LabelColour(0), kGrey);
  SaveScreenshot(*sheet, "multi_flash_30_ready");

  // Fewer devices hide the rest; more than the box serves are not taken.
  SetCount(4);
  EXPECT_FALSE(page->DeviceButtonOf(3)->isHidden());
  EXPECT_TRUE(page->DeviceButtonOf(4)->isHidden());
  auto* count = qobject_cast<QLineEdit*>(page->Control(1276));
  count->setText("99");
  emit count->textEdited(count->text());
  EXPECT_EQ(count->text(), "30");
}

TEST_F(MultiFlash30Window, RunsEveryDeviceAndShowsHowEachEnded) {
  SetFailing({1});
  ShowPage();
  SetCount(3);
  sheet->PressNext();  // the whole run
  EXPECT_EQ(sheet->GetActivePage(), page);
  EXPECT_EQ(fakes.boxes.texts, (std::vector<std::string>{"Flashing done!"}));
  EXPECT_EQ(LabelColour(0), kGreen);
  EXPECT_EQ(LabelColour(1), kRed);
  EXPECT_EQ(LabelColour(2), kGreen);
  EXPECT_EQ(page->MacLabel(0)->text(), "00-11-22-00-00-00");
  EXPECT_EQ(page->MacLabel(2)->text(), "00-11-22-00-00-02");
  EXPECT_EQ(page->MacLabel(1)->text(), "");
  EXPECT_EQ(page->DeviceButtonOf(0)->text(), "1: Get MAC");
  EXPECT_EQ(page->DeviceButtonOf(1)->text(), "2: Flash");
  EXPECT_TRUE(page->DeviceButtonOf(1)->isEnabled());
  EXPECT_EQ(page->Control(1006)->property("text").toString(), "AX310 v 4.26.2 (DE)");
  EXPECT_EQ(Status(), "");
  EXPECT_FALSE(page->StopButton()->isEnabled());
  EXPECT_TRUE(page->AllOffButton()->isEnabled());
  EXPECT_TRUE(sheet->cancelButton()->isEnabled());
  EXPECT_TRUE(OutputsGoAllOff());
  SaveScreenshot(*sheet, "multi_flash_30_done");

  // The failed device's label tells what happened.
  QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(page->DeviceLabel(1), &click);
  ASSERT_EQ(fakes.boxes.texts.size(), 2u);
  EXPECT_EQ(fakes.boxes.texts[1].rfind("Info for Device 2:\n\n", 0), 0u);
  EXPECT_NE(fakes.boxes.texts[1].find("An error occured while updating the device.\n"), std::string::npos);

  // Its button flashes it again, now that it takes the update.
  SetFailing({});
  page->DeviceButtonOf(1)->click();
  EXPECT_EQ(LabelColour(1), kGreen);
  EXPECT_EQ(page->DeviceButtonOf(1)->text(), "2: Get MAC");
  EXPECT_TRUE(page->AllOffButton()->isEnabled());
}

TEST_F(MultiFlash30Window, SpaceOnAllDevicesOffKeepsTheFocusOnItForTheNext) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  ShowPage();
  SetCount(3);
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  page->AllOffButton()->setFocus();
  // The second Space goes where the first left the focus: to the button again, not to "< Back".
  for (const std::size_t frames : {1u, 2u}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(sheet->GetActivePage(), page);
    EXPECT_EQ(box->frames().size(), frames);
    EXPECT_TRUE(page->AllOffButton()->hasFocus());
  }
  EXPECT_TRUE(fakes.boxes.texts.empty());
}

// The page is served while it talks to the box: a key pressed meanwhile must not find the
// focus on the sheet's buttons either.
TEST_F(MultiFlash30Window, WhileTheBoxIsSwitchedTheFocusIsOffTheSheetsButtons) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  ShowPage();
  SetCount(3);
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  page->AllOffButton()->setFocus();
  bool sawExchange = false;
  QTimer::singleShot(0, page, [&] {
    sawExchange = !page->AllOffButton()->isEnabled();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, sheet->backButton());
    if (focus) QTest::keyClick(focus, Qt::Key_Space);
  });
  QTest::keyClick(page->AllOffButton(), Qt::Key_Space);
  ASSERT_TRUE(sawExchange) << "the key came after the exchange";
  EXPECT_EQ(sheet->GetActivePage(), page);
  EXPECT_TRUE(page->AllOffButton()->hasFocus());
}

TEST_F(MultiFlash30Window, SpaceOnADevicesButtonKeepsTheFocusOnIt) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  SetFailing({1});
  ShowPage();
  SetCount(3);
  sheet->PressNext();  // the whole run
  ASSERT_EQ(fakes.boxes.texts, (std::vector<std::string>{"Flashing done!"}));
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  SetFailing({});
  struct Press {
    int device;
    const char* before;
    const char* after;
  } presses[] = {
      {1, "2: Flash", "2: Get MAC"}, {1, "2: Get MAC", "2: Get MAC"}, {0, "1: Get MAC", "1: Get MAC"}};
  for (const Press& press : presses) {
    SCOPED_TRACE(press.before);
    QPushButton* button = page->DeviceButtonOf(press.device);
    ASSERT_EQ(button->text(), press.before);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(button->text(), press.after);
    EXPECT_TRUE(button->hasFocus());
  }
  EXPECT_EQ(LabelColour(1), kGreen);
  EXPECT_EQ(fakes.boxes.texts.size(), 1u);
}

TEST_F(MultiFlash30Window, ARunShowsThePackagesFirmwareAgain) {
  ShowPage();
  SetCount(1);
  sheet->PressNext();
  EXPECT_EQ(page->Control(1006)->property("text").toString(), "AX310 v 4.26.0 (DE)");
  // A run stopped before any device is read has no device's firmware to show.
  DuringRun stop([&] { return page->Job().Slot(0).state == DEV_FLASHING; },
                 [&] { page->StopButton()->click(); });
  sheet->PressNext();
  ASSERT_TRUE(stop.Done());
  EXPECT_EQ(fakes.boxes.texts, (std::vector<std::string>{"Flashing done!", "Flashing stopped by User!"}));
  EXPECT_EQ(page->Control(1006)->property("text").toString(), "4.30");
  EXPECT_TRUE(OutputsGoAllOff());
}

TEST_F(MultiFlash56Window, ASilentBoxIsNamedWhileTheWindowStaysServed) {
  testbed::RelayFaultPlan plan;
  for (int module = 1; module <= 14; ++module) plan.silent_modules.insert(module);
  box->set_fault_plan(plan);
  ShowPage();
  SetCount(3);
  // The window's timers keep firing while the box's answers are awaited.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += page->Job().Running() ? 1 : 0; });
  ticker.start(1);
  sheet->PressNext();
  EXPECT_GE(ticks, 4);  // served again and again while two silent modules were awaited (400 ms)
  EXPECT_EQ(fakes.boxes.texts,
            (std::vector<std::string>{
                "The relay box on COM7:9600,n,8,1 does not answer. Check the port setting and the cable."}));
  EXPECT_EQ(box->frames().size(), 2u);  // given up after two silent modules
  for (int device = 0; device < 3; ++device) EXPECT_EQ(LabelColour(device), kGrey) << device;
  EXPECT_TRUE(sheet->nextButton()->isEnabled());
  EXPECT_TRUE(page->AllOffButton()->isEnabled());
  SaveScreenshot(*sheet, "multi_flash_56_silent_box");

  // "All devices off" to the silent box: Cancel is taken meanwhile, and closes the wizard after.
  DuringRun cancel([&] { return page->Job().Running(); }, [&] { sheet->PressCancel(); });
  page->AllOffButton()->click();
  ASSERT_TRUE(cancel.Done());
  EXPECT_EQ(fakes.boxes.texts.size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return sheet->result() == QDialog::Rejected && !sheet->isVisible(); }));
}

TEST_F(MultiFlash56Window, StopDuringDeviceFiveSwitchesEveryOutputOff) {
  ShowPage();
  SetCount(7);
  DuringRun stop(
      [&] { return page->Job().CurrentDevice() == 4 && page->Job().Slot(4).state == DEV_FLASHING; },
      [&] {
        SaveScreenshot(*sheet, "multi_flash_56_flashing");
        page->StopButton()->click();
      });
  sheet->PressNext();
  ASSERT_TRUE(stop.Done());
  EXPECT_EQ(fakes.boxes.texts, (std::vector<std::string>{"Flashing stopped by User!"}));
  EXPECT_EQ(page->Job().Slot(4).state, DEV_FLASHED);  // its job was finished first
  EXPECT_EQ(page->Job().Slot(5).state, DEV_IDLE);
  EXPECT_EQ(page->StopButton()->text(), "S&top flashing");
  EXPECT_TRUE(OutputsGoAllOff());
  EXPECT_TRUE(page->AllOffButton()->isEnabled());
  SaveScreenshot(*sheet, "multi_flash_56_stopped");
}

TEST_F(MultiFlash56Window, StopByKeyboardLeavesTheFocusOnAllDevicesOff) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  ShowPage();
  SetCount(7);
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  DuringRun stop(
      [&] { return page->Job().CurrentDevice() == 4 && page->Job().Slot(4).state == DEV_FLASHING; },
      [&] {
        page->StopButton()->setFocus();
        QTest::keyClick(page->StopButton(), Qt::Key_Space);
      });
  sheet->PressNext();
  ASSERT_TRUE(stop.Done());
  EXPECT_EQ(fakes.boxes.texts, (std::vector<std::string>{"Flashing stopped by User!"}));
  // Stop turned itself off under the keyboard; the next key goes where the run left a way on.
  EXPECT_TRUE(page->AllOffButton()->hasFocus());
}

// Next pressed from the keyboard turns itself off as the run starts: the focus it hands on goes
// to no field a key would type into (the number of devices, its text selected).
TEST_F(MultiFlash30Window, NextByKeyboardHandsTheFocusToNoField) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  ShowPage();
  SetCount(2);
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  std::string focused = "none yet";
  DuringRun look([&] { return page->Job().Running(); },
                 [&] {
                   const QWidget* focus = QApplication::focusWidget();
                   focused = focus == nullptr ? "nothing" : focus->metaObject()->className();
                 });
  sheet->nextButton()->setFocus();
  QTest::keyClick(sheet->nextButton(), Qt::Key_Space);
  ASSERT_TRUE(look.Done());
  EXPECT_NE(focused, "QLineEdit");
  EXPECT_NE(focused, "none yet");
}

TEST_F(MultiFlash56Window, CancelWhileTheDevicesAreReadEndsTheRunThenTheWizard) {
  ShowPage();
  SetCount(3);
  DuringRun cancel([&] { return Status() == "Trying to get MAC address of device 2 ..."; },
                   [&] { sheet->PressCancel(); });
  sheet->PressNext();
  ASSERT_TRUE(cancel.Done());
  EXPECT_FALSE(page->Job().Running());
  EXPECT_TRUE(OutputsGoAllOff());
  EXPECT_TRUE(fakes.boxes.texts.empty());
  EXPECT_TRUE(WaitFor([&] { return sheet->result() == QDialog::Rejected && !sheet->isVisible(); }));
}

TEST_F(MultiFlash30Window, EveryMacShowsWholeAtEveryDeviceCount) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window is not laid out";
  ExpectMacsWholeAtEveryCount("multi_flash_30_widest_macs");
}

TEST_F(MultiFlash56Window, EveryMacShowsWholeAtEveryDeviceCount) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window is not laid out";
  ExpectMacsWholeAtEveryCount("multi_flash_56_widest_macs");
}

TEST_F(MultiFlash56Window, OnItsFirstShowThePageIsWholeInTheSheet) {
  // The page widens itself for three columns of whole MACs as it becomes active; the sheet
  // takes that width at once, not some events later.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window is not laid out";
  ShowPage();
  QScrollArea* area = sheet->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_GE(area->viewport()->width(), page->minimumWidth());
  EXPECT_GE(page->AllOffButton()->width(), page->AllOffButton()->sizeHint().width());
}

TEST_F(MultiFlash56Window, AllDevicesOffWithoutThePortSaysSo) {
  ShowPage();
  for (int device = 0; device < 56; ++device)
    EXPECT_FALSE(page->DeviceButtonOf(device)->isHidden()) << device;
  EXPECT_EQ(page->Job().PortText(), "COM7:9600,n,8,1");
  SaveScreenshot(*sheet, "multi_flash_56_ready");
  box->stop();
  fs::remove(package.file("com/COM7"));
  page->AllOffButton()->click();
  EXPECT_EQ(fakes.boxes.texts, (std::vector<std::string>{"Failed to open COM-Port!"}));
}

}  // namespace
