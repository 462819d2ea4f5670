#include <gtest/gtest.h>

#include "scanner/scan_settings.h"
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
