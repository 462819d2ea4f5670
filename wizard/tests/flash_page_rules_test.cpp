/*
 * Checks the decisions and texts of the flash page as plain function calls, with no device or
 * running job behind them. Version texts, run outcomes and small ini files in a temporary folder
 * go in; texts, colours, waits and next steps come out and are compared. The larger rules are
 * tables of cases walked by a loop that streams a label or the inputs into the expectation, so a
 * failure tells which row broke. The cases do not depend on each other, except in the settings
 * test, where one settings object is read into three times and carries its state from read to
 * read.
 */
#include "wizard/flash_page_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/temp_dir.h"
#include "wizard/firmhand_strings.h"
#include "wizard/sheet_rules.h"

namespace {

using tessera::testkit::TempDir;
using namespace firmhand;

// The two version texts may also be "N/A" or empty, which both count as not known.
struct BootLoaderCase {
  const char* newRom;
  const char* deviceRom;
  bool repair;
  bool needed;
};

// Equal texts are not enough to skip the boot loader: "N/A" against "N/A" still needs it, because
// two unknown versions prove nothing. "1.24" against "1.24" skips it, but repair writes it even
// then.
TEST(FlashPageRules, OnlyTwoKnownEqualBootLoaderVersionsSkipTheBootLoaderOutsideRepair) {
  const BootLoaderCase cases[] = {
      {"1.24", "1.24", false, false}, {"1.24", "1.24", true, true}, {"1.25", "1.24", false, true},
      {"N/A", "N/A", false, true},    {"", "", false, true},        {"N/A", "", false, true},
      {"", "N/A", false, true},       {"1.24", "N/A", false, true}, {"", "1.24", false, true},
  };
  for (const BootLoaderCase& c : cases)
    EXPECT_EQ(BootLoaderNeeded(c.newRom, c.deviceRom, c.repair), c.needed)
        << c.newRom << " / " << c.deviceRom << (c.repair ? " repair" : "");
}

// Both ends belong to the range: 3.60 and 3.71 are broken, 3.59 and 3.72 are not. A text that is
// no version, such as "N/A", counts as not broken.
TEST(FlashPageRules, FirmwareFrom360To371HasTheBrokenBootLoader) {
  const std::pair<const char*, bool> cases[] = {{"3.60", true},  {"3.71", true},  {"3.59", false},
                                                {"3.72", false}, {"4.60", false}, {"N/A", false}};
  for (const auto& [version, broken] : cases) EXPECT_EQ(IsBrokenBootRomVersion(version), broken) << version;
}

struct RetriesCase {
  const char* label;
  // A null pointer must be tested before it is used as text; the loop writes no file for it.
  const char* ini;  // null: no firmhand.ini
  int retries;
};

TEST(FlashPageRules, RetriesBelowOneBecomeThreeAndAMissingKeyKeepsTheValue) {
  const RetriesCase cases[] = {
      {"zero", "[Settings]\r\nRetries=0\r\n", 3},
      {"negative", "[Settings]\r\nRetries=-2\r\n", 3},
      {"seven", "[Settings]\r\nRetries=7\r\n", 7},
      {"missing key", "[Settings]\r\nSupport=x\r\n", 5},
      {"no file", nullptr, 5},
  };
  for (const RetriesCase& c : cases) {
    TempDir package;
    if (c.ini) package.write("firmhand.ini", c.ini);
    // A fresh object for each case, so the 5 expected without a key or without a file is the value
    // FlashSettings starts with. A count of 0 or -2 that is really in the file becomes 3 instead,
    // so the job always has at least one try.
    FlashSettings settings;
    ReadFlashSettings(package.path(), settings);
    EXPECT_EQ(settings.retries, c.retries) << c.label;
  }
}

// Warning holds a text and a colour split by a bar. The backslash and n written in the ini file
// are two characters there and come back as a carriage return and a line feed.
TEST(FlashPageRules, SettingsGiveTheWarningLineAndTheTextsOfTheMessages) {
  TempDir package;
  package.write("firmhand.ini",
                "[Settings]\r\nWarning=Mind the\\nstep|255,128,0\r\nUnplug=Pull the plug\\nnow\r\n"
                "Support=Call us\r\nSupport2=Call us again\r\n");
  FlashSettings settings;
  settings.retries = 9;  // a value read earlier stays without a key
  ReadFlashSettings(package.path(), settings);
  EXPECT_TRUE(settings.warningShown);
  EXPECT_EQ(settings.warningText, "Mind the\r\nstep");
  // The colour keeps red in its lowest byte: 255,128,0 gives FF for red, 80 above it for green and
  // 00 on top for blue, so 0x0080FF.
  EXPECT_EQ(settings.warnColor, 0x0080FFu);
  EXPECT_EQ(settings.repairText, "Pull the plug\r\nnow");
  EXPECT_EQ(settings.supportText, "Call us");
  EXPECT_EQ(settings.support2Text, "Call us again");
  EXPECT_EQ(settings.retries, 9);

  // Without the keys the built-in texts come back and the warning line is hidden.
  package.write("firmhand.ini", "[Settings]\r\n");
  // Reading into the same object proves that texts from the earlier read are replaced by the
  // built-in ones and do not linger.
  ReadFlashSettings(package.path(), settings);
  EXPECT_FALSE(settings.warningShown);
  EXPECT_EQ(settings.repairText, LoadString(IDS_REPAIR_PROMPT));
  EXPECT_EQ(settings.supportText, "An unexpected error occured! Please contact your support hotline.");
  // Without a Support2 key the second support text equals the first.
  EXPECT_EQ(settings.support2Text, settings.supportText);

  // Without the file the warning line keeps its state.
  settings.warningShown = true;
  ReadFlashSettings(package.file("elsewhere"), settings);
  EXPECT_TRUE(settings.warningShown);
}

TEST(FlashPageRules, TextsNameTheNextButton) {
  EXPECT_EQ(StartHint("Next"), "Click on \"Next\" to begin the update process.");
  // The retry hint starts with a space because it is appended straight to the error text; the
  // start hint stands alone and has none.
  EXPECT_EQ(RetryHint("Next"), " Click on \"Next\" to retry the update process.");
  EXPECT_EQ(VersionsLine("4.20", "4.30"), "Old version 4.20, new version 4.30.");
  EXPECT_EQ(KeepConfigText(true), "Yes");
  EXPECT_EQ(KeepConfigText(false), "No");
  EXPECT_EQ(KeepConfigText(std::nullopt), "?");
}

// colour goes into FlashStatusLine and shown is the colour expected back. They differ in one row:
// the general error passed in the normal colour still comes out in the error colour, so there the
// id decides and not the caller's colour.
struct StatusCase {
  int id;
  ColorRef colour;
  std::string text;
  ColorRef shown;
  std::string cause = {};
};

TEST(FlashPageRules, TheGeneralErrorGetsTheRetryHintASilentDeviceItsUpdateOtherTextsShowAsTheyAre) {
  const std::string hint = RetryHint("Next");
  const StatusCase cases[] = {
      {IDS_UPDATE_ERROR, STATUS_COLOR_ERROR,
       "An error occured while updating the device. Check the network connection of the device and try "
       "again. Click on \"Next\" to retry the update process.",
       STATUS_COLOR_ERROR},
      {IDS_UPDATE_ERROR, STATUS_COLOR_NORMAL, LoadString(IDS_UPDATE_ERROR) + hint, STATUS_COLOR_ERROR},
      {IDS_NO_ANSWER, STATUS_COLOR_ERROR, LoadString(IDS_NO_ANSWER), STATUS_COLOR_ERROR},
      {IDS_FLASHING_IN_PROGRESS, STATUS_COLOR_NORMAL, "Flashing device...", STATUS_COLOR_NORMAL},
      {IDS_CLOCK_NOT_SET, STATUS_COLOR_WARNING, "Failed to set CELLORA date/time!", STATUS_COLOR_WARNING},
      {kNoAnswerAfterRestartText, STATUS_COLOR_WARNING,
       "Device successfully updated!\nThe device did not answer after its restart. It may have a new "
       "address, for example one given by DHCP.",
       STATUS_COLOR_WARNING},
      // A cause the job named goes below its step's text.
      {IDS_CREATING_FILESYS_ERROR, STATUS_COLOR_ERROR,
       "Creating filesys.bin - ERROR!\nThe folder /p/fw is missing or holds no file.", STATUS_COLOR_ERROR,
       "The folder /p/fw is missing or holds no file."},
  };
  for (const StatusCase& c : cases) {
    // The hint is passed for all rows, yet only the rows with the general error expect it in their
    // text. A cause that is not empty follows the step's text after a line break.
    const StatusLine line = FlashStatusLine(c.id, c.colour, hint, c.cause);
    EXPECT_EQ(line.text, c.text) << c.id;
    EXPECT_EQ(line.colour, c.shown) << c.id;
  }
}

// An entry is text, colour and font height split by bars; Coldboot feeds the warning and Coldboot2
// the notice. An empty or absent field falls back by itself: section "partly" gives just a colour,
// so its warning keeps the built-in text and the height 12.
TEST(FlashPageRules, ColdbootDialogsTakeTheTypesEntryFieldByField) {
  TempDir package;
  package.write("firmhand.ini",
                "[cold]\r\nColdboot2=Switch it\\noff and on|0,128,0|16\r\n[partly]\r\nColdboot=|1,2,3|\r\n");
  // Section "cold" has no Coldboot key, so the warning is built wholly from the defaults although
  // the notice of the same section is customised.
  const ColdbootDialog warning = ColdbootDialogOf(COLDBOOT_WARNING, package.path(), "cold");
  EXPECT_EQ(warning.text, LoadString(IDS_COLDBOOT_WARNING));
  EXPECT_EQ(warning.colour, 0x0000C4u);
  EXPECT_EQ(warning.fontHeight, 12);
  EXPECT_TRUE(warning.showCancel);
  const ColdbootDialog notice = ColdbootDialogOf(COLDBOOT_NOTICE, package.path(), "cold");
  EXPECT_EQ(notice.text, "Switch it\r\noff and on");
  EXPECT_EQ(notice.colour, 0x008000u);
  EXPECT_EQ(notice.fontHeight, 16);
  EXPECT_FALSE(notice.showCancel);
  const ColdbootDialog partly = ColdbootDialogOf(COLDBOOT_WARNING, package.path(), "partly");
  EXPECT_EQ(partly.text, LoadString(IDS_COLDBOOT_WARNING));
  // 1,2,3 becomes 0x030201, three different bytes that would show a swap of red and blue.
  EXPECT_EQ(partly.colour, 0x030201u);
  EXPECT_EQ(partly.fontHeight, 12);
}

// The waittime of the type's section comes first, then 180 seconds for the device number 16, then
// 150 for the rest.
TEST(FlashPageRules, RebootWaitIs150Or180ForDevId16OrTheTypesWaittime) {
  TempDir package;
  package.write("firmhand.ini",
                "[slow]\r\nwaittime=240\r\n[odd]\r\nwaittime=soon\r\n[plain]\r\nfiles=fw\r\n");
  const AdapterTypeEntry plain{7, "AX 320", "", "plain", ""};
  const AdapterTypeEntry sixteen{16, "AX 16", "", "plain", ""};
  // Without a type entry the section is not consulted: "slow" has a waittime of 240, and the
  // answer is still 150.
  EXPECT_EQ(RebootWaitSeconds(nullptr, package.path(), "slow"), 150);
  EXPECT_EQ(RebootWaitSeconds(&plain, package.path(), "plain"), 150);
  EXPECT_EQ(RebootWaitSeconds(&sixteen, package.path(), "plain"), 180);
  EXPECT_EQ(RebootWaitSeconds(&sixteen, package.path(), "slow"), 240);
  EXPECT_EQ(RebootWaitSeconds(&plain, package.path(), "slow"), 240);
  // A waittime that is no number gives 0 and not the default of 150, since the key is present.
  EXPECT_EQ(RebootWaitSeconds(&plain, package.path(), "odd"), 0);
  EXPECT_EQ(RebootWaitSeconds(&sixteen, package.path(), ""), 180);  // no run yet
}

TEST(FlashPageRules, TheBarFillsItsShareOfTheWidth) {
  EXPECT_EQ(FilledWidth(0, 100, 200), 0);
  EXPECT_EQ(FilledWidth(100, 100, 200), 200);
  EXPECT_EQ(FilledWidth(50, 100, 200), 100);
  // The share is rounded down: 99 * 7 / 100 is 6.93, so 6 pixels. In the last case a range of 0
  // gives an empty bar and must not lead to a division by zero.
  EXPECT_EQ(FilledWidth(99, 100, 7), 6);
  EXPECT_EQ(FilledWidth(30, 0, 200), 0);
}

// failedBefore is the count carried over from earlier runs; after.failedRuns is the count to carry
// into the next one.
struct AfterRunCase {
  const char* label;
  FlashOutcome outcome;
  int failedBefore;
  bool expert;
  AfterRun after;
};

TEST(FlashPageRules, AfterARunTheCountDecidesWhereTheWizardGoes) {
  const int config = TemplateOf(WizardPage::Config).templateId;
  // The outcomes are filled by position: ok, user abort, clock not set, stopped and, as an
  // optional fifth, no answer after the restart. A new field in between would silently change what
  // these rows mean.
  const FlashOutcome ok{true, false, false, false};
  const FlashOutcome failed{};
  const FlashOutcome aborted{false, true, false, false};
  const FlashOutcome clockNotSet{true, false, true, false};
  const FlashOutcome stopped{false, false, false, true};
  const FlashOutcome silent{true, false, false, false, true};
  using S = SupportMessage;
  // Failures climb from 0 to 1 with repair switched on, from 1 to 2 with the first support message
  // and a move to the Config page, and from 2 back to 0 with the second message. A cancelled or
  // stopped run leaves the count as it was, and a success clears it. In expert mode the success
  // text appears only when the clock was set and the device answered.
  const AfterRunCase cases[] = {
      {"success", ok, 0, false, {0, false, 0, 0, S::None, 0}},
      {"success after a failure", ok, 1, false, {0, false, 0, 0, S::None, 0}},
      {"expert success", ok, 0, true, {0, false, IDS_UPDATE_SUCCESSFUL, 0x008000, S::None, kStayOnPage}},
      {"expert success, clock not set", clockNotSet, 0, true, {0, false, 0, 0, S::None, kStayOnPage}},
      {"success, silent after the restart", silent, 1, false, {0, false, 0, 0, S::None, 0}},
      {"expert success, silent after the restart", silent, 0, true, {0, false, 0, 0, S::None, kStayOnPage}},
      {"first failure", failed, 0, false, {1, true, 0, 0, S::None, kStayOnPage}},
      {"second failure", failed, 1, false, {2, false, 0, 0, S::First, config}},
      {"third failure", failed, 2, false, {0, false, 0, 0, S::Second, kStayOnPage}},
      {"cancelled", aborted, 0, false, {0, false, IDS_FLASH_CANCELLED, 0, S::None, kStayOnPage}},
      {"cancelled after a failure",
       aborted,
       1,
       false,
       {1, true, IDS_FLASH_CANCELLED, 0, S::None, kStayOnPage}},
      {"stopped", stopped, 1, false, {1, false, 0, 0, S::None, kStayOnPage}},
  };
  for (const AfterRunCase& c : cases) {
    // Comparing field by field makes a failure name the part of the decision that is wrong.
    const AfterRun after = DecideAfterRun(c.outcome, c.failedBefore, c.expert);
    EXPECT_EQ(after.failedRuns, c.after.failedRuns) << c.label;
    EXPECT_EQ(after.repair, c.after.repair) << c.label;
    EXPECT_EQ(after.statusId, c.after.statusId) << c.label;
    EXPECT_EQ(after.statusColour, c.after.statusColour) << c.label;
    EXPECT_EQ(after.support, c.after.support) << c.label;
    EXPECT_EQ(after.move, c.after.move) << c.label;
  }
}

struct EndRequestCase {
  EndRequest request;
  bool running;
  EndDecision decision;
};

// With no run going, both requests end the wizard at once. During a run Cancel is swallowed, while
// Close leads to the question whose answer StopsRun judges: Yes stops the run, No lets it go on.
TEST(FlashPageRules, DuringARunCancelAndEscapeDoNothingAndClosingAsksFirst) {
  const EndRequestCase cases[] = {
      {EndRequest::Cancel, false, EndDecision::End},
      {EndRequest::Close, false, EndDecision::End},
      {EndRequest::Cancel, true, EndDecision::Ignore},
      {EndRequest::Close, true, EndDecision::AskToStop},
  };
  for (const EndRequestCase& c : cases)
    EXPECT_EQ(DecideEndRequest(c.request, c.running), c.decision)
        << static_cast<int>(c.request) << " running " << c.running;
  EXPECT_EQ(StopRunQuestion(),
            "Stop the update and close Firmhand?\n\nThe device may be left half-updated and may not start "
            "until it is updated again.");
  EXPECT_TRUE(StopsRun(platform::BoxAnswer::Yes));
  EXPECT_FALSE(StopsRun(platform::BoxAnswer::No));
}

}  // namespace
