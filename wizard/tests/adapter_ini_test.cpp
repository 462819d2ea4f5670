/*
 * Checks how adapter types, settings and local firmware versions are read from firmhand.ini and
 * from the folders it names. A typical test writes an ini and firmware files into the fixture's
 * temporary folder, calls a reader on that folder and compares the result, the reasons for types
 * left out and the text of flash.log. Since log() closes the log before reading it, it comes after
 * the calls whose lines are expected. The shipped-package tests read the package folder of the
 * source tree instead, and the version arithmetic needs no files.
 */
#include "wizard/adapter_ini.h"

#include "testbed/sim_adapter.h"
#include "wizard/firmhand_app.h"
#include "app_log_test.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class FirmhandIni : public AppLogTest {
 protected:
  // Reduces the entries to their section names, so one comparison covers which types are offered
  // and in what order.
  std::vector<std::string> sections(const std::vector<AdapterTypeEntry>& types) {
    std::vector<std::string> names;
    for (const auto& t : types) names.push_back(t.section);
    return names;
  }
};

// Without firmhand.ini no type can be flashed, so none is offered, and the reason is named.
TEST_F(FirmhandIni, MissingFileOffersNoTypeAndSaysWhy) {
  const AdapterTypes types = LoadAdapterTypesResult(dir.path());
  EXPECT_TRUE(types.list.empty());
  EXPECT_FALSE(types.result.ok);
  const std::string text = dir.file("firmhand.ini") +
                           " cannot be read (No such file or directory), so no adapter type can be offered.";
  EXPECT_EQ(types.result.text, text);
  // The seeded text shows that a failed lookup leaves the caller's string alone, rather than
  // clearing it.
  std::string value = "untouched";
  EXPECT_FALSE(GetAdapterEntry(dir.path(), "ax310", "files", &value));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(log(), text + "\nGetAdapterEntry: can't open INI " + dir.file("firmhand.ini") + "\n");
}

TEST_F(FirmhandIni, AdapterListStopsAtTheFirstGap) {
  // Neither type has a section of its own, so both take files and hecfile from [default]; without
  // those two entries they would be dropped for a different reason than the gap. The spaces around
  // the second entry's fields must be trimmed.
  dir.write("firmhand.ini",
            "[AdapterTypes]\r\nadap00=3|t0|Type 0|First type\r\nadap01= 7 | t1 | Type 1 | Second \r\n"
            "adap03=9|t3|Type 3|never read\r\n[default]\r\nfiles=fw\r\nhecfile=hec.bin|hec.bin\r\n");
  dir.write("fw/version.txt", "4.30\n");
  dir.write("hec.bin", "h");
  const AdapterTypes read = LoadAdapterTypesResult(dir.path());
  const auto& types = read.list;
  // adap02 is absent, so adap03 must not appear although its entry is well formed.
  ASSERT_EQ(sections(types), (std::vector<std::string>{"t0", "t1"}));
  EXPECT_TRUE(read.result.ok);
  EXPECT_EQ(types[1].DevID, 7);
  EXPECT_EQ(types[1].displayName, "Type 1");
  EXPECT_EQ(types[1].description, "Second");
}

TEST_F(FirmhandIni, KeyHundredFollowsNinetyNine) {
  std::string ini = "[AdapterTypes]\n";
  // Numbers below 10 get a leading zero, so the keys run from adap00 to adap99 and then to adap100
  // with three digits. Counting from 0 to 100 makes 101 entries.
  for (int n = 0; n <= 100; ++n)
    ini += "adap" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "=" + std::to_string(n) + "|s" +
           std::to_string(n) + "|n|d\n";
  dir.write("firmhand.ini", ini + "[default]\nfiles=fw\nhecfile=hec.bin|hec.bin\n");
  dir.write("fw/version.txt", "4.30\n");
  dir.write("hec.bin", "h");
  const auto types = LoadAdapterTypes(dir.path());
  ASSERT_EQ(types.size(), 101u);
  EXPECT_EQ(types.back().section, "s100");
}

// A type is offered only when its road can work: its firmware folders ("files" among them, which
// the image is built from) and hecfile, its own or those of [default], exist. Every type left out is named
// with what is wrong with it.
TEST_F(FirmhandIni, MissingFoldersAndHecfileDropTheType) {
  // Each section but [ok] has one fault. [gap] takes the default's hecfile, which exists, so only
  // its second folder can drop it. [plain] falls back to the default's files, which names a
  // missing folder. In [shared] the empty files entry hides the default's, and sharedfiles does
  // not stand in for it.
  dir.write(
      "firmhand.ini",
      "[AdapterTypes]\nadap00=1|ok|OK|\nadap01=2|gap|Gap|\nadap02=3|plain|Plain|\nadap03=4|nohec|NoHec|\n"
      "adap04=5|emptyhec|EmptyHec|\nadap05=6|dirhec|DirHec|\nadap06=7|shared|Shared|\n"
      "[ok]\nfiles=fw\\one|fw/two\nhecfile=hec.bin|hec.cfg\ninfo=info.htm\n"
      "[gap]\nfiles=fw\\one|fw\\missing\n"
      "[plain]\n"
      "[nohec]\nfiles=fw\\one\nhecfile=absent.bin|x\n"
      "[emptyhec]\nfiles=fw\\one\nhecfile=|x\n"
      "[dirhec]\nfiles=fw\\one\nhecfile=fw|x\n"
      "[shared]\nfiles=\nsharedfiles=fw\\two\n"
      "[default]\nfiles=nowhere\nhecfile=hec.bin|hec.cfg\n");
  dir.write("fw/one/version.txt", "4.25\n");
  dir.write("fw/two/version.txt", "4.30\n");
  dir.write("hec.bin", "h");
  const AdapterTypes read = LoadAdapterTypesResult(dir.path());
  ASSERT_EQ(sections(read.list), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(read.list[0].info, "info.htm");
  EXPECT_TRUE(read.result.ok);  // some types are offered
  // Pairs each device id with its reason, so the comparison also checks that the left-out types
  // keep the order of the ini.
  std::vector<std::pair<int, std::string>> leftOut;
  for (const LeftOutType& type : read.leftOut) leftOut.emplace_back(type.DevID, type.why);
  EXPECT_EQ(leftOut,
            (std::vector<std::pair<int, std::string>>{
                {2, "adap01 (Gap): the folder " + dir.file("fw/missing") + " named by files is missing."},
                {3, "adap02 (Plain): the folder " + dir.file("nowhere") + " named by files is missing."},
                {4, "adap03 (NoHec): the file " + dir.file("absent.bin") + " named by hecfile is missing."},
                {5, "adap04 (EmptyHec): [emptyhec] names no hecfile."},
                {6, "adap05 (DirHec): the file " + dir.file("fw") + " named by hecfile is missing."},
                {7, "adap06 (Shared): [shared] names no firmware folder in \"files\"."}}));
  const std::string logged = log();
  // A missing folder gets a log line of its own with its path, besides the reason checked below.
  EXPECT_NE(logged.find("CConfigPage::LoadAdapterTypes(): <" + dir.file("fw/missing") + "> missing\n"),
            std::string::npos)
      << logged;
  for (const auto& [devId, why] : leftOut) EXPECT_NE(logged.find(why + "\n"), std::string::npos) << why;
}

// A folder name longer than the file system allows is a missing folder, not an exception.
TEST_F(FirmhandIni, OverlongFolderNameDropsTheType) {
  // 300 characters exceed the 255 bytes that common Linux file systems allow for one name, so
  // looking the folder up fails with an error instead of a plain "not found".
  const std::string folder(300, 'f');
  dir.write("firmhand.ini",
            "[AdapterTypes]\nadap00=1|long|Long|\n[long]\nfiles=" + folder + "\nhecfile=hec.bin|x\n");
  dir.write("hec.bin", "h");
  const AdapterTypes read = LoadAdapterTypesResult(dir.path());
  EXPECT_TRUE(read.list.empty());
  const std::string why = "adap00 (Long): the folder " + dir.file(folder) + " named by files is missing.";
  // With no type left, the result's text carries the reasons, so the caller can show them without
  // reading leftOut.
  EXPECT_EQ(read.result.text,
            dir.file("firmhand.ini") + " offers no adapter type that can be flashed:\n" + why);
  EXPECT_EQ(log(), "CConfigPage::LoadAdapterTypes(): <" + dir.file(folder) + "> missing\n" + why + "\n");
}

TEST_F(FirmhandIni, DefaultSectionFallback) {
  dir.write("firmhand.ini",
            "[a]\nwaittime=200\nCBCheck=\n[b]\n[default]\nwaittime=150\nCBCheck=1\neboot=eboot.nb0\n");
  std::string value;
  ASSERT_TRUE(GetAdapterEntry(dir.path(), "a", "waittime", &value));
  EXPECT_EQ(value, "200");
  ASSERT_TRUE(GetAdapterEntry(dir.path(), "b", "waittime", &value));
  EXPECT_EQ(value, "150");
  // The ini spells this key in lower case, so key names are matched without regard to case.
  ASSERT_TRUE(GetAdapterEntry(dir.path(), "a", "EBOOT", &value));
  EXPECT_EQ(value, "eboot.nb0");
  value = "untouched";
  EXPECT_FALSE(GetAdapterEntry(dir.path(), "a", "CBCheck", &value));  // empty own value wins
  EXPECT_FALSE(GetAdapterEntry(dir.path(), "a", "disksize", &value));
  EXPECT_EQ(value, "untouched");
  // A null key or a null output is answered with false.
  EXPECT_FALSE(GetAdapterEntry(dir.path(), "a", nullptr, &value));
  EXPECT_FALSE(GetAdapterEntry(dir.path(), "a", "waittime", nullptr));
  // These failed lookups log nothing, unlike the one above where the ini itself could not be
  // opened.
  EXPECT_EQ(log(), "");
}

TEST_F(FirmhandIni, LocalVersionFromTheLastFolderThatHasOne) {
  dir.write("firmhand.ini",
            "[two]\nfiles=fw1|fw2\n[shared]\nsharedfiles=fw1\n[long]\nfiles=fwlong\n[onlydefault]\n"
            "[none]\nfiles=fw3|fw4\n[folder]\nfiles=fw1|fwdir\n[default]\nfiles=fw1\n");
  dir.write("fw1/version.txt", "4.25\n");
  // A folder of the file's name is no version.txt; the search goes on past it.
  dir.write("fwdir/version.txt/4.30", "4.30\n");
  dir.write("fw2/version.txt", "4.30\r\nsecond line\n");
  dir.write("fwlong/version.txt", "1234567890123456789012345678901234567890\n");
  std::string version;
  ASSERT_TRUE(read_local_version("two", dir.path(), &version));
  // fw2 is named last, so it wins over fw1. Only its first line is taken, with CR LF turned into
  // one line feed that stays in the result.
  EXPECT_EQ(version, "4.30\n");
  ASSERT_TRUE(read_local_version("shared", dir.path(), &version));
  EXPECT_EQ(version, "4.25\n");
  ASSERT_TRUE(read_local_version("long", dir.path(), &version));
  // The 40 digits are cut to 31, which leaves no room for the line feed.
  EXPECT_EQ(version, "1234567890123456789012345678901");
  ASSERT_TRUE(read_local_version("onlydefault", dir.path(), &version));
  EXPECT_EQ(version, "4.25\n");
  ASSERT_TRUE(read_local_version("folder", dir.path(), &version));
  EXPECT_EQ(version, "4.25\n");
  version = "untouched";
  // The section's own files entry hides the default's fw1, which would have supplied a version.
  EXPECT_FALSE(read_local_version("none", dir.path(), &version));
  EXPECT_EQ(version, "untouched");
}

// A version.txt reads as a Windows text-mode stream hands it to a buffer of 32 characters.
TEST_F(FirmhandIni, LocalVersionReadsAsWindowsTextMode) {
  struct Case {
    std::string bytes;
    bool found;
    std::string version;
  };
  const Case cases[] = {
      // The CR LF is one line feed before the line is cut to 31 characters.
      {std::string(30, '1') + "\r\n", true, std::string(30, '1') + "\n"},
      {std::string("4.30\x1a") + "5.00\r\n", true, "4.30"},  // a Ctrl-Z ends the file there
      {std::string("\x1a") + "5.00\r\n", false, ""},
  };
  dir.write("firmhand.ini", "[t]\nfiles=fw\n");
  for (const Case& c : cases) {
    dir.write("fw/version.txt", c.bytes);
    std::string version = "untouched";
    EXPECT_EQ(read_local_version("t", dir.path(), &version), c.found) << c.version;
    // A file that reads as empty still overwrites the string: the last case returns false and
    // leaves it empty, not "untouched" as when no version.txt is found.
    EXPECT_EQ(version, c.version);
  }
}

TEST(FirmhandVersions, MajorTimesHundredPlusMinor) {
  // The limits are those of int: 21474836 * 100 + 47 is 2147483647, and a minor of 48 would
  // overflow, so the result is 0. The negative pair tests the lower limit in the same way. A third
  // part, as in 10.02.3, is ignored.
  const std::pair<const char*, int> cases[] = {{"4.25", 425},
                                               {"4.5", 405},
                                               {"4.25\n", 425},
                                               {"10.02.3", 1002},
                                               {"7", 700},
                                               {"", 0},
                                               {"x.y", 0},
                                               {"21474836.47", 2147483647},
                                               {"21474836.48", 0},
                                               {"21474837.0", 0},
                                               {"99999999999.1", 0},
                                               {"1.99999999999", 0},
                                               {"-21474836.-48", INT_MIN},
                                               {"-21474836.-49", 0}};
  for (const auto& [text, number] : cases) EXPECT_EQ(version_number(text), number) << text;
  // The minor part is a whole number, not a decimal fraction: 405 is below 425.
  EXPECT_LT(version_number("4.5"), version_number("4.25"));
  const std::pair<const char*, int> majors[] = {{"4.25", 4}, {"10.02.3", 10}, {"5", 5},
                                                {"", 0},     {"x.1", 0},      {"99999999999.1", 0}};
  for (const auto& [text, major] : majors) EXPECT_EQ(version_major(text), major) << text;
}

TEST_F(FirmhandIni, UdpWaitAndFtpLoginSettings) {
  // No ini exists yet, so these are the built-in defaults.
  EXPECT_EQ(read_udp_wait_seconds(dir.path()), 10);
  EXPECT_EQ(read_vendor_mac_prefix(dir.path()), "");
  EXPECT_EQ(read_ftp_login(dir.path()).user, "admin");
  EXPECT_EQ(read_ftp_login(dir.path()).password, "");
  // 10 seconds is both the default and the least: 5 is raised to 10, while 30 is kept.
  const std::pair<const char*, int> waits[] = {{"5", 10}, {"30", 30}, {"", 10}, {"10", 10}};
  for (const auto& [text, seconds] : waits) {
    dir.write("firmhand.ini",
              std::string("[Settings]\nUDPWait=") + text + "\nFtpUser=service\nFtpPassword=secret-1\n");
    EXPECT_EQ(read_udp_wait_seconds(dir.path()), seconds) << text;
  }
  const FtpLogin login = read_ftp_login(dir.path());
  EXPECT_EQ(login.user, "service");
  EXPECT_EQ(login.password, "secret-1");
}

TEST(FirmhandIniShipped, HoldsTheFactoryLogin) {
  const FtpLogin login = read_ftp_login(TESSERA_SOURCE_DIR "/wizard/package");
  EXPECT_EQ(login.user, "admin");
  // Only the length is compared, so neither the test nor a failure message shows the password.
  EXPECT_EQ(login.password.size(), 10u);
  EXPECT_EQ(read_udp_wait_seconds(TESSERA_SOURCE_DIR "/wizard/package"), 10);
}

TEST(FirmhandIniShipped, VendorPrefixIsThatOfTheSimulatedAdapter) {
  const std::string prefix = read_vendor_mac_prefix(TESSERA_SOURCE_DIR "/wizard/package");
  // Eight characters hold three two-digit bytes and two separators.
  ASSERT_EQ(prefix.size(), 8u);
  std::string syspar;
  // The range binds to a member of the temporary, which keeps the whole AdapterConfig alive for
  // the loop. Joining the datagrams lets the search find a line that is split between two of them.
  for (const auto& datagram : testbed::AdapterConfig{}.syspar_datagrams) syspar += datagram;
  EXPECT_NE(syspar.find("Mac address      : " + prefix), std::string::npos) << syspar;
}

}  // namespace
