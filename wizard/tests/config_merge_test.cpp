#include "wizard/config_merge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app_log_test.h"
#include "support/debug_report.h"
#include "support/paths.h"
#include "wizard/firmhand_app.h"

namespace {

// A package folder (the test's own folder, which also takes flash.log) with one adapter type
// whose defaults lie in its second firmware folder, and a run's temporary tree.
class MergeFixture : public AppLogTest {
 protected:
  void SetUp() override {
    AppLogTest::SetUp();
    setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1);
    dir.write("firmhand.ini", "[t]\r\nfiles=fw\\old|fw\\new\r\nvoltkeepcfg=defaults\\t.cfg\r\n");
    theApp.bMailtrapEnabled = false;
    theApp.bMailtrapActivate = false;
  }
  void TearDown() override {
    theApp.bMailtrapEnabled = false;
    theApp.bMailtrapActivate = false;
    AppLogTest::TearDown();
  }
  std::string treeFile(const std::string& name) const { return join_path(tree.path(), name); }

  tessera::testkit::TempDir tree;
};

std::string crlf(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y", std::localtime(&now));
  return text;
}

// ---- default keys ----------------------------------------------------------------------

struct KeysCase {
  const char* name;
  const char* old;       // voltkeep.cfg of the device (LF is written as CR LF)
  const char* defaults;  // the new firmware's default configuration
  bool full;
  bool mailEnabled;
  bool mailBox;
  const char* expected;  // "{today}" stands for today's date
  bool result;
};

const KeysCase kKeysCases[] = {
    {"MissingKeyTakesDefaultAndEmptyValueBecomesBlank", "A=1\nB=2\n", "A=9\nC=\nD=\t four \n", true, false,
     false, "A=1\nB=2\nC= \nD=four\n", true},
    {"LinesWithoutEqualsAreSkipped", "A=1\n", "; comment\n[section]\nE=5\n", true, false, false, "A=1\nE=5\n",
     true},
    {"MailTrapKeysTakeDefaultsWithoutServer", "MailTrap_Port=25\nMailTrap_Server=\n",
     "MailTrap_Port=587\nmailtrap_user=x\n", true, true, true,
     "MailTrap_Port=587\nMailTrap_Server=\nmailtrap_user=x\nMailTrap_Configured=1\nMailTrap_Enabled=1\n",
     true},
    {"ServerProtectsMailTrapKeys", "MailTrap_Port=25\nMailTrap_Server=mx\n", "MailTrap_Port=587\n", true,
     true, false, "MailTrap_Port=25\nMailTrap_Server=mx\nMailTrap_Configured=0\nMailTrap_Enabled=0\n", true},
    {"MailTrapKeysStayWhenMailIsOff", "MailTrap_Port=25\n", "MailTrap_Port=587\n", true, false, true,
     "MailTrap_Port=25\n", true},
    {"UpTimeOfFifteenYearsStays", "TotalUpTime=473040000\n", "", true, false, false,
     "TotalUpTime=473040000\n", true},
    {"UpTimeOfOneDayMoreIsReset", "TotalUpTime=473126400\n", "", true, false, false, "TotalUpTime=0\n", true},
    {"UpTimeBeyondAnyIntegerIsReset", "TotalUpTime=99999999999999999999\n", "", true, false, false,
     "TotalUpTime=0\n", true},
    {"BatteryDateOnlyWithFullOff", "BATTINSTDATE=01.01.2001\nA=1\n", "BattInstDate=x\nA=2\nZ=3\n", false,
     false, false, "BattInstDate={today}\nA=1\n", true},
    {"FullOffStillSetsTheMailBox", "A=1\n", "A=2\n", false, true, true,
     "A=1\nMailTrap_Configured=1\nMailTrap_Enabled=1\n", true},
    {"RefusedWriteStopsAndKeepsEarlierKeys", "TotalUpTime=473126400\n", "B=2\n=orphan\nC=3\n", true, true,
     true, "TotalUpTime=473126400\nB=2\n", false},
};

class DefaultKeys : public MergeFixture, public testing::WithParamInterface<KeysCase> {};

TEST_P(DefaultKeys, MergesIntoTheOldConfiguration) {
  const KeysCase& c = GetParam();
  dir.write("fw/new/voltkeep.cfg", crlf(c.defaults));
  dir.write("fw/old/other.cfg", "A=wrong folder\r\n");
  tree.write("voltkeep.cfg", crlf(c.old));
  theApp.bMailtrapEnabled = c.mailEnabled;
  theApp.bMailtrapActivate = c.mailBox;
  const std::string before = today();
  EXPECT_EQ(replace_default_keys("t", dir.path(), tree.path(), c.full), c.result);
  std::string expected = crlf(c.expected);
  const std::string text = tree.read("voltkeep.cfg");
  const std::size_t at = expected.find("{today}");
  if (at != std::string::npos) {
    // Midnight may fall between the two looks at the clock.
    const std::string withBefore = std::string(expected).replace(at, 7, before);
    expected.replace(at, 7, today());
    if (text == withBefore) expected = withBefore;
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultKeys, testing::ValuesIn(kKeysCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeFixture, DefaultsComeFromTheLastFolderThatHasThem) {
  dir.write("fw/old/voltkeep.cfg", "FromOld=1\r\n");
  dir.write("fw/new/voltkeep.cfg", "FromNew=1\r\n");
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_TRUE(replace_default_keys("t", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\nFromNew=1\r\n");
}

TEST_F(MergeFixture, MissingDefaultsAreLoggedAndChangeNothing) {
  tree.write("voltkeep.cfg", "A=1\n");
  const MergeResult result = merge_default_keys("t", dir.path(), tree.path(), true);
  const std::string message =
      "replace_default_keys: can't open FILE <" + dir.file("fw/old/voltkeep.cfg") + ">";
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure, message);
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\n");
  EXPECT_EQ(log(), message + "\n");
}

TEST_F(MergeFixture, UnopenableConfigurationIsLogged) {
  dir.write("fw/new/voltkeep.cfg", "A=1\r\n");
  const std::string missing = join_path(tree.path(), "gone");
  EXPECT_FALSE(replace_default_keys("t", dir.path(), missing, true));
  EXPECT_EQ(log(), "replace_default_keys: can't open INI <" + join_path(missing, "voltkeep.cfg") + ">\n");
}

TEST_F(MergeFixture, TypeWithoutFoldersFails) {
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_FALSE(replace_default_keys("unknown", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\n");
}

TEST_F(MergeFixture, SharedFilesServeWhenFilesIsMissing) {
  dir.write("firmhand.ini", "[t]\r\nsharedfiles=shared\r\n");
  dir.write("shared/voltkeep.cfg", "S=1\r\n");
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_TRUE(replace_default_keys("t", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\nS=1\r\n");
}

TEST_F(MergeFixture, DefaultConfigurationGoesToTheFolderThatHasOne) {
  dir.write("defaults/t.cfg", "New=1\r\n");
  dir.write("fw/old/voltkeep.cfg", "Old=1\r\n");
  dir.write("fw/new/readme.txt", "");
  EXPECT_TRUE(copy_default_config("t", dir.path()));
  EXPECT_EQ(dir.read("fw/old/voltkeep.cfg"), "New=1\r\n");
  EXPECT_EQ(dir.read("fw/new/voltkeep.cfg"), "");
}

TEST_F(MergeFixture, DefaultConfigurationNeedsItsEntries) {
  dir.write("firmhand.ini", "[t]\r\nfiles=fw\\old\r\n");
  dir.write("defaults/t.cfg", "New=1\r\n");
  EXPECT_FALSE(copy_default_config("t", dir.path()));
  EXPECT_FALSE(copy_default_config("none", dir.path()));
}

}  // namespace
