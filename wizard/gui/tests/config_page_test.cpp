// The configuration page in a sheet, on the offscreen platform, behind a page that answers as
// the connection and information pages would, against the FTP test peer in a private
// network; each state shown is saved as a picture.
#include "wizard/gui/config_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_stand_in_page.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/ftp_client.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"
#include "wizard/tests/config_package.h"
#include "wizard/tests/full_temp_base.h"

namespace {

namespace fs = std::filesystem;
using tessera::testkit::SaveScreenshot;

constexpr const char* kHost = "127.0.0.62";

// The pages before the configuration page, as far as it asks them.
class AnsweringPage : public CTooltipPropertyPageEx {
 public:
  explicit AnsweringPage(const tessera::testkit::FtpPeer& peer)
      : CTooltipPropertyPageEx(129, 104), peer_(peer) {}
  bool OnSetActive() override {
    SetWizardButtons(PSWIZB_NEXT);
    return true;
  }
  // The answers are read from the public fields when the question comes, so a test can change them
  // after the sheet is up. A query this page has no answer for gets 0.
  int OnQuerySiblings(PageQuery& query) override {
    switch (query.id()) {
      case PQ_IP_TEXT:
        return query.Answer<PQ_IP_TEXT>(peer_.address());
      case PQ_FTP_USER:
        return query.Answer<PQ_FTP_USER>(peer_.user());
      case PQ_FTP_PASSWORD:
        return query.Answer<PQ_FTP_PASSWORD>(peer_.password());
      case PQ_FTP_PORT:
        return query.Answer<PQ_FTP_PORT>(peer_.port());
      case PQ_FTP_AVAILABLE:
        return query.Answer<PQ_FTP_AVAILABLE>(true);
      case PQ_DEVICE_CHECKED:
        // Checked device and repair are opposite answers drawn from one field, so the two cannot
        // contradict each other.
        return query.Answer<PQ_DEVICE_CHECKED>(!repair);
      case PQ_REPAIR_DEVICE:
        return query.Answer<PQ_REPAIR_DEVICE>(repair);
      case PQ_FIRMWARE_VERSION:
        return query.Answer<PQ_FIRMWARE_VERSION>(firmware);
      case PQ_FAILED_COUNT:
        // Unless a test sets a count, this query is left unanswered, just like one the page does
        // not know.
        return failedCount ? query.Answer<PQ_FAILED_COUNT>(*failedCount) : 0;
      default:
        return 0;
    }
  }
  bool repair = false;
  std::string firmware = "4.30";
  std::optional<int> failedCount;

 private:
  // Only a reference: the peer has to exist before the page is made and to stay until the sheet is
  // gone.
  const tessera::testkit::FtpPeer& peer_;
};

class ConfigWindow : public tessera::testkit::QtFixture {
 protected:
  // GoogleTest calls this before the first test of each suite built on this class, so the network
  // is set up before any test's peer takes its address.
  static void SetUpTestSuite() { SetUpQtInPrivateNetwork(); }
  void SetUp() override {
    // The page makes its temporary tree under this folder, so the variable has to be set before
    // the sheet is shown.
    setenv("TMPDIR", temp.path().c_str(), 1);
    config_package::WritePackage(package, "4.15");
    config_package::WriteDevice(device, config_package::kDeviceConfig);
    theApp.exeDir = package.path();
    // ftp_timeouts() hands out the shared settings themselves, so they are copied before being
    // overwritten, and TearDown puts the copy back.
    savedTimeouts_ = ftp_timeouts();
    ftp_timeouts() = FtpTimeouts{5000, 10, 10};
  }
  void TearDown() override {
    // The sheet goes first because closing it still does work: the tree is removed and, after
    // failed runs, the configuration is saved. That has to happen before the timeouts, TMPDIR and
    // the application's flags are put back.
    sheet.reset();
    ftp_timeouts() = savedTimeouts_;
    unsetenv("TMPDIR");
    theApp.bExpert = false;
    theApp.bMailtrapEnabled = theApp.bMailtrapActivate = false;
  }
  // Call this before MakeSheet, which dereferences peer. The peer serves the device folder itself,
  // so files changed later in a test show up in the next download.
  void Serve(std::vector<std::string> faults = {}) {
    peer = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{kHost, device.path(), std::move(faults)});
  }
  // The answering page, the configuration page and a page for the flash page; the
  // configuration page is shown.
  void MakeSheet(bool repair = false) {
    // The sheet holds three pages, known to the tests by template: 129 answers, 131 is the
    // configuration page and 132 stands for the flash page. The pointers kept in answering and
    // config are not to be used once the sheet is reset.
    sheet = std::make_unique<CWizardSheet>(fakes.peers());
    answering = new AnsweringPage(*peer);
    // Set before the sheet is shown, as the configuration page asks for it on being entered.
    answering->repair = repair;
    config = new CConfigPage;
    sheet->AddPage(answering);
    sheet->AddPage(config);
    sheet->AddPage(new tessera::testkit::StandInPage(132, 112));
    tessera::testkit::ShowWindow(*sheet);
    // The configuration page is reached by Next from the first page, as a user reaches it, so it
    // is set up with the answering page behind it.
    sheet->SetActivePage(0);
    sheet->PressNext();
  }
  template <class Widget>
  Widget* Control(int id) const {
    // The cast gives null when the control with this id is of another class.
    return qobject_cast<Widget*>(config->Control(id));
  }
  // With no active page this gives 0, which matches none of the templates, so a check fails
  // instead of crashing.
  int ActiveTemplate() const { return sheet->GetActivePage() ? sheet->GetActivePage()->TemplateId() : 0; }
  template <PageQueryId Id>
  std::optional<PageQueryValueOf<Id>> Ask() const {
    PageQueryValueOf<Id> value{};
    // No answer becomes nullopt, which equals no value. A check such as Ask<PQ_KEEP_CONFIG>() ==
    // false therefore proves both that a page answered and what it said.
    if (!sheet->Blackboard().Ask<Id>(value)) return std::nullopt;
    return value;
  }

  tessera::testkit::TempDir temp;  // the user's temporary folder
  tessera::testkit::TempDir package;
  tessera::testkit::TempDir device;
  std::unique_ptr<tessera::testkit::FtpPeer> peer;
  FakePeers fakes;
  std::unique_ptr<CWizardSheet> sheet;
  AnsweringPage* answering = nullptr;
  CConfigPage* config = nullptr;

 private:
  FtpTimeouts savedTimeouts_;
};

// One device type and what the page should make of it: row is the line selected in the type list,
// comboEnabled whether the user may change it, message whether one box came up on entry, and link
// whether control 1050 shows.
struct TypeCase {
  const char* label;
  const char* deviceType;
  bool expert;
  int row;
  bool comboEnabled;
  bool message;
  bool link;
};

class TypeOnTheWindow : public ConfigWindow, public testing::WithParamInterface<TypeCase> {};

TEST_P(TypeOnTheWindow, ShowsTheDevicesType) {
  const TypeCase& c = GetParam();
  theApp.bExpert = c.expert;
  // Written before the sheet is shown, since the page reads the device's type from this file on
  // the way in.
  device.write("flash/voltkeep.cfg",
               std::string("DeviceType=") + c.deviceType + "\r\nUpsModel=Volta 3000\r\n");
  Serve();
  MakeSheet();
  ASSERT_EQ(ActiveTemplate(), 131);
  auto* types = Control<QComboBox>(1014);
  ASSERT_EQ(types->count(), 2);
  EXPECT_EQ(types->currentIndex(), c.row);
  EXPECT_EQ(types->isEnabled(), c.comboEnabled);
  EXPECT_EQ(fakes.boxes.texts.size(), c.message ? 1u : 0u);
  // The description has to follow the selected row, also when row 0 is only the fallback for a
  // type the package does not list.
  EXPECT_EQ(Control<QLabel>(1015)->text().toStdString(),
            c.row == 0 ? "The second model" : "With battery monitoring");
  EXPECT_TRUE(Control<QCheckBox>(1016)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(1016)->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>(1017)->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>(1018)->isHidden());
  // isVisible() is true only if the parents are shown too, so the expected value is tied to
  // kPaintWindows. isHidden(), used above, reports the widget's own state and needs no such
  // condition.
  EXPECT_EQ(config->Control(1050)->isVisible(), tessera::testkit::kPaintWindows && c.link);
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  // Only the first 20 characters are compared, so the rest of the tooltip may be reworded freely.
  EXPECT_EQ(config->ToolTipOf(1016).toStdString().substr(0, 20), "Check this box if yo");
  SaveScreenshot(*sheet, std::string("config_page_") + c.label);
}

// Type 16 is found at row 1 and its list is locked unless expert mode opens it. Type 7 is found at
// row 0 and brings the link. Type 99 is not in the package, so the page says so, falls back to row
// 0 and lets the user choose even without expert mode.
INSTANTIATE_TEST_SUITE_P(Types, TypeOnTheWindow,
                         testing::Values(TypeCase{"type_found", "16", false, 1, false, false, false},
                                         TypeCase{"type_found_expert", "16", true, 1, true, false, false},
                                         TypeCase{"type_found_with_info", "7", false, 0, false, false, true},
                                         TypeCase{"type_missing", "99", false, 0, true, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigWindow, MailTrapBoxWhenThePackageAsksForIt) {
  // Writes the package of SetUp again with the extra setting; this has to come before MakeSheet,
  // when the page decides whether to show the box.
  config_package::WritePackage(package, "4.15", "EnableMailtrap=1\r\n");
  Serve();
  MakeSheet();
  EXPECT_FALSE(Control<QCheckBox>(1018)->isHidden());
  EXPECT_TRUE(Control<QCheckBox>(1018)->isChecked());  // MailTrap_Enabled=1 on the device
  SaveScreenshot(*sheet, "config_page_mail_traps");
  // The device's own setting ticked the box, so clearing it shows that the user's choice, not the
  // device's, is what Next hands on.
  Control<QCheckBox>(1018)->setChecked(false);
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 132);
  EXPECT_FALSE(theApp.bMailtrapActivate);
}

TEST_F(ConfigWindow, RepairShowsThePlaceholderAndBackGoesToTheStart) {
  Serve();
  MakeSheet(true);
  auto* types = Control<QComboBox>(1014);
  // The package's two types plus the placeholder line make three. The placeholder takes row 0 and
  // moves the types down by one, so row 1 below is the first real type.
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->itemText(0).toStdString(), "--- Choose your model from this list ---");
  EXPECT_EQ(types->currentIndex(), 0);
  EXPECT_FALSE(Control<QCheckBox>(1016)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(1016)->isEnabled());
  // Next stays off while the placeholder is selected, because no adapter type has been chosen yet.
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK});
  SaveScreenshot(*sheet, "config_page_repair");
  types->setCurrentIndex(1);
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  EXPECT_EQ(Ask<PQ_ADAPTER_TYPE>().value_or(nullptr)->displayName, "AX 320");
  sheet->PressBack();
  EXPECT_EQ(ActiveTemplate(), 129);
  sheet->PressNext();
  // Entering the page a second time must not add the placeholder again, which would make four
  // rows.
  EXPECT_EQ(Control<QComboBox>(1014)->count(), 3);  // the placeholder once
}

TEST_F(ConfigWindow, KeptConfigurationGoesOnToTheFlashPage) {
  Serve();
  MakeSheet();
  // The tree exists as soon as the page is entered. Its path is noted here to be compared with the
  // one made after coming back.
  const std::string tree = Ask<PQ_TEMP_DIR>().value_or("");
  ASSERT_FALSE(tree.empty());
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 132);
  EXPECT_TRUE(fakes.boxes.texts.empty());
  EXPECT_TRUE(fakes.dialogs.warnings.empty());
  // These questions are asked while the flash page is active: the configuration page has to go on
  // answering after it has been left.
  EXPECT_EQ(Ask<PQ_KEEP_CONFIG>(), true);
  EXPECT_EQ(Ask<PQ_USE_FTP_COPY>(), false);
  EXPECT_EQ(Ask<PQ_EXE_DIR>(), package.path());
  // The device's file was fetched into the tree before Next let the user through.
  EXPECT_TRUE(fs::exists(tree + "/snmp.cfg"));
  // Back again: a new tree, the old one gone.
  sheet->PressBack();
  EXPECT_EQ(ActiveTemplate(), 131);
  const std::string renewed = Ask<PQ_TEMP_DIR>().value_or("");
  EXPECT_NE(renewed, tree);
  EXPECT_FALSE(fs::exists(tree));
  // The tree goes with the wizard.
  sheet.reset();
  EXPECT_FALSE(fs::exists(renewed));
}

TEST_F(ConfigWindow, FetchThatBreaksOffIsNamedAndTheRunStaysOrDropsTheConfiguration) {
  // The fault makes the peer break off the download of snmp.cfg. Entering the page still works,
  // and the failure shows up only when Next fetches the files.
  Serve({"cut-download=snmp.cfg:1000"});
  MakeSheet();
  ASSERT_TRUE(Control<QCheckBox>(1016)->isChecked());
  // Cancel on the failure message keeps the page and leaves the box ticked, so the user can try
  // again.
  fakes.boxes.answers = {platform::BoxAnswer::Cancel};
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 131);
  ASSERT_EQ(fakes.boxes.texts.size(), 1u);
  EXPECT_NE(fakes.boxes.texts[0].find("/flash/snmp.cfg failed"), std::string::npos) << fakes.boxes.texts[0];
  EXPECT_TRUE(Control<QCheckBox>(1016)->isChecked());
  SaveScreenshot(*sheet, "config_page_fetch_failed");

  fakes.dialogs.warnAnswer = false;  // the offer to save the files is declined
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 132);
  // The fake keeps the texts of the whole test: one from the first press and one from this. Going
  // on without the files means the configuration is no longer kept, so the box loses its tick as
  // well.
  EXPECT_EQ(fakes.boxes.texts.size(), 2u);
  EXPECT_EQ(fakes.dialogs.warnings.size(), 1u);
  EXPECT_EQ(Ask<PQ_KEEP_CONFIG>(), false);
  EXPECT_FALSE(Control<QCheckBox>(1016)->isChecked());
}

TEST_F(ConfigWindow, KeepBoxIsTickedAgainOnceTheConfigurationCanBeRead) {
  // Kept so that exactly the same file can be put back later in the test.
  const std::string voltkeep = device.read("flash/voltkeep.cfg");
  fs::remove(device.file("flash/voltkeep.cfg"));  // the device does not hand it out ...
  Serve();
  MakeSheet();
  ASSERT_EQ(ActiveTemplate(), 131);
  EXPECT_FALSE(Control<QCheckBox>(1016)->isChecked());
  // The one message comes from entering the page, when the configuration could not be read.
  EXPECT_EQ(fakes.boxes.texts.size(), 1u);
  device.write("flash/voltkeep.cfg", voltkeep);  // ... until it does again
  // Going back and forth enters the page anew, which is when it reads the device again. The page
  // had cleared the box itself, so it may tick it again now.
  sheet->PressBack();
  sheet->PressNext();
  EXPECT_TRUE(Control<QCheckBox>(1016)->isChecked());
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 132);
  EXPECT_EQ(Ask<PQ_KEEP_CONFIG>(), true);
  // The user's own clearing stands.
  sheet->PressBack();
  // This has to count as the user's own act: click() emits clicked(), which setChecked() does not.
  // Entering the page again then finds a readable configuration, as it did above, but must leave
  // the box cleared.
  Control<QCheckBox>(1016)->click();
  sheet->PressBack();
  sheet->PressNext();
  EXPECT_FALSE(Control<QCheckBox>(1016)->isChecked());
  EXPECT_EQ(Ask<PQ_KEEP_CONFIG>(), false);
}

// Both ways into the page are covered, as a repair has no checked device and begins with no type
// chosen.
struct NoTreeCase {
  const char* label;
  bool repair;
};

class NoTemporaryFolder : public ConfigWindow, public testing::WithParamInterface<NoTreeCase> {};

// A run never starts without its temporary folder: Next names it and why it could not be made,
// and the page stays until it can be made.
TEST_P(NoTemporaryFolder, KeepsThePage) {
  Serve();
  const std::string full = full_temp_base::Make(temp);
  // Replaces the folder set in SetUp, before the sheet is shown, so the first attempt to make a
  // tree already fails.
  setenv("TMPDIR", full.c_str(), 1);
  MakeSheet(GetParam().repair);
  ASSERT_EQ(ActiveTemplate(), 131);
  // In a repair Next is off until a type is chosen; without this the press below would prove
  // nothing about the folder.
  if (GetParam().repair) Control<QComboBox>(1014)->setCurrentIndex(1);
  EXPECT_EQ(Ask<PQ_TEMP_DIR>(), "");
  // Drops what was shown on entering the page, so the comparison below sees only what Next says.
  fakes.boxes.texts.clear();
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 131);
  EXPECT_EQ(fakes.boxes.texts,
            std::vector<std::string>{"The temporary folder " + full +
                                     "/flash00001 could not be created: File name too long"});
  SaveScreenshot(*sheet, std::string("config_page_no_temporary_folder_") + GetParam().label);
  // With a usable folder again, pressing Next is enough: the tree is made then, without leaving
  // the page and coming back.
  setenv("TMPDIR", temp.path().c_str(), 1);
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 132);
  EXPECT_TRUE(fs::is_directory(Ask<PQ_TEMP_DIR>().value_or("")));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoTemporaryFolder,
                         testing::Values(NoTreeCase{"checked_device", false}, NoTreeCase{"repair", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A package whose adapter types cannot be flashed says why and offers no road: Next stays off.
TEST_F(ConfigWindow, PackageWithoutUsableTypesSaysWhyAndLeavesNextOff) {
  package.write("firmhand.ini",
                "[AdapterTypes]\r\nadap00=7|ax320|AX 320|\r\n[ax320]\r\nfiles=fw\\gone\r\n"
                "hecfile=hec.bin|hec.bin\r\n");
  Serve();
  MakeSheet();
  ASSERT_EQ(ActiveTemplate(), 131);
  // The whole text is compared: it has to name the ini file, the entry adap00 with its display
  // name, and the reason. The folder written as fw\gone in the ini is reported with a forward
  // slash.
  EXPECT_EQ(
      fakes.boxes.texts,
      std::vector<std::string>{package.file("firmhand.ini") +
                               " offers no adapter type that can be flashed:\nadap00 (AX 320): the folder " +
                               package.file("fw/gone") + " named by files is missing."});
  // The one entry is unusable, so the list stays empty. With nothing to select, Back is the only
  // button left.
  EXPECT_EQ(Control<QComboBox>(1014)->count(), 0);
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK});
  SaveScreenshot(*sheet, "config_page_no_usable_type");
}

TEST_F(ConfigWindow, KeptConfigurationOutlivesTheWizardAfterTwoFailedRuns) {
  Serve();
  MakeSheet();
  // Set after the sheet is up, so it can matter only if the count is asked for while the sheet
  // closes.
  answering->failedCount = 2;
  // Closing the wizard is the step under test: with two failed runs reported, the device's
  // voltkeep.cfg has to be left in the package folder, outside the temporary tree that goes with
  // the wizard.
  sheet.reset();
  EXPECT_EQ(package.read("voltkeep.cfg"), config_package::kDeviceConfig);
}

}  // namespace
