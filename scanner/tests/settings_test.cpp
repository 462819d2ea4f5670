#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "scanner/lookout_texts.h"
#include "scanner/scan_settings.h"
#include "scanner/settings_form.h"
#include "support/paths.h"
#include "tests/testkit/desktop_fakes.h"
#include "tests/testkit/temp_dir.h"

namespace {

using tessera::testkit::TempDir;

TEST(LoadSettings, NoFileGivesTheDefaultsOnAFirstRun) {
  TempDir dir;
  const LookoutSettings s = LoadSettings(dir.path());
  EXPECT_TRUE(s.firstRun);
  EXPECT_TRUE(s.autoscan);
  EXPECT_TRUE(s.scan10);
  EXPECT_FALSE(s.scanSubnet);
  EXPECT_TRUE(s.useHttps);
  EXPECT_FALSE(s.noRouteOff);
  EXPECT_EQ(s.rangeStart, 1);
  EXPECT_EQ(s.rangeEnd, 254);
  EXPECT_TRUE(s.storedSubnets.empty());
  EXPECT_TRUE(s.selSubnet.empty());
}

TEST(LoadSettings, ReadsEveryKey) {
  TempDir dir;
  dir.write("lookout.ini",
            "[settings]\r\nsubnets= 192.168.1.* ;;10.0.0.*\r\nautoscan=0\r\nscansubnet=1\r\nscan10=0\r\n"
            "selsubnet=10.0.0.*\r\nsubnetrange=5;17\r\nhttps=0\r\n");
  const LookoutSettings s = LoadSettings(dir.path());
  EXPECT_FALSE(s.firstRun);
  EXPECT_EQ(s.storedSubnets, (std::vector<std::string>{"192.168.1.*", "10.0.0.*"}));
  EXPECT_FALSE(s.autoscan);
  EXPECT_TRUE(s.scanSubnet);
  EXPECT_FALSE(s.scan10);
  EXPECT_EQ(s.selSubnet, "10.0.0.*");
  EXPECT_EQ(s.rangeStart, 5);
  EXPECT_EQ(s.rangeEnd, 17);
  EXPECT_FALSE(s.useHttps);
}

struct RangeCase {
  const char* value;
  int start;
  int end;
};

class SubnetRange : public ::testing::TestWithParam<RangeCase> {};

// Values are taken as written: the engine, not the settings file, keeps a scan in range.
TEST_P(SubnetRange, IsReadFieldByField) {
  TempDir dir;
  dir.write("lookout.ini", std::string("[settings]\r\nsubnetrange=") + GetParam().value + "\r\n");
  const LookoutSettings s = LoadSettings(dir.path());
  EXPECT_EQ(s.rangeStart, GetParam().start);
  EXPECT_EQ(s.rangeEnd, GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(Values, SubnetRange,
                         ::testing::Values(RangeCase{"20", 20, 0}, RangeCase{";9", 0, 9},
                                           RangeCase{" 3 ; 300 ", 3, 300}, RangeCase{"-4;x", -4, 0}));

TEST(SaveSettings, WritesTheKeysInOrderAndKeepsTheHttpsLine) {
  TempDir dir;
  dir.write("lookout.ini", "[settings]\r\nhttps=0\r\n");
  LookoutSettings s = LoadSettings(dir.path());
  s.storedSubnets = {"192.168.1.*", "10.0.0.*"};
  s.selSubnet = "10.0.0.*";
  s.rangeStart = 2;
  s.rangeEnd = 99;
  s.scanSubnet = true;
  s.useHttps = true;  // never written: only an edit of the file changes it
  ASSERT_TRUE(SaveSettings(dir.path(), s).ok);
  EXPECT_EQ(dir.read("lookout.ini"),
            "[settings]\r\nhttps=0\r\nsubnets=192.168.1.*;10.0.0.*\r\nautoscan=1\r\nscansubnet=1\r\n"
            "scan10=1\r\nselsubnet=10.0.0.*\r\nsubnetrange=2;99\r\n");
  EXPECT_FALSE(LoadSettings(dir.path()).useHttps);
}

TEST(SaveSettings, CreatesAMissingFileThatReadsBack) {
  TempDir dir;
  LookoutSettings s = LoadSettings(dir.path());
  ASSERT_TRUE(s.firstRun);
  s.noRouteOff = true;
  ASSERT_TRUE(SaveSettings(dir.path(), s).ok);
  const LookoutSettings back = LoadSettings(dir.path());
  EXPECT_FALSE(back.firstRun);
  EXPECT_FALSE(back.noRouteOff);  // held for one run only
  EXPECT_EQ(back.rangeStart, 1);
  EXPECT_EQ(back.rangeEnd, 254);
  EXPECT_TRUE(back.scan10);
}

TEST(SaveSettings, UnwritableFolderReportsWhy) {
  TempDir dir;
  const Result result = SaveSettings(dir.file("missing/folder"), LookoutSettings{});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failed.find("lookout.ini"), std::string::npos);
}

// A lookout.ini that cannot take the run's settings: the user is told once which file it is,
// at the end of the run. The cases hold for root too, who may write any file: a folder that is
// a file, a file that is a folder, and a read-only file, which is kept as it is.
TEST(SaveSettingsAtExit, AFileThatCannotTakeTheSettingsIsNamedOnce) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> programDir;
  };
  const Case cases[] = {
      {"the folder is a file", [](const TempDir& dir) { return dir.write("lookout", "a file"); }},
      {"the file is a folder",
       [](const TempDir& dir) {
         ::mkdir(dir.file("lookout.ini").c_str(), 0755);
         return dir.path();
       }},
      {"a read-only file",
       [](const TempDir& dir) {
         ::chmod(dir.write("lookout.ini", "[settings]\r\nsubnetrange=1;254\r\n").c_str(), 0444);
         return dir.path();
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string programDir = c.programDir(dir);
    const std::string path = join_path(programDir, kLookoutIni);
    // What is at the file's place: its bytes, or that it is a folder.
    const auto held = [&] {
      struct stat st {};
      return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "a folder" : dir.read("lookout.ini");
    };
    const std::string before = held();
    LookoutSettings changed;
    changed.rangeEnd = 40;
    ScriptedBoxes boxes;
    SaveSettingsAtExit(programDir, changed, boxes);
    EXPECT_EQ(held(), before) << c.name;
    ASSERT_EQ(boxes.texts.size(), 1u) << c.name;
    EXPECT_EQ(boxes.texts.front(), LookoutFormat(WindowText(kSettingsTemplate, kNotSavedMessage), path))
        << c.name;
    EXPECT_NE(boxes.texts.front().find(path), std::string::npos) << c.name;
  }
}

// A read-only file that holds the run's settings already loses nothing: not a word, and the
// file stays as it is. A writable one takes a change without a word.
TEST(SaveSettingsAtExit, NothingToSayWhenNothingIsLost) {
  TempDir dir;
  const std::string path = dir.write("lookout.ini", "[settings]\r\nhttps=0\r\n");
  ScriptedBoxes boxes;
  LookoutSettings s = LoadSettings(dir.path());
  s.rangeEnd = 40;
  SaveSettingsAtExit(dir.path(), s, boxes);
  const std::string saved = dir.read("lookout.ini");
  EXPECT_NE(saved.find("subnetrange=1;40"), std::string::npos);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  SaveSettingsAtExit(dir.path(), LoadSettings(dir.path()), boxes);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(dir.read("lookout.ini"), saved);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A text with dots in a field of the address control: the fields it fills.
TEST(SettingsAddress, PastedTextFillsTheFieldsItNames) {
  struct Case {
    const char* text;
    std::size_t field;
    std::optional<AddressParts> placed;
  };
  const Case cases[] = {
      {"192", 1, AddressParts{1, {"192"}}},
      {"", 3, AddressParts{3, {""}}},
      {"192.168.1.7", 0, AddressParts{0, {"192", "168", "1", "7"}}},
      {"192.168.1.7", 2, AddressParts{0, {"192", "168", "1", "7"}}},  // a whole address
      {"1.7", 2, AddressParts{2, {"1", "7"}}},
      {"10.0.0", 0, AddressParts{0, {"10", "0", "0"}}},
      {"10..", 1, AddressParts{1, {"10", "", ""}}},
      {"1.7.9", 2, std::nullopt},  // beyond the last field
      {"1.2.3.4.5", 0, std::nullopt},
      {"1000", 0, std::nullopt},  // a field holds three digits
      {"1921.168.1.7", 0, std::nullopt},
      {"10.0.x.1", 0, std::nullopt},
      {" 10.0.0.1", 0, std::nullopt},
      {"-1", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<AddressParts> placed = PlaceAddressText(c.text, c.field);
    ASSERT_EQ(placed.has_value(), c.placed.has_value()) << c.text << " in " << c.field;
    if (!placed) continue;
    EXPECT_EQ(placed->first, c.placed->first) << c.text << " in " << c.field;
    EXPECT_EQ(placed->parts, c.placed->parts) << c.text << " in " << c.field;
  }
}

TEST(LookoutConfig, GivesTheShippedLoginAndHosts) {
  TempDir dir;
  dir.write(
      "lookout-config.ini",
      "[Config]\r\nRestUser=operator\r\nRestPassword=pa\"ss\r\nUpdateHost=127.0.0.9:8080\r\nWebHost=\r\n");
  const LookoutConfig c = LoadLookoutConfig(dir.path());
  EXPECT_EQ(c.restUser, "operator");
  EXPECT_EQ(c.restPassword, "pa\"ss");
  EXPECT_EQ(c.updateHost, "127.0.0.9:8080");
  EXPECT_EQ(c.webHost, "");
}

TEST(LookoutConfig, MissingFileHasNoPasswordAndNoHosts) {
  TempDir dir;
  const LookoutConfig c = LoadLookoutConfig(dir.path());
  EXPECT_EQ(c.restUser, "admin");
  EXPECT_EQ(c.restPassword, "");
  EXPECT_EQ(c.updateHost, "");
  EXPECT_EQ(c.webHost, "");
}

TEST(LookoutConfig, ShippedFileHoldsTheAdaptersFactoryLogin) {
  const LookoutConfig c = LoadLookoutConfig(TESSERA_PACKAGE_DIR);
  EXPECT_EQ(c.restUser, "admin");
  EXPECT_EQ(c.restPassword, "kq538-wbrt");
  EXPECT_EQ(c.updateHost, "");
}

// The login changed for one run goes back to the configured one at the next start; the
// run's HTTPS choice is never stored.
TEST(ScanSettingsRoundTrip, LoginComesBackFromTheConfigurationAtEveryStart) {
  TempDir dir;
  const LookoutConfig config{"admin", "secret-from-file", "", ""};
  LookoutSettings stored = LoadSettings(dir.path());
  ScanSettings run = MakeScanSettings(stored, config);
  EXPECT_EQ(run.user, "admin");
  EXPECT_EQ(run.password, "secret-from-file");
  run.user = "other";
  run.password = "changed";
  run.rangeEnd = 40;
  StoreScanSettings(run, stored);
  ASSERT_TRUE(SaveSettings(dir.path(), stored).ok);
  EXPECT_EQ(dir.read("lookout.ini").find("changed"), std::string::npos);
  const ScanSettings next = MakeScanSettings(LoadSettings(dir.path()), config);
  EXPECT_EQ(next.user, "admin");
  EXPECT_EQ(next.password, "secret-from-file");
  EXPECT_EQ(next.rangeEnd, 40);
}

}  // namespace
