// The flash page in a sheet, on the offscreen platform, running real jobs with the package's
// tools against the simulated adapter (and the FTP test peer) in a private network: a run to
// success, failing runs and their count, the boot loader's decision, the coldboot dialog, the
// clock warning, a device silent after its restart, and Escape and closing the wizard during
// a run and during a reboot wait. A stand-in for
// the pages before it answers the blackboard. Each state shown is saved as a picture.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "testbed/sim_adapter.h"
#include "tests/testkit/adapter_versions.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/flash_page_rules.h"
#include "wizard/ftp_client.h"
#include "wizard/gui/color_progress_ctrl.h"
#include "wizard/gui/finish_page.h"
#include "wizard/gui/flash_page.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessera::testkit::DuringRun;
using tessera::testkit::kNewVersionText;
using tessera::testkit::SaveScreenshot;
using tessera::testkit::TempDir;
using tessera::testkit::WaitFor;

constexpr const char* kHost = "127.0.0.63";

// A boot-loader image: tessflash takes it by its "BOOT" head; its version follows in the head.
std::string Eboot(const std::string& version) {
  std::string head = "BOOT";
  // For "1.24" the head reads "BOOT KRX2/XS, Rel. C, ROM-Version: 1.24" and a line end. With an
  // empty version just "BOOT" is left: still a boot loader, but one whose version cannot be told.
  if (!version.empty()) head += " KRX2/XS, Rel. C, ROM-Version: " + version + "\r\n";
  // Fills the image up to 64 KiB with zero bytes. The head is far shorter, so nothing of it is cut
  // off.
  head.resize(65536, '\0');
  return head;
}

// The pages before the flash page: what the connection, information and configuration pages
// would answer, with the configuration page's template so that the flash page can send the
// wizard back to it.
class EarlierPages : public CTooltipPropertyPageEx {
 public:
  EarlierPages() : CTooltipPropertyPageEx(kConfigTemplate, firmhand::IDS_CURRENT_CONFIGURATION) {}
  bool OnSetActive() override {
    SetWizardButtons(PSWIZB_NEXT);
    return CTooltipPropertyPageEx::OnSetActive();
  }
  // The answers are read from the fields at the moment of the question. A test can therefore
  // change a field before the flash page is shown, or between two visits, and the new value
  // counts.
  int OnQuerySiblings(PageQuery& query) override {
    switch (query.id()) {
      case PQ_IP_TEXT:
        return query.Answer<PQ_IP_TEXT>(kHost);
      case PQ_UDP_PORT:
        return query.Answer<PQ_UDP_PORT>(port);
      case PQ_REPAIR_DEVICE:
        // Repair is denied here, so when a test sees it turned on, the flash page has done that
        // itself after a failed run.
        return query.Answer<PQ_REPAIR_DEVICE>(false);
      case PQ_DEFAULT_IP:
        return query.Answer<PQ_DEFAULT_IP>(false);
      case PQ_FTP_USER:
        return query.Answer<PQ_FTP_USER>(ftpUser);
      case PQ_FTP_PASSWORD:
        return query.Answer<PQ_FTP_PASSWORD>(ftpPassword);
      case PQ_FTP_AVAILABLE:
        return query.Answer<PQ_FTP_AVAILABLE>(ftpAvailable);
      case PQ_FTP_PORT:
        return query.Answer<PQ_FTP_PORT>(ftpPort);
      case PQ_FIRMWARE_VERSION:
        return query.Answer<PQ_FIRMWARE_VERSION>(firmware);
      case PQ_ROM_VERSION:
        return query.Answer<PQ_ROM_VERSION>(rom);
      case PQ_KEEP_CONFIG:
        return query.Answer<PQ_KEEP_CONFIG>(true);
      case PQ_ADAPTER_TYPE:
        return query.Answer<PQ_ADAPTER_TYPE>(type);
      case PQ_TEMP_DIR:
        return query.Answer<PQ_TEMP_DIR>(tree);
      case PQ_EXE_DIR:
        return query.Answer<PQ_EXE_DIR>(exeDir);
      case PQ_USE_FTP_COPY:
        return query.Answer<PQ_USE_FTP_COPY>(ftpCopy);
      default:
        // Questions that are not listed stay open for other pages. PQ_FAILED_COUNT is one, and a
        // test below gets its answer while this page is the active one.
        return 0;
    }
  }

  int port = 0;
  std::string ftpUser;
  std::string ftpPassword;
  bool ftpAvailable = false;
  int ftpPort = 21;
  bool ftpCopy = false;
  std::string firmware = "4.20";
  // The same version as in eboot.nb0, so by default the boot loader is not written. Tests that
  // want it written set "1.23".
  std::string rom = "1.24";
  const AdapterTypeEntry* type = nullptr;
  std::string tree;
  std::string exeDir;
};

class FlashPageWindow : public tessera::testkit::QtFixture {
 protected:
  static void SetUpTestSuite() { SetUpQtInPrivateNetwork(); }
  void SetUp() override {
    for (const char* tool : {"tessflash", "tessdisk", "tessmonLight"}) {
      // A skip in SetUp leaves out the test's body, but TearDown still runs. The sheet does not
      // exist then, and resetting an empty pointer is harmless.
      if (!fs::exists(TESSERA_PACKAGE_DIR "/" + std::string(tool))) GTEST_SKIP() << tool << " is not built";
      // The tools are linked into the test's own package folder, next to the ini file and images
      // written below, so the built package stays untouched.
      fs::create_symlink(TESSERA_PACKAGE_DIR "/" + std::string(tool), package.file(tool));
    }
    // The sections share these keys and differ in what their tests need: [t] has boot loader 1.24
    // and a wait time, [t2] has 1.25, [unknown] has an image without a version, [clock] sets the
    // time and [cold] adds the coldboot check and its dialog.
    const std::string common = "files=fw\r\nhecfile=hec.bin|hec.bin\r\ndisksize=1280\r\n";
    package.write("firmhand.ini",
                  "[Settings]\r\nRetries=1\r\nWarning=Keep the device\\nplugged in|0,0,255\r\n"
                  "Support=Ask the shop\r\nSupport2=Ask the maker\r\n"
                  "[t]\r\n" +
                      common + "eboot=eboot.nb0\r\nwaittime=42\r\n" + "[t2]\r\n" + common +
                      "eboot=eboot2.nb0\r\n" + "[unknown]\r\n" + common + "eboot=eboot-plain.nb0\r\n" +
                      "[clock]\r\n" + common + "eboot=eboot.nb0\r\nsettime=1|2\r\n" + "[cold]\r\n" + common +
                      "eboot=eboot2.nb0\r\nCBCheck=1\r\n" +
                      "Coldboot=Power it off and on\\nnow|0,0,160|15\r\n");
    package.write("fw/version.txt", "4.30\r\n");
    package.write("fw/web/index.htm", "<html/>");
    package.write("hec.bin", "hec");
    package.write("eboot.nb0", Eboot("1.24"));
    package.write("eboot2.nb0", Eboot("1.25"));
    package.write("eboot-plain.nb0", Eboot(""));
    fs::create_directories(tree.path() + "/run");
    theApp.exeDir = package.path();
    theApp.helpFile.clear();

    testbed::AdapterConfig config;
    config.update_silence = 300ms;
    config.reset_silence = 300ms;
    config.updated_version_text = kNewVersionText;
    // Port 0 lets the system choose a free port. The earlier page has to learn the real one from
    // adapter->port() below.
    adapter = std::make_unique<testbed::SimAdapter>(kHost, 0, config);

    sheet = std::make_unique<CWizardSheet>(fakes.peers());
    earlier = new EarlierPages;
    earlier->port = adapter->port();
    earlier->type = &typeA;
    earlier->tree = tree.file("run");
    earlier->exeDir = package.path();
    flash = new CFlashPage;
    finish = new CFinishPage;
    sheet->AddPage(earlier);
    sheet->AddPage(flash);
    sheet->AddPage(finish);
    // A tick every 10 ms with 100 ms for the answer outlasts the adapter's 300 ms restart.
    flash->SetRebootTiming(RebootWait::Timing{10, 100, 10});
    flash->FlashThread().rebootPoll = 5ms;
    // A dialog's result is Rejected, which is 0, even before it has ended. The result alone cannot
    // show that the wizard was closed, so the finished signal is recorded as well.
    QObject::connect(sheet.get(), &QDialog::finished, [this] { ended = true; });
    tessera::testkit::ShowWindow(*sheet);
    sheet->SetActivePage(0);
  }
  void TearDown() override {
    // The sheet goes first, while the fakes and the adapter it works with still exist.
    sheet.reset();
    // theApp outlives the test. If expert mode stayed on, later successful runs would stop on the
    // flash page instead of going on to the finish page.
    theApp.bExpert = false;
  }
  // From the earlier pages to the flash page.
  void ShowFlashPage() {
    sheet->PressNext();
    ASSERT_EQ(sheet->GetActivePage(), flash);
  }
  std::string Status() const { return flash->statusLine()->toPlainText().toStdString(); }
  // The window's close button, or the window manager's close: the close event reaches the
  // sheet also where the test kit keeps windows unshown.
  void CloseWindow() {
    QCloseEvent close;
    // sendEvent returns after the sheet has handled the event, so by then the question, if one is
    // asked, has been answered.
    QCoreApplication::sendEvent(sheet.get(), &close);
  }
  QColor StatusColour() const { return flash->statusLine()->palette().color(QPalette::Text); }
  std::size_t Uploads(const char* request, bool finishedOnly = true) const {
    // Both ends of the count must come from the same list, so one result of uploads() is kept for
    // it.
    const auto all = adapter->uploads();
    // By default an upload counts if it finished with a good checksum. With finishedOnly off, one
    // that was merely begun counts too, which is the stronger check when a test wants to see none.
    return std::count_if(all.begin(), all.end(), [&](const testbed::Upload& u) {
      return u.request == request && (!finishedOnly || (u.finished && u.checksum_ok));
    });
  }
  void FailEveryUpdate() {
    testbed::FaultPlan plan;
    // The device now answers an update with an error, so runs fail until another plan is set.
    plan.update_answer = "<UPDATE_ERROR> 3";
    adapter->set_fault_plan(plan);
  }
  // The page as a run leaves it: nothing runs, the buttons are back, no image is left.
  void ExpectRunEnded() const {
    EXPECT_FALSE(flash->Running());
    EXPECT_EQ(flash->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_EQ(flash->progress()->Pos(), 0);
    EXPECT_FALSE(fs::exists(package.file("filesys.bin")));
    // Qt's timer ids are not 0, so 0 stands for no reboot timer left running.
    EXPECT_EQ(flash->RebootTimerId(), 0);
  }

  // Members are destroyed in reverse order, so the two folders outlast the sheet and the adapter
  // declared after them.
  TempDir package;
  TempDir tree;
  std::unique_ptr<testbed::SimAdapter> adapter;
  FakePeers fakes;
  std::unique_ptr<CWizardSheet> sheet;
  bool ended = false;  // the sheet has ended (QDialog::finished)
  EarlierPages* earlier = nullptr;
  CFlashPage* flash = nullptr;
  CFinishPage* finish = nullptr;
  // The fourth field names the section of firmhand.ini, here [t].
  AdapterTypeEntry typeA{7, "AX 320", "", "t", ""};
  AdapterTypeEntry typeB{8, "AX 330", "", "t2", ""};
};

const QColor kDarkRed(128, 0, 0);
const QColor kBlack(0, 0, 0);

TEST_F(FlashPageWindow, ShowsWhatWillHappenBeforeTheRun) {
  ShowFlashPage();
  EXPECT_EQ(flash->BannerTitle()->text(), "Flashing device");
  EXPECT_EQ(flash->Control(1013)->property("text").toString(), "AX 320");
  EXPECT_EQ(flash->Control(1005)->property("text").toString(), "Yes");
  // The old version is the earlier page's answer. The new one is read from fw/version.txt, without
  // its line end.
  EXPECT_EQ(flash->Control(1006)->property("text").toString(), "Old version 4.20, new version 4.30.");
  EXPECT_EQ(Status(), "Click on \"Next\" to begin the update process.");
  EXPECT_EQ(StatusColour(), kBlack);
  EXPECT_TRUE(flash->statusLine()->font().bold());
  EXPECT_EQ(flash->statusLine()->font().pixelSize(), 14);
  // The C++ literal puts a backslash and an n into the ini file, and the page shows them as a line
  // break. The part after the bar, 0,0,255, is the colour: blue.
  EXPECT_EQ(flash->warningLine()->text(), "Keep the device\nplugged in");
  EXPECT_EQ(flash->warningLine()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_FALSE(flash->warningLine()->isHidden());
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  EXPECT_EQ(flash->ToolTipOf(1030), "Current information about flashing.");
  SaveScreenshot(*sheet, "flash_page_ready");
}

struct SuccessCase {
  // The label becomes part of the test's name and of the picture's file name. googletest allows
  // just letters, digits and underscores in such names.
  const char* label;
  bool ftpCopy;
};

class SuccessfulRun : public FlashPageWindow, public testing::WithParamInterface<SuccessCase> {};

TEST_P(SuccessfulRun, ShowsTheStepsAndGoesOnToTheFinishPage) {
  TempDir device;
  std::unique_ptr<tessera::testkit::FtpPeer> ftp;
  // ftp_timeouts() gives access to settings shared by the whole program. A copy is kept here so
  // that the short timeouts set for the FTP case can be undone.
  const FtpTimeouts savedTimeouts = ftp_timeouts();
  if (GetParam().ftpCopy) {
    // Gives the device a flash folder with an older file in it before the copy.
    device.write("flash/old.txt", "old");
    ftp = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{kHost, device.path(), {}});
    ftp_timeouts() = FtpTimeouts{5000, 10, 10};
    earlier->ftpUser = ftp->user();
    earlier->ftpPassword = ftp->password();
    earlier->ftpPort = ftp->port();
    earlier->ftpAvailable = true;
    earlier->ftpCopy = true;
  }
  earlier->rom = "1.23";  // an older boot loader: it is written too
  ShowFlashPage();
  bool busySeen = false;
  // PressNext below does not return until the run is over. What the page looks like in between has
  // to be caught by a callback, which must be set up before the button is pressed.
  DuringRun whileWaiting([&] { return Status() == "Wait while device reboots ..."; },
                         [&] {
                           // The four signs of a busy page are gathered in one flag and checked
                           // after the run: the job runs, the wait cursor shows, no wizard button
                           // is on and Cancel is disabled.
                           busySeen = flash->Running() && flash->cursor().shape() == Qt::WaitCursor &&
                                      sheet->GetWizardButtons() == 0 && !sheet->cancelButton()->isEnabled();
                           SaveScreenshot(*sheet, std::string("flash_page_running_") + GetParam().label);
                         });
  sheet->PressNext();
  // Restored right after the run and before the first ASSERT, which could leave the test early and
  // pass the short timeouts on to the next one.
  ftp_timeouts() = savedTimeouts;
  EXPECT_TRUE(busySeen);
  ASSERT_TRUE(flash->LastOutcome().has_value());
  EXPECT_TRUE(flash->LastOutcome()->ok);
  EXPECT_EQ(sheet->GetActivePage(), finish);
  EXPECT_EQ(flash->FailedRuns(), 0);
  ExpectRunEnded();
  EXPECT_EQ(Uploads("<UPDATEROM>"), 1u);
  // Without FTP copy the firmware goes over as one image with <FORMATDISK>. With it the files are
  // copied one by one, so no such upload may appear.
  EXPECT_EQ(Uploads("<FORMATDISK>"), GetParam().ftpCopy ? 0u : 1u);
  if (GetParam().ftpCopy) {
    // The copied file has arrived in the folder that the FTP peer serves, with its line end
    // unchanged.
    EXPECT_EQ(device.read("flash/version.txt"), "4.30\r\n");
  }
  // The value comes from Retries=1 in the ini file.
  EXPECT_EQ(flash->LastJob().retries, 1);
  EXPECT_TRUE(flash->LastJob().bUseOldCfg);
  // The finish page counts down the type's "waittime".
  EXPECT_EQ(finish->SecondsLeft(), 42);
  EXPECT_EQ(finish->resultLabel()->text(), "Device successfully updated!");
  SaveScreenshot(*sheet, std::string("flash_page_finished_") + GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(FlashPageWindow, SuccessfulRun,
                         testing::Values(SuccessCase{"tessflash", false}, SuccessCase{"ftp_copy", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlashPageWindow, FailedRunsTurnOnRepairThenSendTheUserBackThenStartTheCountAgain) {
  FailEveryUpdate();
  ShowFlashPage();
  // The device has the new boot loader already: the first run writes only the image.
  sheet->PressNext();
  EXPECT_EQ(sheet->GetActivePage(), flash);
  EXPECT_EQ(Status(),
            "An error occured while updating the device. Check the network connection of the device and try "
            "again. Click on \"Next\" to retry the update process.");
  EXPECT_EQ(StatusColour(), kDarkRed);
  // The first failure stays on the page and turns on repair. The second sends the user back, and
  // the third starts the count again at 0.
  EXPECT_EQ(flash->FailedRuns(), 1);
  EXPECT_TRUE(flash->RepairDevice());
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  // Unfinished uploads are counted too, so this shows that the boot loader was not even begun.
  EXPECT_EQ(Uploads("<UPDATEROM>", false), 0u);
  EXPECT_TRUE(fakes.boxes.texts.empty());
  ExpectRunEnded();
  SaveScreenshot(*sheet, "flash_page_failed");

  // The repair run writes the boot loader too; the user gives up at its second prompt.
  fakes.boxes.answers = {platform::BoxAnswer::Ok, platform::BoxAnswer::Cancel};
  sheet->PressNext();
  EXPECT_GE(Uploads("<UPDATEROM>", false), 1u);
  // After the two prompts comes the Support text of the ini file, because this was the second
  // failure in a row. Giving up at the prompt counts as a failed run here.
  EXPECT_EQ(fakes.boxes.texts,
            (std::vector<std::string>{firmhand::LoadString(firmhand::IDS_REPAIR_PROMPT),
                                      firmhand::LoadString(firmhand::IDS_REPAIR_PROMPT), "Ask the shop"}));
  EXPECT_EQ(flash->FailedRuns(), 2);
  EXPECT_EQ(sheet->GetActivePage(), earlier);
  int failed = -1;
  // The flash page is no longer the active one, yet its count can still be asked for.
  ASSERT_TRUE(sheet->Blackboard().Ask<PQ_FAILED_COUNT>(failed));
  EXPECT_EQ(failed, 2);

  fakes.boxes.texts.clear();
  // The count of 2 has outlived the way back, so the next failure is the third. It shows the
  // Support2 text and no repair prompt, and the user stays on the page.
  ShowFlashPage();
  sheet->PressNext();
  EXPECT_EQ(fakes.boxes.texts, std::vector<std::string>{"Ask the maker"});
  EXPECT_EQ(flash->FailedRuns(), 0);
  EXPECT_EQ(sheet->GetActivePage(), flash);
  ExpectRunEnded();
}

// A firmware folder emptied in the package: the run ends before the device hears anything, and
// the status line names the folder below its step.
TEST_F(FlashPageWindow, EmptiedFirmwareFolderIsNamedAndNothingReachesTheDevice) {
  fs::remove_all(package.file("fw"));
  // The folder is made again, so it exists but is empty. Its version.txt is gone along with the
  // rest.
  fs::create_directory(package.file("fw"));
  ShowFlashPage();
  sheet->PressNext();
  EXPECT_EQ(sheet->GetActivePage(), flash);
  ASSERT_TRUE(flash->LastOutcome().has_value());
  EXPECT_FALSE(flash->LastOutcome()->ok);
  EXPECT_EQ(Status(), "Creating filesys.bin - ERROR!\nThe folder " + package.file("fw") +
                          " is missing or holds no file.");
  EXPECT_EQ(StatusColour(), kDarkRed);
  // Not a single request arrived, not even a question for the version.
  EXPECT_TRUE(adapter->requests().empty());
  ExpectRunEnded();
  SaveScreenshot(*sheet, "flash_page_firmware_folder_empty");
}

struct BootLoaderCase {
  const char* label;
  // The boot loader's version as the earlier page reports it. Both "N/A" and an empty text stand
  // for an unknown one.
  const char* deviceRom;
  const char* firstSection;
  const char* secondSection;  // chosen on the earlier pages after a first look; null: none
  // The number of finished boot loader uploads expected in the run, 0 or 1.
  std::size_t bootLoaders;
};

class BootLoader : public FlashPageWindow, public testing::WithParamInterface<BootLoaderCase> {};

TEST_P(BootLoader, IsDecidedForTheTypeAndVersionsOfTheRun) {
  const BootLoaderCase& c = GetParam();
  AdapterTypeEntry first{7, "First", "", c.firstSection, ""};
  // A string cannot be built from a null pointer, so a case without a second section gets an empty
  // name.
  AdapterTypeEntry second{8, "Second", "", c.secondSection ? c.secondSection : "", ""};
  earlier->rom = c.deviceRom;
  earlier->type = &first;
  ShowFlashPage();
  // The first look at the page already compares versions for the first type. Going back and
  // choosing another type must replace that decision: with [t] the device's 1.24 matches and
  // nothing is written, with [t2] the image has 1.25 and is written.
  if (c.secondSection) {
    sheet->PressBack();
    earlier->type = &second;
    ShowFlashPage();
  }
  sheet->PressNext();
  ASSERT_TRUE(flash->LastOutcome().has_value());
  EXPECT_TRUE(flash->LastOutcome()->ok);
  EXPECT_EQ(Uploads("<UPDATEROM>"), c.bootLoaders);
  // The job's own flag must agree with what the device received.
  EXPECT_EQ(flash->LastJob().bUpdateROM, c.bootLoaders != 0);
}

INSTANTIATE_TEST_SUITE_P(FlashPageWindow, BootLoader,
                         testing::Values(BootLoaderCase{"same_version", "1.24", "t", nullptr, 0},
                                         BootLoaderCase{"other_type_after_same_version", "1.24", "t", "t2",
                                                        1},
                                         BootLoaderCase{"both_unknown", "N/A", "unknown", nullptr, 1},
                                         BootLoaderCase{"device_unknown", "", "unknown", nullptr, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlashPageWindow, ColdbootWarningOfABrokenBootLoaderUsesTheTypesTextAndItsCancelStopsTheRun) {
  AdapterTypeEntry cold{7, "AX cold", "", "cold", ""};
  earlier->type = &cold;
  earlier->firmware = "3.60";
  // The faked warning dialog answers as if Cancel had been pressed.
  fakes.dialogs.warnAnswer = false;
  ShowFlashPage();
  sheet->PressNext();
  ASSERT_EQ(fakes.dialogs.warnings.size(), 1u);
  const WarnRequest& warning = fakes.dialogs.warnings.front();
  // The backslash and n of the ini text become CR LF for this dialog.
  EXPECT_EQ(warning.text, "Power it off and on\r\nnow");
  // The ini gives the colour as 0,0,160 and the request holds it with blue in the third byte: 160
  // is 0xA0, so the value is 0xA00000. The 15 after the last bar is the font height.
  EXPECT_EQ(warning.colour, 0xA00000u);
  EXPECT_EQ(warning.fontHeight, 15);
  EXPECT_TRUE(warning.showCancel);
  EXPECT_TRUE(flash->LastJob().bBrokenBootRom);
  EXPECT_TRUE(flash->LastOutcome()->userAbort);
  EXPECT_EQ(Status(), "Flash progress cancelled.");
  EXPECT_EQ(StatusColour(), kBlack);
  // A run the user cancels is not a failure, so it does not bring the repair mode or the support
  // texts any closer.
  EXPECT_EQ(flash->FailedRuns(), 0);
  EXPECT_EQ(sheet->GetActivePage(), flash);
  // The warning comes before anything is sent, so a cancel leaves the device as it was.
  EXPECT_TRUE(adapter->uploads().empty());
  ExpectRunEnded();
  SaveScreenshot(*sheet, "flash_page_cancelled");
}

struct ClockCase {
  const char* label;
  bool expert;
};

class ClockNotSet : public FlashPageWindow, public testing::WithParamInterface<ClockCase> {};

// The adapter has no clock commands, so the clock cannot be set after the update.
TEST_P(ClockNotSet, StaysOnTheStatusLineAndReachesTheFinishPage) {
  theApp.bExpert = GetParam().expert;
  AdapterTypeEntry clock{7, "AX clock", "", "clock", ""};
  earlier->type = &clock;
  ShowFlashPage();
  sheet->PressNext();
  ASSERT_TRUE(flash->LastOutcome().has_value());
  // The update counts as done although the clock was not set. The outcome carries both facts side
  // by side.
  EXPECT_TRUE(flash->LastOutcome()->ok);
  EXPECT_TRUE(flash->LastOutcome()->clockNotSet);
  EXPECT_EQ(flash->FailedRuns(), 0);
  bool clockNotSet = false;
  // The fact can also be asked on the blackboard, and this holds in both cases, whichever page is
  // active.
  ASSERT_TRUE(sheet->Blackboard().Ask<PQ_CLOCK_NOT_SET>(clockNotSet));
  EXPECT_TRUE(clockNotSet);
  if (GetParam().expert) {
    // In expert mode the wizard stays on the flash page, so its status line carries the notice and
    // the finish page has nothing to check.
    EXPECT_EQ(sheet->GetActivePage(), flash);
    EXPECT_EQ(Status(), "Failed to set CELLORA date/time!");
    EXPECT_EQ(flash->StatusColor(), STATUS_COLOR_WARNING);
    SaveScreenshot(*sheet, "flash_page_clock_not_set");
    return;
  }
  ASSERT_EQ(sheet->GetActivePage(), finish);
  // On a normal run the notice stands below the success text, and the label changes from green to
  // the warning colour.
  EXPECT_EQ(finish->resultLabel()->text(), "Device successfully updated!\nFailed to set CELLORA date/time!");
  EXPECT_EQ(finish->resultLabel()->palette().color(QPalette::WindowText), QColor(0xC0, 0x80, 0x00));
  SaveScreenshot(*sheet, "finish_page_clock_not_set");
}

INSTANTIATE_TEST_SUITE_P(FlashPageWindow, ClockNotSet,
                         testing::Values(ClockCase{"normal", false}, ClockCase{"expert", true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct SilentCase {
  const char* label;
  bool expert;
};

class SilentAfterRestart : public FlashPageWindow, public testing::WithParamInterface<SilentCase> {};

// The device answers none of the probes after its image, on the first of two tries: the update
// stands (it may be back at a new address), and both pages say that it was not heard again.
TEST_P(SilentAfterRestart, IsAnUpdateWithANoticeBelowIt) {
  theApp.bExpert = GetParam().expert;
  package.write("firmhand.ini", [&] {
    std::string ini = package.read("firmhand.ini");
    // "Retries=1" is nine characters long, so exactly that entry is replaced and the rest of the
    // ini file stays the same.
    ini.replace(ini.find("Retries=1"), 9, "Retries=2");
    return ini;
  }());
  ShowFlashPage();
  testbed::FaultPlan plan;
  plan.ignore_prefixes = {"<VERSION>"};
  // The device goes silent only when the reboot wait begins, because the version is also asked for
  // earlier in the run and that must still work. The boot loader matches here, so this is the wait
  // after the image.
  DuringRun silence([&] { return Status() == "Wait while device reboots ..."; },
                    [&] { adapter->set_fault_plan(plan); });
  sheet->PressNext();
  // Shows that the callback ran. Without this check a run that was not disturbed could be taken
  // for the case under test.
  ASSERT_TRUE(silence.Done());
  ASSERT_TRUE(flash->LastOutcome().has_value());
  EXPECT_TRUE(flash->LastOutcome()->ok);
  EXPECT_TRUE(flash->LastOutcome()->noAnswerAfterRestart);
  EXPECT_EQ(flash->FailedRuns(), 0);
  const std::string shown =
      "Device successfully updated!\nThe device did not answer after its restart. It may have a new address, "
      "for example one given by DHCP.";
  const QColor warning(0xC0, 0x80, 0x00);
  // The same text and colour must appear on the status line and, on a normal run, on the finish
  // page, so both are compared with one expected value.
  EXPECT_EQ(Status(), shown);
  EXPECT_EQ(StatusColour(), warning);
  if (GetParam().expert) {
    EXPECT_EQ(sheet->GetActivePage(), flash);
    SaveScreenshot(*sheet, "flash_page_silent_after_restart");
    return;
  }
  ASSERT_EQ(sheet->GetActivePage(), finish);
  EXPECT_EQ(finish->resultLabel()->text().toStdString(), shown);
  EXPECT_EQ(finish->resultLabel()->palette().color(QPalette::WindowText), warning);
  SaveScreenshot(*sheet, "finish_page_silent_after_restart");
}

INSTANTIATE_TEST_SUITE_P(FlashPageWindow, SilentAfterRestart,
                         testing::Values(SilentCase{"normal", false}, SilentCase{"expert", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlashPageWindow, ExpertModeShowsTheSuccessAndStays) {
  theApp.bExpert = true;
  ShowFlashPage();
  sheet->PressNext();
  EXPECT_TRUE(flash->LastOutcome()->ok);
  EXPECT_EQ(sheet->GetActivePage(), flash);
  EXPECT_EQ(Status(), "Device successfully updated!");
  EXPECT_EQ(StatusColour(), QColor(0, 128, 0));
  ExpectRunEnded();
  SaveScreenshot(*sheet, "flash_page_expert_success");
}

TEST_F(FlashPageWindow, OnlyTheDevicesOwnAnswerEndsARebootWait) {
  // Once the boot loader is written the answers leave from another port of the device's
  // address: the wait runs to its limit (ten short ticks) and the only try fails.
  earlier->rom = "1.23";
  testbed::FaultPlan plan;
  plan.answer_from_other_port = true;
  ShowFlashPage();
  DuringRun otherPort([&] { return Status() == "Wait while device reboots ..."; },
                      [&] { adapter->set_fault_plan(plan); });
  sheet->PressNext();
  ASSERT_TRUE(otherPort.Done());
  EXPECT_FALSE(flash->LastOutcome()->ok);
  EXPECT_EQ(Status(), "The device didn't answer. Check the network connection and try again.");
  EXPECT_EQ(StatusColour(), kDarkRed);
  // The probes did reach the device, at least one for each of the ten ticks. So the wait failed
  // because of where the answers came from, not because nothing was asked.
  EXPECT_GE(adapter->request_count("<VERSION>"), 10u);
  // Begun uploads count here too: after the failed wait the image must not even be started.
  EXPECT_EQ(Uploads("<FORMATDISK>", false), 0u);
  EXPECT_EQ(flash->FailedRuns(), 1);
  ExpectRunEnded();
}

TEST_F(FlashPageWindow, ClosingDuringARunAsksAndAYesStopsTheJobInOrder) {
  ShowFlashPage();
  fakes.boxes.answers = {platform::BoxAnswer::Yes};
  // The close arrives while the image is being written, from inside the PressNext below. That call
  // returns once the job has stopped.
  DuringRun close([&] { return Status() == "Flashing device..."; }, [&] { CloseWindow(); });
  sheet->PressNext();
  ASSERT_TRUE(close.Done());
  EXPECT_EQ(fakes.boxes.texts, std::vector<std::string>{StopRunQuestion()});
  EXPECT_TRUE(ended);
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
  ASSERT_TRUE(flash->LastOutcome().has_value());
  // A stopped run has its own mark in the outcome and does not add to the failed runs.
  EXPECT_TRUE(flash->LastOutcome()->stopped);
  EXPECT_EQ(flash->FailedRuns(), 0);
  ExpectRunEnded();
}

struct KeepRunningCase {
  const char* label;
  bool escape;  // else the window is closed and the question answered No
  // The questions the user is expected to see. Escape must be ignored without any question, so its
  // list is empty.
  std::vector<std::string> questions;
};

class EndRequestDuringARun : public FlashPageWindow, public testing::WithParamInterface<KeepRunningCase> {};

// Cancel is disabled during a run; a stray Escape between the boot loader and the image, or a
// close the user takes back, must not leave the device half-updated.
TEST_P(EndRequestDuringARun, LeavesTheUpdateRunning) {
  earlier->rom = "1.23";  // the boot loader first, then the image
  ShowFlashPage();
  // Set for both cases, though just the close asks something and uses it up.
  fakes.boxes.answers = {platform::BoxAnswer::No};
  DuringRun request([&] { return Status() == "Wait while device reboots ..."; },
                    [&] {
                      if (GetParam().escape)
                        QTest::keyClick(sheet.get(), Qt::Key_Escape);
                      else
                        CloseWindow();
                    });
  sheet->PressNext();
  ASSERT_TRUE(request.Done());
  EXPECT_EQ(fakes.boxes.texts, GetParam().questions);
  // The sheet's result would read Rejected in either case, so the recorded signal is what shows
  // that the wizard is still open.
  EXPECT_FALSE(ended);
  ASSERT_TRUE(flash->LastOutcome().has_value());
  EXPECT_TRUE(flash->LastOutcome()->ok);
  EXPECT_EQ(Uploads("<UPDATEROM>"), 1u);
  // Both parts arrived whole, so the request in the middle of the run cost the device nothing.
  EXPECT_EQ(Uploads("<FORMATDISK>"), 1u);
  EXPECT_EQ(sheet->GetActivePage(), finish);
}

INSTANTIATE_TEST_SUITE_P(FlashPageWindow, EndRequestDuringARun,
                         testing::Values(KeepRunningCase{"escape", true, {}},
                                         KeepRunningCase{"close_answered_no", false, {StopRunQuestion()}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlashPageWindow, ClosingDuringARebootWaitEndsTheWaitAndTheJobWithinASecond) {
  // The product's wait, and a device that never answers it: a probe is under way whenever
  // the window is closed.
  flash->SetRebootTiming(RebootWait::Timing{});
  flash->FlashThread().rebootPoll = 100ms;
  testbed::FaultPlan plan;
  plan.ignore_prefixes = {"<VERSION>"};
  using Clock = std::chrono::steady_clock;
  Clock::time_point closedAt{};
  std::size_t versionsBefore = 0;  // tessflash asks for the version too
  earlier->rom = "1.23";           // the wait after the boot loader, before the image
  ShowFlashPage();
  DuringRun silence([&] { return Status() == "Wait while device reboots ..."; },
                    [&] {
                      // The count is taken before the device goes silent. A higher count later
                      // means that a probe was sent during this wait.
                      versionsBefore = adapter->request_count("<VERSION>");
                      adapter->set_fault_plan(plan);
                    });
  // The second callback waits for the first and then for one more version request, so the window
  // is closed while a probe is waiting for an answer that will not come.
  DuringRun close([&] { return silence.Done() && adapter->request_count("<VERSION>") > versionsBefore; },
                  [&] {
                    SaveScreenshot(*sheet, "flash_page_reboot_wait");
                    // The clock starts after the picture has been saved, so that the time for
                    // saving it is not measured.
                    closedAt = Clock::now();
                    CloseWindow();  // the question is answered Yes
                  });
  sheet->PressNext();
  const auto took = Clock::now() - closedAt;
  // The time taken means something only if the close happened, as closedAt is set in its callback.
  // So this is asserted before the time is compared.
  ASSERT_TRUE(close.Done());
  EXPECT_LT(took, 1s);
  EXPECT_EQ(fakes.boxes.texts, std::vector<std::string>{StopRunQuestion()});
  EXPECT_TRUE(ended);
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
  ASSERT_TRUE(flash->LastOutcome().has_value());
  EXPECT_TRUE(flash->LastOutcome()->stopped);
  // The wait came before the image, so a stop here must leave the image not even begun.
  EXPECT_EQ(Uploads("<FORMATDISK>", false), 0u);
  ExpectRunEnded();
}

class ColorProgress : public tessera::testkit::QtFixture {};

TEST_F(ColorProgress, FillsNothingAtZeroAndEverythingAtTheUpperBound) {
  // The checks below read painted pixels, so they make no sense in a build that does not paint its
  // windows.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "no pictures in this build";
  CColorProgressCtrl bar;
  bar.resize(200, 20);
  bar.SetRange(0, 100);
  bar.SetBarColor(FLASH_COLOR_OK);
  // The unfilled part of the bar is expected in the palette's button colour, which is read at run
  // time because it depends on the style.
  const QColor face = bar.palette().color(QPalette::Button);
  const QColor green(0, 0xA0, 0);
  struct Row {
    int position;
    const char* picture;
    QColor left;
    QColor right;
  };
  for (const Row& row :
       {Row{0, "color_progress_empty", face, face}, Row{50, "color_progress_half", green, face},
        Row{100, "color_progress_full", green, green}}) {
    bar.SetPos(row.position);
    EXPECT_FALSE(SaveScreenshot(bar, row.picture).empty());
    const QImage picture = bar.grab().toImage();
    // Row 10 is the middle of the 20 pixel high bar. At position 50 of 100 the fill ends near half
    // the width, so the first pixel is green and the last still has the face colour. At 0 and 100
    // both ends must agree.
    EXPECT_EQ(picture.pixelColor(0, 10), row.left) << row.picture;
    EXPECT_EQ(picture.pixelColor(picture.width() - 1, 10), row.right) << row.picture;
  }
}

}  // namespace
