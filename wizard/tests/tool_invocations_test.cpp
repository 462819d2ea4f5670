/*
 * Checks the wizard's calls of its console tools, from the parsing of their output and settings to
 * whole runs against a simulated adapter. The pure helpers are tested on strings and numbers. The
 * fixture then builds a package folder from links to the real programs, so that a test can add its
 * own firmhand.ini and images beside them, run a tool and look at what the adapter received. Tests
 * whose program has not been built are skipped. The last group runs the clock tool directly and
 * checks its exit codes.
 */
#include "wizard/tool_invocations.h"

#include "platform/text_table.h"
#include "testbed/sim_adapter.h"
#include "wizard/firmhand_strings.h"
#include "wizard/firmhand_app.h"
#include "app_log_test.h"
#include "testbed/clock_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
const std::string kPackage = TESSERA_PACKAGE_DIR;

struct RomCase {
  const char* text;
  const char* version;
};

class RomVersion : public testing::TestWithParam<RomCase> {};

// The label is found in any case, blanks after it are skipped, and the version runs up to the next
// white space: "V2.0B \r\n" gives "v2.0b". A text without the label still counts as success and
// gives "N/A"; the starting "x" shows that the result is really written.
TEST_P(RomVersion, AfterTheLabelInLowerCase) {
  std::string version = "x";
  ASSERT_TRUE(get_rom_version(GetParam().text, &version));
  EXPECT_EQ(version, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Tools, RomVersion,
                         testing::Values(RomCase{"Tessera 4.25, ROM-Version: 1.23\n", "1.23"},
                                         RomCase{"rom-version:  V2.0B \r\n", "v2.0b"},
                                         RomCase{"no label here", "N/A"}, RomCase{"", "N/A"}));

// A null argument is the failure case, unlike an empty text, which succeeds with "N/A".
TEST(Tools, RomVersionWithoutArguments) {
  std::string v;
  EXPECT_FALSE(get_rom_version(nullptr, &v));
  EXPECT_FALSE(get_rom_version("x", nullptr));
}

// No entry gives the default of 1920. An entry is rounded up to a multiple of 64 and held between
// 1280 and 32640: 1300 becomes 21 * 64 = 1344, and 100 is raised to 1280. Text that is no number
// ends at the lower limit, a number too large for an integer at the upper one.
TEST(Tools, DiskSize) {
  EXPECT_EQ(disk_size_kb(std::nullopt), 1920);
  const std::pair<const char*, int> cases[] = {
      {"1", 1280},      {"2000", 2048},   {"1920", 1920}, {"1300", 1344},   {"100", 1280},
      {"40000", 32640}, {"32641", 32640}, {"abc", 1280},  {"32640", 32640}, {"99999999999999999999", 32640}};
  for (const auto& [entry, size] : cases) EXPECT_EQ(disk_size_kb(std::string(entry)), size) << entry;
}

// The offset is in hours and can move the date as well: half past midnight on 1 March less one
// hour is 23:30 on 28 February.
TEST(Tools, DeviceTimeWithOffset) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned; old serves
  // afterwards just to tell set from unset.
  const std::string saved = old ? old : "";
  // The texts depend on the local time zone, so the test fixes it, and puts it back below for the
  // tests that follow in this process.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-03-01 00:30:00 UTC
  const DeviceTime t = device_time_texts(1772325000, -1);
  EXPECT_EQ(t.date, "28-02-2026");
  EXPECT_EQ(t.time, "23:30:00");
  const DeviceTime same = device_time_texts(1772325000, 0);
  EXPECT_EQ(same.date, "01-03-2026");
  EXPECT_EQ(same.time, "00:30:00");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A package folder of the test's own that links to the built programs.
class PackageTools : public AppLogTest {
 protected:
  // Returns false when the program does not exist, which lets the caller skip the test instead of
  // failing it.
  bool link_tool(const std::string& name, const std::string& target) {
    if (!fs::exists(target)) return false;
    fs::create_symlink(target, dir.file(name));
    return true;
  }
  bool link_package_tool(const std::string& name) { return link_tool(name, kPackage + "/" + name); }
};

// An image left in the folder could be flashed as if it were new. A failed build must therefore
// leave no filesys.bin, even one that was there before.
TEST_F(PackageTools, StaleImageNoLongerPassesAFailedBuild) {
  dir.write("filesys.bin", "left over from an earlier run");
  ASSERT_TRUE(link_tool("tessdisk", WIZARD_STUB_TOOL));  // the stub knows no such mode: exit 99
  EXPECT_FALSE(run_tessdisk(dir.path(), 1920, dir.path()).ok);
  EXPECT_FALSE(fs::exists(dir.file("filesys.bin")));
}

TEST_F(PackageTools, TessdiskBuildsTheImage) {
  if (!link_package_tool("tessdisk")) GTEST_SKIP() << "tessdisk is not built";
  dir.write("tree/version.txt", "4.25\n");
  dir.write("tree/web/index.htm", "<html></html>\n");
  const Result built = run_tessdisk(dir.path(), 1280, dir.file("tree"));
  ASSERT_TRUE(built.ok) << built.failed;
  EXPECT_GT(fs::file_size(dir.file("filesys.bin")), 0u);
  // The good image from the first build is still present here, so this failing run must also
  // remove it.
  EXPECT_FALSE(run_tessdisk(dir.path(), 1280, dir.file("no-such-tree")).ok);
  EXPECT_FALSE(fs::exists(dir.file("filesys.bin")));
}

// Follows the order of a real update: read the version, then write the image. The first attempt to
// format has no filesys.bin and must fail; the second must deliver all 4096 bytes.
TEST_F(PackageTools, TessflashReadsTheRomVersionAndWritesTheImage) {
  if (!link_package_tool("tessflash")) GTEST_SKIP() << "tessflash is not built";
  testbed::SimAdapter adapter("127.0.0.1", 0);
  std::string shown, version;
  ASSERT_TRUE(read_rom_version([&](std::string_view t) { shown.append(t); }, &version, dir.path(),
                               "127.0.0.1", adapter.port()));
  EXPECT_EQ(version, "1.23");
  EXPECT_NE(shown.find("ROM-Version"), std::string::npos);

  EXPECT_FALSE(format_disk(dir.path(), "127.0.0.1", adapter.port()));  // no image yet
  dir.write("filesys.bin", std::string(4096, 'i'));
  EXPECT_TRUE(format_disk(dir.path(), "127.0.0.1", adapter.port()));
  EXPECT_EQ(adapter.uploaded("<FORMATDISK>").size(), 4096u);
  // The log is closed before its file is read back.
  theApp.CloseLog();
  EXPECT_NE(dir.read("flash.log").find("Flash memory update successful"), std::string::npos);
}

TEST_F(PackageTools, BootLoaderImageVersion) {
  dir.write("firmhand.ini",
            "[banner]\neboot=boot\\banner.nb0|x\n[plain]\neboot=plain.nb0\n[short]\neboot=short.nb0\n"
            "[none]\n[empty]\neboot=|x\n");
  std::string banner = "Tessera boot loader ROM-Version: 2.01B";
  banner.resize(80, '\0');
  dir.write("boot/banner.nb0", banner);
  dir.write("plain.nb0", "BOOT" + std::string(60, '\x7f'));
  dir.write("short.nb0", std::string(63, 'x'));
  std::string version = "untouched";
  ASSERT_TRUE(read_eboot_version("banner", dir.path(), &version));
  EXPECT_EQ(version, "2.01b");
  ASSERT_TRUE(read_eboot_version("plain", dir.path(), &version));
  EXPECT_EQ(version, "N/A");
  // The marker is set again so that the three failing calls can be seen to leave the caller's
  // value alone.
  version = "untouched";
  EXPECT_FALSE(read_eboot_version("short", dir.path(), &version));
  EXPECT_FALSE(read_eboot_version("none", dir.path(), &version));
  EXPECT_FALSE(read_eboot_version("empty", dir.path(), &version));
  EXPECT_EQ(version, "untouched");
}

struct BootLoaderImageCase {
  const char* label;
  const char* section;
  std::string image;  // written as boot.nb0; empty: none
  int refusedAs;      // the text naming the refusal; 0 when the image is taken
};

class BootLoaderImage : public PackageTools, public testing::WithParamInterface<BootLoaderImageCase> {};

// Pads the head with zero bytes to the exact length, so that cases can sit one byte either side of
// a permitted size.
std::string sized(std::string head, std::size_t length) {
  head.resize(length, '\0');
  return head;
}

// An image is taken at exactly 65536 or 131072 bytes when its head is either BOOT or a known
// banner with a version label. A refusal must carry the right text, so each cause has its own
// string id.
TEST_P(BootLoaderImage, IsTakenInTheFormTessflashTakes) {
  const auto& c = GetParam();
  dir.write("firmhand.ini", "[t]\neboot=boot.nb0|x\n[folder]\neboot=sub\n[none]\n");
  fs::create_directories(dir.file("sub"));
  if (!c.image.empty()) dir.write("boot.nb0", c.image);
  const Result checked = check_boot_loader_image(c.section, dir.path());
  EXPECT_EQ(checked.ok, c.refusedAs == 0) << checked.failed;
  if (c.refusedAs == 0) return;
  // The message names what the user has to look at: the section when it has no eboot entry,
  // otherwise the path the entry leads to.
  const std::string named = c.refusedAs == firmhand::kNoBootLoaderEntryText ? std::string(c.section)
                            : std::string(c.section) == "folder"            ? dir.file("sub")
                                                                            : dir.file("boot.nb0");
  EXPECT_EQ(checked.text, platform::FormatText(firmhand::LoadString(c.refusedAs), named));
}

// The banner with an embedded zero is built with an explicit length, since a plain literal would
// end at that zero and never contain the label behind it.
INSTANTIATE_TEST_SUITE_P(
    Tools, BootLoaderImage,
    testing::Values(
        BootLoaderImageCase{"boot_head_64k", "t", sized("BOOT", 65536), 0},
        BootLoaderImageCase{"banner_128k", "t", sized("x KRX2/XS, Rel. C, ROM-Version: 1.25", 131072), 0},
        BootLoaderImageCase{"no_entry", "none", "", firmhand::kNoBootLoaderEntryText},
        BootLoaderImageCase{"missing", "t", "", firmhand::kBootLoaderUnreadableText},
        BootLoaderImageCase{"a_folder", "folder", "", firmhand::kBootLoaderUnreadableText},
        BootLoaderImageCase{"too_short", "t", sized("BOOT", 65535), firmhand::kBootLoaderLengthText},
        BootLoaderImageCase{"too_long", "t", sized("BOOT", 65537), firmhand::kBootLoaderLengthText},
        // The head ends at its first zero byte, as tessflash reads it.
        BootLoaderImageCase{"banner_after_a_zero", "t", sized(std::string("x\0ROM-Version: 1", 17), 65536),
                            firmhand::kBootLoaderFormatText},
        BootLoaderImageCase{"no_head", "t", std::string(65536, 'x'), firmhand::kBootLoaderFormatText},
        // A board tessflash knows no banner of: refused here, not half-way through an FTP copy.
        BootLoaderImageCase{"unknown_board", "t", sized("KZZ/Q, Rel. A, ROM-Version: 1.00", 65536),
                            firmhand::kBootLoaderFormatText}),
    [](const auto& info) { return std::string(info.param.label); });

// Section u has no eboot entry, and the empty request list shows that the call gives up before it
// contacts the device.
TEST_F(PackageTools, BootLoaderIsWritten) {
  if (!link_package_tool("tessflash")) GTEST_SKIP() << "tessflash is not built";
  testbed::SimAdapter adapter("127.0.0.1", 0);
  dir.write("firmhand.ini", "[t]\neboot=eboot.nb0\n[u]\n");
  dir.write("eboot.nb0", "BOOT" + std::string(65536 - 4, '\x01'));
  EXPECT_FALSE(copy_eboot("u", dir.path(), "127.0.0.1", adapter.port()));
  EXPECT_EQ(adapter.requests().size(), 0u);
  EXPECT_TRUE(copy_eboot("t", dir.path(), "127.0.0.1", adapter.port()));
  EXPECT_EQ(adapter.uploaded("<UPDATEROM>").size(), 65536u);
}

TEST_F(PackageTools, ClockIsSetOnTheDevicesPort) {
  if (!link_package_tool("tessmonLight")) GTEST_SKIP() << "tessmonLight is not built";
  testbed::SimAdapter adapter("127.0.0.1", 0);
  // 4000 is the default port. On any other port, a call that ignored its port argument could not
  // reach this adapter.
  ASSERT_NE(adapter.port(), 4000);
  // The clock is shared with the adapter's commands, so the test can read what the tool has set.
  auto clock = std::make_shared<testbed::DeviceClock>();
  testbed::add_clock_commands(adapter, clock);
  EXPECT_TRUE(set_device_time(0, dir.path(), "127.0.0.1", adapter.port()));
  const DeviceTime now = device_time_texts(std::time(nullptr), 0);
  EXPECT_EQ(clock->date(), now.date);
  EXPECT_FALSE(clock->time().empty());

  // With an adapter that does not answer, the call must report failure instead of taking silence
  // for success.
  testbed::FaultPlan silent;
  silent.silent = true;
  adapter.set_fault_plan(silent);
  EXPECT_FALSE(set_device_time(0, dir.path(), "127.0.0.1", adapter.port()));
}

}  // namespace

namespace {

// Exit code 0 means set, 1 bad arguments, 2 no answer and 3 refused by the adapter.
struct ClockToolCase {
  const char* label;
  std::vector<std::string> args;  // after the address and port
  bool clockCommands;
  bool silent;
  int exitCode;
};

class ClockTool : public testing::TestWithParam<ClockToolCase> {};

TEST_P(ClockTool, ExitCodeTellsTheOutcome) {
  const auto& c = GetParam();
  const std::string tool = kPackage + "/tessmonLight";
  if (!fs::exists(tool)) GTEST_SKIP() << "tessmonLight is not built";
  testbed::SimAdapter adapter("127.0.0.1", 0);
  auto clock = std::make_shared<testbed::DeviceClock>();
  // Without these commands the adapter answers but refuses, which is how code 3 is told from the
  // silence behind code 2.
  if (c.clockCommands) testbed::add_clock_commands(adapter, clock);
  testbed::FaultPlan plan;
  plan.silent = c.silent;
  adapter.set_fault_plan(plan);
  std::vector<std::string> argv{tool, "127.0.0.1", std::to_string(adapter.port())};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  EXPECT_EQ(RunConsoleTool({}, argv, false, nullptr, nullptr, nullptr), c.exitCode);
  // The clock is compared just for a successful run, as the other cases leave nothing defined to
  // compare.
  if (c.exitCode == 0) {
    EXPECT_EQ(clock->date(), "24-12-2025");
    EXPECT_EQ(clock->time(), "18:30:00");
  }
}

const std::vector<std::string> kGoodArgs{"setdate", "24-12-2025", "settime", "18:30:00"};

// Keywords are accepted in any case but in a fixed order, date first. The date is day-month-year,
// so 2025-12-24 is refused as an argument error.
INSTANTIATE_TEST_SUITE_P(
    TessmonLight, ClockTool,
    testing::Values(
        ClockToolCase{"set", kGoodArgs, true, false, 0},
        ClockToolCase{
            "upper_case_keywords", {"SETDATE", "24-12-2025", "SetTime", "18:30:00"}, true, false, 0},
        ClockToolCase{"refused_by_adapter_without_clock", kGoodArgs, false, false, 3},
        ClockToolCase{"no_answer", kGoodArgs, true, true, 2},
        ClockToolCase{"bad_date", {"setdate", "2025-12-24", "settime", "18:30:00"}, true, false, 1},
        ClockToolCase{"bad_time", {"setdate", "24-12-2025", "settime", "6pm"}, true, false, 1},
        ClockToolCase{"missing_argument", {"setdate", "24-12-2025", "settime"}, true, false, 1},
        ClockToolCase{"swapped_keywords", {"settime", "24-12-2025", "setdate", "18:30:00"}, true, false, 1}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
