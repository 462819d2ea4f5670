// The configuration page's work without its window: the activation against the FTP test peer
// (type, e-mail traps, the run's tree), Next's steps over a package with a real model database
// (fetch, negative list, merge, conversion, CELLORA question, DHCP notice, the offer to save
// the old files), with the dialogs answered by the test.
#include "wizard/config_page_rules.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config_package.h"
#include "ftp_device.h"
#include "full_temp_base.h"
#include "support/paths.h"
#include "tests/testkit/desktop_fakes.h"
#include "wizard/convert_config.h"
#include "wizard/firmhand_app.h"
#include "wizard/sheet_rules.h"

namespace {

namespace fs = std::filesystem;
using platform::BoxAnswer;

const std::string kTypeNotFound =
    "Adapter type not found in configuration file!\nSelect right type from drop down menu or contact the "
    "NORVANE "
    "support at support@norvane.de.";
// This is the opening of a longer text. The tests compare it with StartsWith, because
// ConfigSaveText goes on after it, with a blank line and "If you confirm" where the ini gives no
// text of its own.
const std::string kNotTransferred =
    "The old configuration can't be transferred. A default configuration will be used.";
const std::string kCelloraQuestion = "CELLORA Events/Alarms can not be transferred from this version!";
const std::string kDhcpNotice = "Notice:\nWith this new firmware your device may use now DHCP";

// rfind with position 0 can match at the very start alone, so this is a prefix test that does not
// search the rest of the text. An empty start matches any text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Opened in binary so that CR LF reaches the comparisons unchanged. A file that cannot be opened
// reads as an empty string, so a test that looks for a line in it fails at the search and not
// here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the user: each call is recorded first and then answered from a queue the test has filled.
// With its queue empty, Warn confirms and ChooseFolder cancels, so a test scripts just the answers
// that differ from these.
struct ScriptedConfigDialogs : ConfigPageDialogs {
  BoxAnswer Show(const std::string& text, platform::BoxButtons buttons, platform::BoxIcon icon) override {
    // The icon is recorded here and the text in boxes, in the same order. A test that clears
    // boxes.texts halfway leaves icons as it is, and then has to look at icons.back().
    icons.push_back(icon);
    return boxes.Show(text, buttons, icon);
  }
  bool Warn(const std::string& text, bool showCancel) override {
    warnings.push_back(text);
    withCancel.push_back(showCancel);
    // Confirming a save offer leads to the folder chooser, and a cancelled chooser brings the
    // warning back. A test that reaches the offer therefore scripts either a false here or a
    // folder in folderAnswers; the two defaults together would keep the loop going.
    if (warnAnswers.empty()) return true;
    const bool answer = warnAnswers.front();
    warnAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    folderTitles.push_back(title);
    // A used-up queue acts like a scripted nullopt: the user closed the chooser without a folder.
    if (folderAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }
  void PlayWave(int resourceId) override { waves.push_back(resourceId); }
  // Reports success without doing anything. The count is what matters: one call for the DevID 16
  // adapter, none for the other type.
  bool RescueCelloraLogs() override {
    ++rescues;
    return true;
  }

  ScriptedBoxes boxes;
  std::vector<platform::BoxIcon> icons;
  std::deque<bool> warnAnswers;
  // One entry for each time the chooser opens; nullopt is a cancelled chooser, a string the folder
  // picked.
  std::deque<std::optional<std::string>> folderAnswers;
  std::vector<std::string> warnings;
  // Runs parallel to warnings: entry n tells whether warning n had a Cancel button.
  std::vector<bool> withCancel;
  std::vector<std::string> folderTitles;
  std::vector<int> waves;
  int rescues = 0;
};

// Joins the package folder, the device's FTP tree and the scripted dialogs around one page core. A
// test first changes the files it cares about, then calls serve() and Page(), and then drives the
// page with queries from Checked(). Files of the package that Init reads have to be changed before
// Page().
class ConfigPageRules : public FtpDeviceTest {
 protected:
  void SetUp() override {
    FtpDeviceTest::SetUp();
    // The page makes its run folders below TMPDIR. With a folder of the test's own there,
    // numbering starts at flash00001 and a test can compare full paths.
    setenv("TMPDIR", temp.path().c_str(), 1);
    config_package::WritePackage(dir, "4.15");
    config_package::WriteDevice(device, config_package::kDeviceConfig);
  }
  void TearDown() override {
    // The core goes first, while the folders and the environment it worked with are still in
    // place.
    core.reset();
    unsetenv("TMPDIR");
    // theApp and the environment belong to the process, not to the test. Left set, expert mode or
    // a mail trap flag would change the outcome of whichever test runs next.
    theApp.bExpert = false;
    theApp.bMailtrapEnabled = theApp.bMailtrapActivate = false;
    FtpDeviceTest::TearDown();
  }
  // The page as OnInitDialog leaves it, over the package.
  ConfigPageCore& Page() {
    // Builds a new core on every call, so a reference from an earlier call dangles after the next
    // one. Tests call this once and keep the reference.
    core = std::make_unique<ConfigPageCore>(dialogs);
    core->Init(dir.path());
    return *core;
  }
  // What the connection and information pages answer for a device checked with a working
  // FTP login.
  ConfigQuery Checked(const std::string& firmware = "4.30") const {
    // The default firmware 4.30 lies above the limits that matter here: 4.23 for the CELLORA
    // question and 4.25 for the DHCP notice. A test that wants either passes a lower version, and
    // the others see no extra dialogs.
    ConfigQuery query;
    query.ipText = host();
    query.ftpUser = user();
    query.ftpPassword = password();
    query.ftpPort = port();
    // This has three states: true for a login that worked, false for one that failed, and unset
    // for one without a result. FtpCopyNeedsTheFtpLogin shows that the page treats unset and false
    // differently.
    query.ftpAvailable = true;
    query.deviceChecked = true;
    query.repairDevice = false;
    query.firmwareVersion = firmware;
    return query;
  }
  // Asks the page the way another page of the sheet would. nullopt means that the page did not
  // answer, which differs from an answer that is empty or false: comparing Answer<PQ_TEMP_DIR>()
  // with "" passes only if the page answered and has no folder.
  template <PageQueryId Id>
  std::optional<PageQueryValueOf<Id>> Answer() const {
    // Value-initialised, so an answer that leaves the value alone comes back as null, false or
    // empty and not as an indeterminate value. The query writes its answer into this variable.
    PageQueryValueOf<Id> value{};
    PageQuery query = PageQuery::For<Id>(value);
    if (!core->OnQuerySiblings(query)) return std::nullopt;
    return value;
  }
  int SelectType(int devId) {
    for (std::size_t row = 0; row < core->items.size(); ++row)
      if (core->items[row].entry && core->items[row].entry->DevID == devId) {
        core->OnSelchangeType(static_cast<int>(row));
        return static_cast<int>(row);
      }
    return -1;
  }
  const std::vector<std::string>& Boxes() const { return dialogs.boxes.texts; }

  tessera::testkit::TempDir temp;  // the user's temporary folder
  // The core works on this very object, so it must outlive the core. Members are destroyed in
  // reverse order, which is why it is declared before core.
  ScriptedConfigDialogs dialogs;
  std::unique_ptr<ConfigPageCore> core;
};

TEST_F(ConfigPageRules, InitListsTheTypesAndTicksTheKeepBox) {
  // Written over the fixture's package before Page(), because the e-mail trap box is shown here on
  // account of this setting.
  config_package::WritePackage(dir, "4.15", "EnableMailtrap=1\r\n");
  ConfigPageCore& page = Page();
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].text, "AX 320");
  EXPECT_EQ(page.currentRow, 0);
  // Compared by address: the selection points at the list's own element, not at a copy.
  EXPECT_EQ(page.selectedType, &page.typeList[0]);
  EXPECT_EQ(page.descriptionText, "The second model");
  EXPECT_TRUE(page.linkShown);
  EXPECT_EQ(page.bKeepConfig, 1);
  EXPECT_TRUE(page.mailTrapsShown);
  EXPECT_TRUE(theApp.bMailtrapEnabled);
  EXPECT_EQ(page.buttons, unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  EXPECT_EQ(Answer<PQ_EXE_DIR>(), dir.path());
  EXPECT_EQ(Answer<PQ_KEEP_CONFIG>(), true);
  // Answered, but empty: Init makes no run folder, the first activation does.
  EXPECT_EQ(Answer<PQ_TEMP_DIR>(), "");
}

// A missing file and an empty one are separate cases, hence the optional: nullopt removes the
// file, while "" writes one of zero length, and the two get different messages.
struct BrokenIniCase {
  const char* label;
  std::optional<std::string> ini;  // none: no firmhand.ini at all
  const char* message;             // {} stands for the file's path
};

class BrokenIni : public ConfigPageRules, public testing::WithParamInterface<BrokenIniCase> {};

// A package that offers no type says why, once, and leaves Next off on every activation.
TEST_P(BrokenIni, OffersNoTypeAndSaysWhy) {
  const BrokenIniCase& c = GetParam();
  // SetUp has already written a good firmhand.ini, which has to go before the case's own content,
  // or none, takes its place.
  fs::remove(dir.file("firmhand.ini"));
  if (c.ini) dir.write("firmhand.ini", *c.ini);
  // The device is reachable and its configuration readable, so that Next stays off for want of a
  // type and for no other reason.
  serve();
  ConfigPageCore& page = Page();
  EXPECT_TRUE(page.items.empty());
  EXPECT_EQ(page.selectedType, nullptr);
  std::string message = c.message;
  // Each message of this suite must contain {}: without it find gives npos, and replace throws
  // std::out_of_range.
  message.replace(message.find("{}"), 2, dir.file("firmhand.ini"));
  EXPECT_EQ(Boxes(), std::vector<std::string>{message});
  for (int activation = 0; activation < 2; ++activation) {
    page.OnSetActive(Checked());
    EXPECT_EQ(page.buttons, unsigned{PSWIZB_BACK});
  }
  // Still the one box from Init: neither activation repeats it.
  EXPECT_EQ(Boxes().size(), 1u) << Boxes().back();
}

// In the binary case the literal is split after \x7f because the E that follows is itself a hex
// digit and would be read into the escape. The length 18 is passed because the bytes contain NULs,
// at which the string would otherwise end. In no_section the entry gets two complaints, files and
// hecfile: the check does not stop at the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenIni,
    testing::Values(
        BrokenIniCase{"missing", std::nullopt,
                      "{} cannot be read (No such file or directory), so no adapter type can be offered."},
        BrokenIniCase{"empty", "",
                      "{} names no adapter type: its [AdapterTypes] section has no entry adap00."},
        BrokenIniCase{"binary",
                      std::string("\x7f"
                                  "ELF\x02\x01\x01\0\0\0\xff\xfe[\x01]\x03=\x04",
                                  18),
                      "{} names no adapter type: its [AdapterTypes] section has no entry adap00."},
        BrokenIniCase{"no_adapter_types", "[Settings]\r\nUDPWait=10\r\n[ax320]\r\nfiles=fw\\fw1\r\n",
                      "{} names no adapter type: its [AdapterTypes] section has no entry adap00."},
        BrokenIniCase{
            "no_section", "[AdapterTypes]\r\nadap00=7|ax320|AX 320|\r\n",
            "{} offers no adapter type that can be flashed:\nadap00 (AX 320): [ax320] names no firmware "
            "folder in \"files\".\nadap00 (AX 320): [ax320] names no hecfile."}),
    [](const auto& info) { return std::string(info.param.label); });

struct LeftOutCase {
  const char* label;
  const char* cellora;  // the CELLORA type's section
  const char* why;      // {} stands for the package folder
};

class DeviceTypeLeftOut : public ConfigPageRules, public testing::WithParamInterface<LeftOutCase> {};

// The device's type is in the file but cannot be flashed: the page names the entry and what
// of it is wrong, once, instead of saying the type is not in the file, and never offers it.
TEST_P(DeviceTypeLeftOut, IsNamedOnceAndNotOffered) {
  const LeftOutCase& c = GetParam();
  // adap00 stays complete so that the page has a type to offer and Init has no reason for a
  // message. The fault under test is confined to adap01.
  dir.write(
      "firmhand.ini",
      "[AdapterTypes]\r\nadap00=7|ax320|AX 320|The second model\r\nadap01=16|cellora|CELLORA adapter|\r\n"
      "[ax320]\r\nfiles=fw\\fw1\r\nhecfile=hec.bin|hec.bin\r\n" +
          std::string(c.cellora));
  // The device reports 16, the DevID of the broken entry, which is what makes the entry matter at
  // activation.
  device.write("flash/voltkeep.cfg", "DeviceType=16\r\nUpsModel=Volta 3000\r\n");
  serve();
  ConfigPageCore& page = Page();
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_TRUE(Boxes().empty());  // a type is offered: the rest waits until it matters
  page.OnSetActive(Checked());
  // The second activation is there to prove that the message is not repeated.
  page.OnSetActive(Checked());
  std::string why = c.why;
  // Two of the reasons name a path below the package folder through {}, others name just the
  // section, so the placeholder is optional here, unlike in BrokenIni.
  if (const std::size_t at = why.find("{}"); at != std::string::npos) why.replace(at, 2, dir.path());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The device's adapter type cannot be flashed with " +
                                              dir.file("firmhand.ini") + ":\n" + why});
  EXPECT_FALSE(page.bTypeFound);
  // The selection stays on the first type, and bTypeFound tells that this is a fallback and not
  // the device's own type.
  EXPECT_EQ(page.selectedType, &page.typeList[0]);
  // The reason goes to the log as well, ending in a line feed, so it can be found after the box is
  // closed.
  EXPECT_NE(log().find(why + "\n"), std::string::npos);
}

// The ini writes folders with backslashes and the messages show them with slashes: fw\gone becomes
// fw/gone below the package folder. A section that is not there is reported like one without
// entries, with one line for files and one for hecfile.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTypeLeftOut,
    testing::Values(
        LeftOutCase{"folder_missing", "[cellora]\r\nfiles=fw\\gone\r\nhecfile=hec.bin|hec.bin\r\n",
                    "adap01 (CELLORA adapter): the folder {}/fw/gone named by files is missing."},
        LeftOutCase{"shared_folder_missing",
                    "[cellora]\r\nfiles=fw\\fw1\r\nsharedfiles=fw\\gone\r\nhecfile=hec.bin|hec.bin\r\n",
                    "adap01 (CELLORA adapter): the folder {}/fw/gone named by sharedfiles is missing."},
        // The image is built from "files": shared folders alone give none.
        LeftOutCase{"shared_folders_only", "[cellora]\r\nsharedfiles=fw\\fw1\r\nhecfile=hec.bin|hec.bin\r\n",
                    "adap01 (CELLORA adapter): [cellora] names no firmware folder in \"files\"."},
        LeftOutCase{"hecfile_missing", "[cellora]\r\nfiles=fw\\fw1\r\nhecfile=gone.bin|hec.bin\r\n",
                    "adap01 (CELLORA adapter): the file {}/gone.bin named by hecfile is missing."},
        LeftOutCase{"no_hecfile", "[cellora]\r\nfiles=fw\\fw1\r\n",
                    "adap01 (CELLORA adapter): [cellora] names no hecfile."},
        LeftOutCase{"no_section", "",
                    "adap01 (CELLORA adapter): [cellora] names no firmware folder in \"files\".\n"
                    "adap01 (CELLORA adapter): [cellora] names no hecfile."}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- activation ------------------------------------------------------------------------

struct DeviceTypeCase {
  const char* label;
  const char* deviceType;
  bool expert;
  // Row 0 is DevID 7 and row 1 is DevID 16, in the order of the ini's adapNN entries. Row 0 is
  // also where the page stays when the device's type is not in the list.
  int row;  // selected afterwards
  // The combo is locked in one situation: the type was found and expert mode is off. An expert may
  // override a found type, and a type that was not found has to be chosen by hand.
  bool comboEnabled;
  bool message;
};

class DeviceTypeOnActivation : public ConfigPageRules, public testing::WithParamInterface<DeviceTypeCase> {};

TEST_P(DeviceTypeOnActivation, SelectsTheDevicesTypeOrSaysItIsMissing) {
  const DeviceTypeCase& c = GetParam();
  theApp.bExpert = c.expert;
  // Replaces the fixture's file, whose DeviceType is 7, before the server starts.
  device.write("flash/voltkeep.cfg",
               std::string("DeviceType=") + c.deviceType + "\r\nUpsModel=Volta 3000\r\n");
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  EXPECT_EQ(page.currentRow, c.row);
  EXPECT_EQ(page.selectedType, page.items[static_cast<std::size_t>(c.row)].entry);
  EXPECT_EQ(page.typeComboEnabled, c.comboEnabled);
  // Row 1 can stand for "found" because 16 is the one device type in these cases that the package
  // knows.
  EXPECT_EQ(page.bTypeFound, c.row == 1);
  // The UPS model is read from the configuration even when the adapter type is unknown.
  EXPECT_EQ(page.upsModel, "Volta 3000");
  EXPECT_EQ(Boxes(), c.message ? std::vector<std::string>{kTypeNotFound} : std::vector<std::string>{});
  // An unknown type does not stop the configuration from being kept, since the file itself was
  // read whole.
  EXPECT_EQ(page.bKeepConfig, 1);
}

// An empty DeviceType is treated like the unknown 99: row 0, combo open, message shown. In expert
// mode the message is left out, and the combo is open in either case.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceTypeOnActivation,
                         testing::Values(DeviceTypeCase{"found", "16", false, 1, false, false},
                                         DeviceTypeCase{"found_expert", "16", true, 1, true, false},
                                         DeviceTypeCase{"missing", "99", false, 0, true, true},
                                         DeviceTypeCase{"missing_expert", "99", true, 0, true, false},
                                         DeviceTypeCase{"empty", "", false, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct MailTrapCase {
  const char* label;
  const char* value;
  int ticked;
};

class MailTrapOnActivation : public ConfigPageRules, public testing::WithParamInterface<MailTrapCase> {};

// The value is compared as text. As a number 01 would equal 1, and a parser that stops at the
// blank would read "1 x" as 1; both must leave the box clear.
TEST_P(MailTrapOnActivation, OnlyExactlyOneTicksTheBox) {
  device.write("flash/voltkeep.cfg",
               std::string("DeviceType=7\r\nMailTrap_Enabled=") + GetParam().value + "\r\n");
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  EXPECT_EQ(page.bMailTraps, GetParam().ticked);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailTrapOnActivation,
                         testing::Values(MailTrapCase{"one", "1", 1}, MailTrapCase{"zero_one", "01", 0},
                                         MailTrapCase{"one_blank", "1 x", 0}, MailTrapCase{"zero", "0", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// Each activation for a checked device fetches into a new folder and deletes the previous one:
// flash00001 gives way to flash00002. A path taken from TempDir() is therefore stale after the
// next activation, which is why the test copies it.
TEST_F(ConfigPageRules, SecondActivationRenewsTheTree) {
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  const std::string first = page.TempDir();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(temp.path()));
  EXPECT_EQ(file_name_of(first), "flash00001");
  EXPECT_TRUE(fs::exists(join_path(first, "voltkeep.cfg")));
  page.OnSetActive(Checked());
  EXPECT_EQ(file_name_of(page.TempDir()), "flash00002");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(join_path(page.TempDir(), "voltkeep.cfg")));
  EXPECT_EQ(Answer<PQ_TEMP_DIR>(), page.TempDir());
  // A device the connection page has not checked leaves the tree as it is.
  ConfigQuery unchecked = Checked();
  // Without a check there is nothing to fetch anew, so the folder and its contents must survive
  // this activation.
  unchecked.deviceChecked = false;
  const std::string second = page.TempDir();
  page.OnSetActive(unchecked);
  EXPECT_EQ(page.TempDir(), second);
  // Deletes the folder and forgets its name too, so that other pages asking for PQ_TEMP_DIR get an
  // empty answer and not the path of a deleted folder.
  page.RemoveTempDir(Checked());
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(Answer<PQ_TEMP_DIR>(), "");
}

struct NoTreeCase {
  const char* label;
  bool repair;
  bool resolved;  // the connection page resolved the address (PQ_DEVICE_CHECKED)
};

class NoTemporaryFolder : public ConfigPageRules, public testing::WithParamInterface<NoTreeCase> {};

// A run never starts without its temporary folder: Next names the folder and why it could not
// be made, and stays until it can be.
TEST_P(NoTemporaryFolder, KeepsNextOnThePage) {
  serve();
  // The base is so long that adding /flash00001 goes over the system's limit for names. Creation
  // then fails for every user, root included, which a folder without write permission would not
  // ensure.
  const std::string full = full_temp_base::Make(temp);
  setenv("TMPDIR", full.c_str(), 1);
  ConfigPageCore& page = Page();
  ConfigQuery query = Checked();
  query.repairDevice = GetParam().repair;
  query.ftpAvailable = !GetParam().repair;
  query.deviceChecked = GetParam().resolved;
  page.OnSetActive(query);
  // In repair mode the activation has put the placeholder in row 0, so row 1 is the AX 320.
  // Without a selected type Next would return 0 before it ever came to the folder.
  if (GetParam().repair) page.OnSelchangeType(1);
  EXPECT_EQ(page.bKeepConfig, 0);
  EXPECT_EQ(Answer<PQ_TEMP_DIR>(), "");
  const std::string message =
      "The temporary folder " + full + "/flash00001 could not be created: File name too long";
  // Drops what the activation said, so that the comparison below sees the boxes of Next alone.
  // icons is not cleared, hence back().
  dialogs.boxes.texts.clear();
  EXPECT_EQ(page.OnWizardNext(query), kStayOnPage);
  EXPECT_EQ(Boxes(), std::vector<std::string>{message});
  EXPECT_EQ(dialogs.icons.back(), platform::BoxIcon::Exclamation);
  EXPECT_EQ(Answer<PQ_TEMP_DIR>(), "");

  setenv("TMPDIR", temp.path().c_str(), 1);  // the folder can be made again
  // The same page object succeeds now: Next tries the folder again on each press and does not
  // remember the earlier failure.
  EXPECT_EQ(page.OnWizardNext(query), 0);
  EXPECT_EQ(fs::path(page.TempDir()).parent_path(), fs::path(temp.path()));
  EXPECT_TRUE(fs::is_directory(page.TempDir()));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoTemporaryFolder,
                         testing::Values(NoTreeCase{"checked_device", false, true},
                                         NoTreeCase{"repair", true, true},
                                         NoTreeCase{"repair_unresolved", true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigPageRules, TemporaryFolderThatCannotBeMadeIsNamedOnActivation) {
  serve();
  const std::string full = full_temp_base::Make(temp);
  setenv("TMPDIR", full.c_str(), 1);
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  // Exactly one box: the failed folder is named, and no second message follows about a
  // configuration that could not be read.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The temporary folder " + full +
                                              "/flash00001 could not be created: File name too long"});
  // With no folder to fetch into there is no configuration to keep.
  EXPECT_EQ(page.bKeepConfig, 0);
}

struct FallbackCase {
  const char* label;
  std::vector<std::string> faults;
  // What the connection page reports about its own login test. The page words its message by this:
  // a failed login is named as such, while after a good login the unread file is named.
  bool ftpAvailable;
  const char* message;
};

class DefaultsOnActivation : public ConfigPageRules, public testing::WithParamInterface<FallbackCase> {};

// Covers the ways in which voltkeep.cfg cannot be had at activation. In all of them the page says
// why, clears the keep box and stays on the first type, without adding that the adapter type was
// not found.
TEST_P(DefaultsOnActivation, AreShownAndClearTheKeepBox) {
  const FallbackCase& c = GetParam();
  serve(c.faults);
  ConfigPageCore& page = Page();
  ConfigQuery query = Checked();
  query.ftpAvailable = c.ftpAvailable;
  page.OnSetActive(query);
  EXPECT_EQ(page.bKeepConfig, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
  EXPECT_EQ(dialogs.icons, std::vector<platform::BoxIcon>{platform::BoxIcon::Exclamation});
  EXPECT_EQ(page.currentRow, 0);
  // Copying by FTP depends on the login and not on the download: a refused voltkeep.cfg leaves the
  // choice open, a failed login closes it.
  EXPECT_EQ(page.ftpCopyEnabled, c.ftpAvailable);
  // Once the box is cleared, a later activation has nothing more to say.
  page.OnSetActive(query);
  EXPECT_EQ(Boxes().size(), 1u);
}

// A transfer that breaks off gets the same message as a refused one: part of a voltkeep.cfg counts
// as not read, even though some bytes arrived.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultsOnActivation,
    testing::Values(
        FallbackCase{"login_refused",
                     {"refuse-login"},
                     false,
                     "The FTP login to the device failed, so its configuration cannot be read.\n\nThe new "
                     "firmware's default configuration will be used."},
        FallbackCase{"voltkeep_refused",
                     {"refuse-download=voltkeep.cfg"},
                     true,
                     "The device's configuration could not be read: /flash/voltkeep.cfg failed.\n\nThe new "
                     "firmware's default configuration will be used."},
        FallbackCase{"voltkeep_breaks_off",
                     {"cut-download=voltkeep.cfg:10"},
                     true,
                     "The device's configuration could not be read: /flash/voltkeep.cfg failed.\n\nThe new "
                     "firmware's default configuration will be used."}),
    [](const auto& info) { return std::string(info.param.label); });

struct RecoveryCase {
  const char* label;
  std::vector<std::string> faults;  // of the server at the first activation
  // In this case the server has no fault at all; the first query carries a wrong password and a
  // failed login instead.
  bool loginRefused;                // the connection page's login test failed the first time
};

class KeepBoxAfterRecovery : public ConfigPageRules, public testing::WithParamInterface<RecoveryCase> {};

// The box the page cleared for a configuration it could not read is ticked again once the
// cause is mended (Back and the right password, or the server answers again) and the
// configuration is read whole, and that configuration is the one kept.
TEST_P(KeepBoxAfterRecovery, IsTickedAgainWhenTheConfigurationIsReadWhole) {
  serve(GetParam().faults);
  ConfigPageCore& page = Page();
  ConfigQuery first = Checked();
  if (GetParam().loginRefused) {
    first.ftpPassword = "not-the-password";
    first.ftpAvailable = false;
  }
  page.OnSetActive(first);
  ASSERT_EQ(page.bKeepConfig, 0);
  // Starts the server again, this time without faults, for the activation that is meant to
  // succeed.
  serve();
  // A new query built after the restart, so that it carries the current port and the right
  // password.
  page.OnSetActive(Checked());
  EXPECT_EQ(page.bKeepConfig, 1);
  EXPECT_EQ(Answer<PQ_KEEP_CONFIG>(), true);
  EXPECT_EQ(Boxes().size(), 1u);  // only the first activation's
  EXPECT_EQ(page.OnWizardNext(Checked()), 0);
  EXPECT_EQ(page.bKeepConfig, 1);
  // The model comes from the device, as the package's default has UpsModel empty. Finding it
  // proves that the device's file was kept.
  EXPECT_NE(ReadFile(join_path(page.TempDir(), "voltkeep.cfg")).find("UpsModel=Volta 3000\r\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepBoxAfterRecovery,
    testing::Values(RecoveryCase{"voltkeep_refused_then_served", {"refuse-download=voltkeep.cfg"}, false},
                    RecoveryCase{"wrong_password_then_right", {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The page ticks the box again only if it cleared the box itself. A click, reported through
// OnKeepClicked, makes the state the user's choice, which a later successful read must not
// overturn.
TEST_F(ConfigPageRules, KeepBoxTheUserClearedStaysCleared) {
  serve({"refuse-download=voltkeep.cfg"});
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  ASSERT_EQ(page.bKeepConfig, 0);
  page.bKeepConfig = 1;  // ticked by hand ...
  // Setting bKeepConfig alone does not count as a click; the handler has to follow each change, as
  // it would in the window.
  page.OnKeepClicked();
  page.bKeepConfig = 0;  // ... and cleared again
  page.OnKeepClicked();
  serve();
  page.OnSetActive(Checked());
  EXPECT_EQ(page.bKeepConfig, 0);
  page.bKeepConfig = 1;  // ticked by hand once more: the user's choice again
  page.OnKeepClicked();
  page.OnSetActive(Checked());
  EXPECT_EQ(page.bKeepConfig, 1);
}

struct RepairCase {
  const char* label;
  bool resolved;  // the connection page resolved the address (PQ_DEVICE_CHECKED)
};

class RepairDefaults : public ConfigPageRules, public testing::WithParamInterface<RepairCase> {};

// Repair tries no FTP login, so none can have failed: the page says once that the new
// firmware's defaults are used.
TEST_P(RepairDefaults, AreNamedWithoutALogin) {
  serve();
  ConfigPageCore& page = Page();
  ConfigQuery query = Checked();
  query.repairDevice = true;
  // False here as well, although no login was tried. The page has to look at repair mode first, or
  // it would wrongly report a failed login.
  query.ftpAvailable = false;
  query.deviceChecked = GetParam().resolved;
  page.OnSetActive(query);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Repair mode does not read the device's configuration.\n\nThe new "
                                     "firmware's default configuration will be used."});
  // Information and not Exclamation: nothing went wrong, repair mode simply works this way.
  EXPECT_EQ(dialogs.icons, std::vector<platform::BoxIcon>{platform::BoxIcon::Information});
  EXPECT_EQ(page.bKeepConfig, 0);
  page.OnSetActive(query);
  EXPECT_EQ(Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairDefaults,
                         testing::Values(RepairCase{"address_resolved", true},
                                         RepairCase{"no_address", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Two reasons for the page to distrust the device's type: repair mode, and exactly two failed
// runs.
struct ForgetCase {
  const char* label;
  bool repair;
  int failedCount;
};

class ForgottenType : public ConfigPageRules, public testing::WithParamInterface<ForgetCase> {};

TEST_P(ForgottenType, GetsThePlaceholderOnceAndBackGoesToTheConnectionPage) {
  serve();
  ConfigPageCore& page = Page();
  ConfigQuery query = Checked();
  query.repairDevice = GetParam().repair;
  query.failedCount = GetParam().failedCount;
  query.deviceChecked = !GetParam().repair;  // repair comes without a check
  // Three activations must not stack placeholders: the list stays at three rows, one placeholder
  // and the two types.
  for (int activation = 0; activation < 3; ++activation) {
    page.OnSetActive(query);
    ASSERT_EQ(page.items.size(), 3u);
    EXPECT_EQ(page.items[0].text, "--- Choose your model from this list ---");
    EXPECT_EQ(page.items[0].entry, nullptr);
    EXPECT_EQ(page.currentRow, 0);
    EXPECT_EQ(page.selectedType, nullptr);
    EXPECT_EQ(page.bKeepConfig, 0);
    EXPECT_FALSE(page.keepEnabled);
    EXPECT_TRUE(page.typeComboEnabled);
    // Next stays off until a real type is chosen, because the placeholder row has no entry behind
    // it.
    EXPECT_EQ(page.buttons, unsigned{PSWIZB_BACK});
  }
  // By the wizard's convention 0 goes to the previous page, and another value names the page to
  // jump to. OneOrThreeFailedRunsKeepTheType has the ordinary 0.
  EXPECT_EQ(page.OnWizardBack(query), 129);
  // Preset to a real type so that an overwritten value would show. With nothing selected the page
  // answers but leaves the value alone, so a caller has to initialise its variable, as Answer()
  // does.
  PageQueryValueOf<PQ_ADAPTER_TYPE> type = &page.typeList[1];
  PageQuery ask = PageQuery::For<PQ_ADAPTER_TYPE>(type);
  EXPECT_EQ(page.OnQuerySiblings(ask), 1);  // answered, though nothing is selected
  EXPECT_EQ(type, &page.typeList[1]);
  // With the placeholder in row 0 each type sits one row lower than in typeList: row 2 is
  // typeList[1].
  page.OnSelchangeType(2);
  EXPECT_EQ(page.buttons, unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  EXPECT_EQ(Answer<PQ_ADAPTER_TYPE>(), &page.typeList[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgottenType,
                         testing::Values(ForgetCase{"repair", true, 0},
                                         ForgetCase{"two_failed_runs", false, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

// The type is forgotten at exactly two failed runs, not from two on: with one or three the list
// keeps its two rows and Back goes to the previous page.
TEST_F(ConfigPageRules, OneOrThreeFailedRunsKeepTheType) {
  serve();
  ConfigPageCore& page = Page();
  for (int failed : {1, 3}) {
    ConfigQuery query = Checked();
    query.failedCount = failed;
    page.OnSetActive(query);
    EXPECT_EQ(page.items.size(), 2u);
    EXPECT_TRUE(page.keepEnabled);
    EXPECT_EQ(page.OnWizardBack(query), 0);
  }
}

TEST_F(ConfigPageRules, FtpCopyNeedsTheFtpLogin) {
  serve();
  ConfigPageCore& page = Page();
  // Ticked in advance, to see which login results leave the tick alone.
  page.bUseFtpCopy = 1;
  ConfigQuery query = Checked();
  page.OnSetActive(query);
  EXPECT_TRUE(page.ftpCopyEnabled);
  EXPECT_EQ(Answer<PQ_USE_FTP_COPY>(), true);
  // With no result for the login the box is disabled but keeps its tick, so the choice is still
  // there if a login works later. A failed login, further down, clears the tick too.
  query.ftpAvailable.reset();
  page.OnSetActive(query);
  EXPECT_FALSE(page.ftpCopyEnabled);
  EXPECT_EQ(page.bUseFtpCopy, 1);
  query.ftpAvailable = false;
  page.OnSetActive(query);
  EXPECT_EQ(page.bUseFtpCopy, 0);
}

// ---- Next --------------------------------------------------------------------------------

TEST_F(ConfigPageRules, KeptConfigurationIsMergedAndHandedOn) {
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked("4.30"));
  EXPECT_EQ(page.OnWizardNext(Checked("4.30")), 0);
  EXPECT_EQ(page.bKeepConfig, 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(dialogs.warnings.empty());
  const std::string tree = page.TempDir();
  // The order is fixed: voltkeep.cfg first, then the files in the order of the ini's configfiles
  // entry, all of them with their path in the run's folder.
  EXPECT_EQ(page.configFiles,
            (std::vector<std::string>{join_path(tree, "voltkeep.cfg"), join_path(tree, "snmp.cfg"),
                                      join_path(tree, "events.cfg")}));
  // The device's content; the package's own events.cfg says events=default.
  EXPECT_EQ(ReadFile(join_path(tree, "events.cfg")), "events=device\r\n");
  // The merge takes values from both sides. UpsModel is empty in the defaults and filled on the
  // device, so the device's value stays; NewKey is unknown to the device, so it comes from the
  // defaults.
  const std::string config = ReadFile(join_path(tree, "voltkeep.cfg"));
  EXPECT_NE(config.find("UpsModel=Volta 3000\r\n"), std::string::npos) << config;
  EXPECT_NE(config.find("NewKey=from defaults\r\n"), std::string::npos) << config;
  // copy_default_config put the type's defaults into its firmware folder.
  EXPECT_EQ(dir.read("fw/fw1/voltkeep.cfg"), "UpsModel=\r\nNewKey=from defaults\r\n");
  EXPECT_EQ(Answer<PQ_KEEP_CONFIG>(), true);
  EXPECT_EQ(Answer<PQ_ADAPTER_TYPE>(), &page.typeList[0]);
}

TEST_F(ConfigPageRules, MailTrapBoxIsHandedToTheMerge) {
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  EXPECT_EQ(page.bMailTraps, 1);
  // The device has MailTrap_Enabled=1, which ticked the box; clearing it is the user's change that
  // Next has to pass on.
  page.bMailTraps = 0;
  page.bKeepConfig = 0;
  // Starts at the opposite of the expected value, so that the false below shows that Next wrote
  // it. The keep box is off, so the flag is handed over for a default configuration too.
  theApp.bMailtrapActivate = true;
  EXPECT_EQ(page.OnWizardNext(Checked()), 0);
  EXPECT_FALSE(theApp.bMailtrapActivate);
}

struct FetchCase {
  const char* label;
  std::vector<std::string> faults;
  const char* failed;
};

class FetchThatFails : public ConfigPageRules, public testing::WithParamInterface<FetchCase> {};

// A kept configuration takes the place of the firmware's own files of the same names: a file
// that did not arrive is named, and the run either stays or goes on with the defaults.
TEST_P(FetchThatFails, IsNamedAndNeverFlashedAsKept) {
  // The fault hits a file other than voltkeep.cfg. The activation reads just that one, so it
  // succeeds and leaves the keep box ticked; the failure comes up in Next, which fetches the rest.
  serve(GetParam().faults);
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  ASSERT_EQ(page.bKeepConfig, 1);
  const std::string question =
      std::string("The device's configuration could not be fetched completely: ") + GetParam().failed +
      " failed.\n\nWith OK the new firmware's default configuration will be used; with "
      "Cancel you stay on this page.";
  dialogs.boxes.answers = {BoxAnswer::Cancel};
  EXPECT_EQ(page.OnWizardNext(Checked()), kStayOnPage);
  EXPECT_EQ(Boxes(), std::vector<std::string>{question});
  // Cancel changes nothing: the box stays ticked, and pressing Next again repeats the fetch and
  // the question.
  EXPECT_EQ(page.bKeepConfig, 1);
  EXPECT_TRUE(dialogs.warnings.empty());

  // No box answer is scripted for the second press, and the question then counts as confirmed with
  // OK, which drops the device's configuration.
  dialogs.boxes.texts.clear();
  dialogs.warnAnswers = {false};  // the offer to save the files that did arrive is declined
  EXPECT_EQ(page.OnWizardNext(Checked()), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{question});
  EXPECT_EQ(page.bKeepConfig, 0);
  EXPECT_EQ(Answer<PQ_KEEP_CONFIG>(), false);
  ASSERT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_TRUE(StartsWith(dialogs.warnings[0], kNotTransferred)) << dialogs.warnings[0];
}

// A file cut short and a file refused are handled alike. The message names the path on the device,
// not the one in the run's folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchThatFails,
    testing::Values(FetchCase{"breaks_off", {"cut-download=snmp.cfg:1000"}, "/flash/snmp.cfg"},
                    FetchCase{"refused", {"refuse-download=events.cfg"}, "/flash/events.cfg"}),
    [](const auto& info) { return std::string(info.param.label); });

// The package folder that does not take the type's default configuration cannot carry the
// device's over: that is said before the configuration is dropped.
TEST_F(ConfigPageRules, PackageFolderThatCannotBeWrittenIsNamedBeforeTheConfigurationIsDropped) {
  fs::create_directories(dir.file("fw/fw1/voltkeep.cfg"));  // no file can be written there, even by root
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  // The activation does not write to the package folder, so the obstacle goes unnoticed until Next
  // copies the type's defaults there.
  ASSERT_EQ(page.bKeepConfig, 1);
  dialogs.warnAnswers = {false};
  EXPECT_EQ(page.OnWizardNext(Checked()), 0);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"The package folder " + dir.path() + " cannot be written (" +
                                     dir.file("fw/fw1/voltkeep.cfg") +
                                     ": Is a directory).\n\nThe device's configuration cannot be kept."});
  ASSERT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_TRUE(StartsWith(dialogs.warnings[0], kNotTransferred)) << dialogs.warnings[0];
  EXPECT_EQ(page.bKeepConfig, 0);
  EXPECT_EQ(Answer<PQ_KEEP_CONFIG>(), false);
}

// The same fault as in FetchThatFails, but with the keep box cleared. Nothing from the device
// would be flashed, so an incomplete fetch neither asks nor holds up the run.
TEST_F(ConfigPageRules, FetchThatFailsWithoutKeepingAsksNothing) {
  serve({"cut-download=snmp.cfg:1000"});
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  page.bKeepConfig = 0;
  EXPECT_EQ(page.OnWizardNext(Checked()), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(ConfigPageRules, ModelOnTheNegativeListStaysOnThePage) {
  // An entry gives a model id and a firmware version. The message shows this entry's 4.10, not the
  // 4.30 of the device or the 4.15 of the package.
  dir.write("fw/negative.ini", "[models]\r\nmodel01=1a;4.10;\r\n");
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  EXPECT_EQ(page.OnWizardNext(Checked()), kStayOnPage);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Found firmware version 4.10:\n\nNo update possible for this UPS "
                                     "model! Please contact support."});
  EXPECT_EQ(dialogs.icons, std::vector<platform::BoxIcon>{platform::BoxIcon::Stop});
  // The page stays and the keep box is left as it was, as the update was refused and not the
  // configuration.
  EXPECT_EQ(page.bKeepConfig, 1);
}

struct CelloraCase {
  const char* label;
  const char* firmware;
  bool asked;
  BoxAnswer answer;
  int result;
};

class CelloraQuestion : public ConfigPageRules, public testing::WithParamInterface<CelloraCase> {};

// The rescue runs once in every case, also when the question is cancelled or not asked. The
// question itself depends on the device's firmware being older than 4.23.
TEST_P(CelloraQuestion, ComesAfterTheRescueBelowFourTwentyThree) {
  const CelloraCase& c = GetParam();
  device.write("flash/voltkeep.cfg", "DeviceType=16\r\nUpsModel=Volta 3000\r\n");
  device.write("flash/cellora.ini", "[System]\r\nPollDelay=5\r\n");
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked(c.firmware));
  // An ASSERT, because the rest makes sense only for this adapter; with the other type there would
  // be neither rescue nor question.
  ASSERT_EQ(page.selectedType->DevID, 16);
  dialogs.boxes.answers = {c.answer};
  EXPECT_EQ(page.OnWizardNext(Checked(c.firmware)), c.result);
  EXPECT_EQ(dialogs.rescues, 1);
  EXPECT_EQ(Boxes().size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_TRUE(StartsWith(Boxes()[0], kCelloraQuestion)) << Boxes()[0];
  }
  // Neither answer clears the keep box: OK goes on with the kept configuration, Cancel stays on
  // the page.
  EXPECT_EQ(page.bKeepConfig, 1);
}

// 4.22 and 4.23 sit on either side of the limit. 5.00 guards the comparison: its minor part 00 is
// below 23, so a check that ignored the major version would ask here.
INSTANTIATE_TEST_SUITE_P(Cases, CelloraQuestion,
                         testing::Values(CelloraCase{"at_4_22", "4.22", true, BoxAnswer::Ok, 0},
                                         CelloraCase{"at_4_22_cancelled", "4.22", true, BoxAnswer::Cancel,
                                                     kStayOnPage},
                                         CelloraCase{"at_4_23", "4.23", false, BoxAnswer::Ok, 0},
                                         CelloraCase{"at_5_00", "5.00", false, BoxAnswer::Ok, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigPageRules, OtherTypesHaveNoRescue) {
  serve();
  ConfigPageCore& page = Page();
  // 4.22 is a version at which the CELLORA adapter gets its question, so the silence here is due
  // to the type alone.
  page.OnSetActive(Checked("4.22"));
  EXPECT_EQ(page.OnWizardNext(Checked("4.22")), 0);
  EXPECT_EQ(dialogs.rescues, 0);
  EXPECT_TRUE(Boxes().empty());
}

struct DipCase {
  const char* label;
  std::optional<std::string> firmware;
  // An entry in the ini's [default] section. 0 suppresses the warning; 1 gives the same result as
  // no entry.
  const char* showdipwarn;  // nullptr: no entry
  bool shown;
};

class DipWarning : public ConfigPageRules, public testing::WithParamInterface<DipCase> {};

TEST_P(DipWarning, OnlyUpToFourTwentyFive) {
  const DipCase& c = GetParam();
  if (c.showdipwarn)
    dir.write("firmhand.ini",
              dir.read("firmhand.ini") + "[default]\r\nshowdipwarn=" + c.showdipwarn + "\r\n");
  // Only the version is filled in, so the result cannot depend on the login or on a check of the
  // device. ShowsDipWarning needs no page either, just the package folder and the type's section
  // name.
  ConfigQuery query;
  query.firmwareVersion = c.firmware;
  EXPECT_EQ(ShowsDipWarning(dir.path(), "ax320", query), c.shown);
}

// The range has two ends, both included: 4.00 and 4.25 warn, 3.99 and 4.26 do not. An unknown
// version does not warn.
INSTANTIATE_TEST_SUITE_P(
    Cases, DipWarning,
    testing::Values(DipCase{"at_4_25", "4.25", nullptr, true}, DipCase{"at_4_00", "4.00", nullptr, true},
                    DipCase{"at_4_26", "4.26", nullptr, false}, DipCase{"at_3_99", "3.99", nullptr, false},
                    DipCase{"unknown", std::nullopt, nullptr, false},
                    DipCase{"switched_off", "4.25", "0", false}, DipCase{"switched_on", "4.25", "1", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigPageRules, DhcpNoticeFollowsTheMergeWithOkOnly) {
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked("4.25"));
  EXPECT_EQ(page.OnWizardNext(Checked("4.25")), 0);
  ASSERT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_TRUE(StartsWith(dialogs.warnings[0], kDhcpNotice));
  // A notice and not a question: without a Cancel button the user cannot stop the run here.
  EXPECT_EQ(dialogs.withCancel, std::vector<bool>{false});
}

TEST_F(ConfigPageRules, NextWithoutTypeDoesNothing) {
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked("4.25"));
  // -1 is the combo box's value for no selection, and it leaves the page without a type.
  page.OnSelchangeType(-1);
  EXPECT_EQ(page.OnWizardNext(Checked("4.25")), 0);
  // At 4.25 the DHCP notice would have come, as the test above shows, so its absence tells that
  // Next left before that step.
  EXPECT_TRUE(dialogs.warnings.empty());
  // The activation fetched voltkeep.cfg alone. A missing snmp.cfg proves that Next did not start
  // its fetch.
  EXPECT_FALSE(fs::exists(join_path(page.TempDir(), "snmp.cfg")));
}

// ---- the offer to save the old files ---------------------------------------------------

TEST_F(ConfigPageRules, FourthCancelledFolderChooserPlaysTheSoundOnce) {
  device.write("flash/voltkeep.cfg", "DeviceType=7\r\nUpsModel=Volta 9000\r\n");  // not in the new database
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  tessera::testkit::TempDir saved;
  // Five cancelled choosers and then a folder. The sound belongs to the fourth cancel; the fifth
  // is there to show that it does not play again.
  dialogs.folderAnswers = {std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, saved.path()};
  EXPECT_EQ(page.OnWizardNext(Checked()), 0);
  EXPECT_EQ(page.bKeepConfig, 0);
  EXPECT_EQ(dialogs.waves, std::vector<int>{139});
  // The warning comes back before every chooser, so six choosers make six warnings.
  ASSERT_EQ(dialogs.warnings.size(), 6u);
  for (const std::string& warning : dialogs.warnings) EXPECT_TRUE(StartsWith(warning, kNotTransferred));
  EXPECT_EQ(dialogs.folderTitles,
            std::vector<std::string>(6, "Select a folder to store configuration files:"));
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"3 files (voltkeep.cfg, snmp.cfg, events.cfg) successfully copied to <" +
                                     saved.path() + ">."});
  // The saved files are the device's, not the defaults that are used in their place.
  EXPECT_EQ(saved.read("events.cfg"), "events=device\r\n");
}

TEST_F(ConfigPageRules, SupportTextOfTheIniIsOffered) {
  // The doubled backslash puts the two characters \n into the ini. ConfigSaveText turns them into
  // a CR LF line break.
  config_package::WritePackage(dir, "4.15", "Support3=Call us.\\nSoon.\r\n");
  EXPECT_EQ(ConfigSaveText(dir.path(), 171), "Call us.\r\nSoon.");
  // The entry is there but empty, and the text expected is the built-in one.
  dir.write("firmhand.ini", "[Settings]\r\nSupport3=\r\n");
  EXPECT_TRUE(StartsWith(ConfigSaveText(dir.path(), 190), kNotTransferred + "\n\nIf you confirm"));
}

struct CopyCase {
  const char* label;
  // The files that are created. One that is left out is still in the list to copy, and so becomes
  // the failure to report.
  std::vector<std::string> present;  // of a.cfg and b.cfg
  const char* text;
  platform::BoxIcon icon;
};

class CopyOfConfigFiles : public ConfigPageRules, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyOfConfigFiles, ReportsWhatWasCopied) {
  // Each file holds its own name as content, which is enough, as the report speaks of names and
  // counts.
  for (const std::string& name : GetParam().present) tree.write(name, name);
  tessera::testkit::TempDir folder;
  // Sources are passed with their full path, while the report lists bare file names.
  const CopyReport report = CopyConfigFiles({tree.file("a.cfg"), tree.file("b.cfg")}, folder.path());
  std::string text = GetParam().text;
  text.replace(text.find("{}"), 2, folder.path());
  EXPECT_EQ(report.text, text);
  EXPECT_EQ(report.icon, GetParam().icon);
}

// Copied and failed files are counted separately, and one failure is enough to turn the icon from
// Information to Exclamation. The wording does not change with the number, hence "1 files".
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyOfConfigFiles,
    testing::Values(CopyCase{"all",
                             {"a.cfg", "b.cfg"},
                             "2 files (a.cfg, b.cfg) successfully copied to <{}>.",
                             platform::BoxIcon::Information},
                    CopyCase{"none",
                             {},
                             "Failed to copy 2 files (a.cfg, b.cfg) to <{}>!",
                             platform::BoxIcon::Exclamation},
                    CopyCase{"some",
                             {"b.cfg"},
                             "1 files (b.cfg) successfully copied to <{}>\n\nFailed to copy 1 files (a.cfg)!",
                             platform::BoxIcon::Exclamation}),
    [](const auto& info) { return std::string(info.param.label); });

// After the second failed run voltkeep.cfg is copied to the package folder before the run's folder
// is deleted, so the device's settings are not lost with it. After one failed run the folder goes
// without a copy.
TEST_F(ConfigPageRules, KeptConfigurationOutlivesTheTreeAfterTwoFailedRuns) {
  serve();
  ConfigPageCore& page = Page();
  page.OnSetActive(Checked());
  const std::string tree = page.TempDir();
  ConfigQuery query = Checked();
  query.failedCount = 1;
  page.RemoveTempDir(query);
  EXPECT_FALSE(fs::exists(dir.file("voltkeep.cfg")));
  // RemoveTempDir has deleted the first folder, so another activation has to fetch a new one for
  // the second part.
  page.OnSetActive(Checked());
  const std::string second = page.TempDir();
  query.failedCount = 2;
  page.RemoveTempDir(query);
  // Byte for byte the device's file: Next was not pressed, so no defaults have been merged into
  // it.
  EXPECT_EQ(dir.read("voltkeep.cfg"), config_package::kDeviceConfig);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_FALSE(fs::exists(second));
}

// ---- character set -----------------------------------------------------------------------

struct ConvertCase {
  const char* label;
  // Major version of the firmware on the device; 0 means that it is not known.
  int deviceMajor;
  int newMajor;
  std::string before;
  std::string after;
};

class CharacterSet : public ConfigPageRules, public testing::WithParamInterface<ConvertCase> {};

TEST_P(CharacterSet, FollowsTheFirmwaresMajorVersions) {
  tree.write("voltkeep.cfg", GetParam().before);
  // Takes the folder, not the file: ConvertConfig looks for voltkeep.cfg in it and rewrites it in
  // place.
  EXPECT_TRUE(ConvertConfig(tree.path(), GetParam().deviceMajor, GetParam().newMajor));
  EXPECT_EQ(tree.read("voltkeep.cfg"), GetParam().after);
}

// Major version 5 is where UTF-8 begins. Going up to it, \xe9 becomes \xc3\xa9 and a line
// encoding=UTF-8 is added; going from 5 to 4 undoes both. A file already marked utf8 is left
// alone, as a second conversion would garble the two bytes. An unknown version 0 is treated as
// older than 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterSet,
    testing::Values(
        ConvertCase{"to_utf8", 3, 5, "Name=Caf\xe9\r\n", "Name=Caf\xc3\xa9\r\nencoding=UTF-8\r\n"},
        ConvertCase{"to_latin1", 5, 4, "Name=Caf\xc3\xa9\r\nencoding=UTF-8\r\n", "Name=Caf\xe9\r\n"},
        ConvertCase{"unchanged", 4, 4, "Name=Caf\xe9\r\n", "Name=Caf\xe9\r\n"},
        ConvertCase{"already_utf8", 4, 5, "Name=Caf\xc3\xa9\r\nencoding=utf8\r\n",
                    "Name=Caf\xc3\xa9\r\nencoding=utf8\r\n"},
        ConvertCase{"unknown_device_version", 0, 5, "A=\xe9\r\n", "A=\xc3\xa9\r\nencoding=UTF-8\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigPageRules, ConversionOfABrokenFileFails) {
  tree.write("voltkeep.cfg", "Name=Caf\xe9\r\n");  // no UTF-8
  // Going from 5 to 4 the file is read as UTF-8. There \xe9 opens a three-byte sequence, but CR
  // follows, so the conversion fails.
  EXPECT_FALSE(ConvertConfig(tree.path(), 5, 4));
  EXPECT_FALSE(ConvertConfig(tree.file("gone"), 3, 5));
  // The whole log is compared, so the file with bad bytes adds no line of its own; only the one
  // that could not be opened is logged.
  EXPECT_EQ(log(), "ConvertConfig: can't open INI <" + tree.file("gone/voltkeep.cfg") + ">\n");
}

}  // namespace
