// tessflash as a child process against the simulated adapter on loopback.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testbed/sim_adapter.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"
#include "tools/flash/tests/usage_text.h"

namespace tessera {
namespace {

using testbed::Millis;
using testkit::ChildRun;
using testkit::TempDir;

const std::string kTessflash = TESSERA_PACKAGE_DIR "/tessflash";
const std::string kVersionText = "Tessera 4.25 KRX2/XS, Rel. C, ROM-Version: 1.23";
const std::string kDashes(79, '-');
// The test hook that sets the watch thread's period. The short one makes a time-out take 4 s
// in place of 20 and still leaves the adapter room to answer before a re-send on a loaded
// machine; the long one is for the runs where any re-send would change what the adapter
// records and answers, and still ends a hanging run within the run limit.
const std::string kFastPeriod = "TESSFLASH_TEST_PERIOD_MS=200";
constexpr double kFastPeriodSeconds = 0.2;
const std::string kLongPeriod = "TESSFLASH_TEST_PERIOD_MS=2500";

std::string image_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

std::string boot_image(std::size_t size) {
  std::string bytes = image_bytes(size);
  bytes.replace(0, 12, "BOOT loader", 12);
  return bytes;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// While tessflash waits for an answer its watch thread prints a progress character each
// second ('*' during the upload, '.' otherwise), so an answer that a loaded machine delays
// leaves such marks. In an expected text "{.}" and "{*}" stand for any number of them where
// they can appear; everything else must match exactly.
bool matches_with_waiting_marks(std::string_view out, std::string_view expected) {
  for (;;) {
    if (expected.starts_with("{.}") || expected.starts_with("{*}")) {
      const char mark = expected[1];
      expected.remove_prefix(3);
      for (std::size_t n = 0;; ++n) {
        if (matches_with_waiting_marks(out.substr(n), expected)) return true;
        if (n >= out.size() || out[n] != mark) return false;
      }
    }
    if (expected.empty() || out.empty()) return expected.empty() && out.empty();
    if (out.front() != expected.front()) return false;
    out.remove_prefix(1);
    expected.remove_prefix(1);
  }
}

// The end-of-load datagram as the adapter expects it, built here from the bytes it received.
std::string expected_end_load(const std::vector<std::uint8_t>& data) {
  std::string text =
      "<END_LOAD> " + std::to_string(static_cast<std::int32_t>(testbed::upload_checksum(data)));
  if (text.size() % 2 == 0) text += ' ';
  return text + '\0';
}

class TessflashTest : public ::testing::Test {
 protected:
  std::string port() const { return std::to_string(sim.port()); }
  std::string connecting() const { return "Connecting to target 127.0.0.1 on port " + port() + "..."; }

  ChildRun run(std::vector<std::string> args, std::vector<std::string> env = {}, int limit_seconds = 60) {
    args.insert(args.begin(), {"127.0.0.1", port()});
    testkit::ChildOptions options;
    options.env = std::move(env);
    return testkit::run_child(kTessflash, args, options, std::chrono::seconds(limit_seconds));
  }

  void set_faults(const std::vector<std::string>& specs) {
    testbed::FaultPlan plan;
    for (const std::string& spec : specs) {
      const Result parsed = testbed::parse_fault(spec, plan);
      ASSERT_TRUE(parsed.ok) << spec << ": " << parsed.failed;
    }
    sim.set_fault_plan(plan);
  }

  testbed::SimAdapter sim{"127.0.0.1", 0};
  TempDir dir;
};

// --- Every command's success path and every answer the adapter can give ------------------

struct FlowCase {
  std::string name;
  std::vector<std::string> args;    // after host and port; "IMAGE" stands for the image file
  std::string image;                // contents of the image file, when the command needs one
  std::vector<std::string> faults;  // in the simulated adapter's command-line form
  std::string flash_total_mb = "2";
  int exit_code;
  std::string out;  // "{C}" stands for the connection line, "{F}" for the image name, "{.}" and "{*}"
                    // for waiting marks
  std::vector<std::string> sent = {};      // requests the adapter must have seen
  std::vector<std::string> not_sent = {};  // requests it must not have seen
};

const std::string kErased =
    "{C}.{.}OK.\nFlash memory is being erased...OK.\nFlash memory has been successfully erased.\n";
const std::string kErasing = "{C}.{.}OK.\nFlash memory is being erased...";
const std::string kUpdated = "OK.\nUpdating flash memory...OK.\nFlash memory update successful.\n";

// progress: what tessflash prints for the blocks, without the waiting marks.
std::string uploading(std::size_t size, const std::string& progress) {
  const std::string n = std::to_string(size);
  std::string marked = "{*}";
  for (const char c : progress) marked += c + std::string("{*}");
  return "{C}.{.}OK.\nRead file {F} (" + n + " bytes).\nUploading" + marked + "OK.\nTotal of " + n +
         " bytes uploaded.\nFile transfer consistency check...{.}";
}

std::string layout(const std::string& total) {
  return "{C}.{.}OK.\n                           Flash memory configuration\n" + kDashes +
         "\n      Address Range     |          Area Name          |          Size\n" + kDashes +
         "\n"
         "0x00000000 - 0x0000FFFF | ROM                         |   65536 (  64K) bytes\n"
         "0x00010000 - 0x000FFFFF | System                      |  983040 ( 960K) bytes\n"
         "0x00100000 - 0x001EFFFF | File System                 |  983040 ( 960K) bytes\n"
         "0x001F0000 - 0x001FFFFF | Registry                    |   65536 (  64K) bytes\n" +
         kDashes + "\nTotal size of flash memory " + total + " bytes.\n";
}

const std::string kMismatchBox =
    "\nThe selected device type does not correspond to the detected hardware!\n"
    "Please check your selection.\n\n"
    "Die gefundene Hardware passt nicht zu Ihrer Auswahl.\n"
    "Bitte \xC3\xBC"
    "berpr\xC3\xBC"
    "fen Sie 'device type' auf der Seite 'device configuration'.\n\n";

const std::string k3000 = image_bytes(3000);

std::vector<FlowCase> flow_cases() {
  return {
      {"version", {"version"}, "", {}, "2", 0, "{C}OK.\n" + kVersionText + "\n"},
      {"version_upper_case", {"VERSION"}, "", {}, "2", 0, "{C}OK.\n" + kVersionText + "\n"},
      {"version_extra_argument_ignored",
       {"version", "unused.bin"},
       "",
       {},
       "2",
       0,
       "{C}OK.\n" + kVersionText + "\n"},
      {"getconfig", {"getconfig"}, "", {}, "2", 0, layout("2M"), {"<GETCONFIG>"}},
      {"getconfig_fraction", {"getconfig"}, "", {}, "1.5", 0, layout("1.500M")},
      {"getconfig_below_one", {"getconfig"}, "", {}, "0.5", 0, layout("512K")},
      {"getconfig_info",
       {"getconfig"},
       "",
       {"final-info=reading\n"},
       "2",
       0,
       [] {
         std::string s = layout("2M");
         s.insert(s.rfind(kDashes), "reading\n");
         return s;
       }()},
      {"erase", {"erase"}, "", {}, "2", 0, kErased, {"<ERASE>"}},
      {"erasesys", {"erasesys"}, "", {}, "2", 0, kErased, {"<ERASESYS>"}},
      {"eraseuser", {"eraseuser"}, "", {}, "2", 0, kErased, {"<ERASEUSER>"}},
      {"erasereserve", {"erasereserve"}, "", {}, "2", 0, kErased, {"<ERASERESERVE>"}},
      {"eraseregistry", {"eraseregistry"}, "", {}, "2", 0, kErased, {"<ERASEREGISTRY>"}},
      {"erasedisk", {"erasedisk"}, "", {}, "2", 0, kErased, {"<ERASEDISK>"}},
      {"erase_error",
       {"erase"},
       "",
       {"erase=<ERASE_ERROR> 5"},
       "2",
       1,
       kErasing + "ERR.\nERROR: unsuccessful erase of flash memory (code 5).\n"},
      {"erase_no_sys_area",
       {"erasesys"},
       "",
       {"erase=<NO_SYS_AREA>"},
       "2",
       1,
       kErasing + "FAILED (suitable for erasure data not found inside System Area).\n"},
      {"erase_no_reserve",
       {"erasereserve"},
       "",
       {"erase=<NO_RESERVE>"},
       "2",
       1,
       kErasing + "FAILED (reserve system not found inside flash memory).\n"},
      {"erase_no_file_system",
       {"erasedisk"},
       "",
       {"erase=<NO_FLASH_FILE_SYSTEM>"},
       "2",
       1,
       kErasing + "FAILED (flash file system not found inside flash memory).\n"},
      {"erase_file_system_presence",
       {"erase"},
       "",
       {"erase=<FILE_SYSTEM_PRESENCE_ERROR>"},
       "2",
       1,
       kErasing + "FAILED (existing flash file system will be destroyed if this operation proceeds).\n"},
      {"erase_info_shown",
       {"erase"},
       "",
       {"final-info=sector 1 erased\n"},
       "2",
       0,
       kErasing + "sector 1 erased\nOK.\nFlash memory has been successfully erased.\n"},
      {"erase_updating_flash_once",
       {"erase"},
       "",
       {"start-info=<UPDATING_FLASH>", "start-info=<UPDATING_FLASH>"},
       "2",
       0,
       "{C}.{.}OK.\nTarget is updating cached data to FlashDisk...{.}OK.\nFlash memory is being "
       "erased...OK.\n"
       "Flash memory has been successfully erased.\n"},
      {"erase_start_nacked",
       {"erase"},
       "",
       {"nack-start=1"},
       "2",
       0,
       "{C}.{.}+{.}OK.\nFlash memory is being erased...OK.\nFlash memory has been successfully erased.\n"},
      {"formatdisk",
       {"formatdisk", "IMAGE"},
       k3000,
       {},
       "2",
       0,
       uploading(3000, "..") + kUpdated,
       {"<FORMATDISK>"}},
      {"updatesys",
       {"updatesys", "IMAGE"},
       k3000,
       {},
       "2",
       0,
       uploading(3000, "..") + kUpdated,
       {"<UPDATESYS>"}},
      {"updatereserve",
       {"updatereserve", "IMAGE"},
       k3000,
       {},
       "2",
       0,
       uploading(3000, "..") + kUpdated,
       {"<UPDATERESERVE>"}},
      {"updaterom",
       {"UpdateRom", "IMAGE"},
       boot_image(65536),
       {},
       "2",
       0,
       uploading(65536, std::string(64, '.')) + kUpdated,
       {"<UPDATEROM>"}},
      {"upload_whole_blocks",
       {"formatdisk", "IMAGE"},
       image_bytes(2048),
       {},
       "2",
       0,
       uploading(2048, "..") + kUpdated},
      {"upload_short_block",
       {"formatdisk", "IMAGE"},
       image_bytes(1500),
       {},
       "2",
       0,
       uploading(1500, ".") + kUpdated},
      {"upload_empty_file", {"formatdisk", "IMAGE"}, "", {}, "2", 0, uploading(0, "") + kUpdated},
      {"upload_block_nacked",
       {"formatdisk", "IMAGE"},
       k3000,
       {"nack-block=2x2"},
       "2",
       0,
       uploading(3000, ".++.") + kUpdated},
      {"upload_end_nacked",
       {"formatdisk", "IMAGE"},
       k3000,
       {"nack-end=1"},
       "2",
       0,
       uploading(3000, "..") + "+{.}" + kUpdated},
      {"upload_start_nacked",
       {"formatdisk", "IMAGE"},
       k3000,
       {"nack-start=2"},
       "2",
       0,
       [] {
         std::string s = uploading(3000, "..") + kUpdated;
         s.replace(s.find("{C}.") + 4, 0, "{.}+{.}+");
         return s;
       }()},
      {"upload_size_error_expanded",
       {"formatdisk", "IMAGE"},
       k3000,
       {"refuse=<SIZE_ERROR><EXPANDED> 4096"},
       "2",
       1,
       uploading(3000, "..") + "FAILED (not enough free space left, 4096 bytes available).\n"},
      {"upload_size_error",
       {"updatesys", "IMAGE"},
       k3000,
       {"refuse=<SIZE_ERROR>"},
       "2",
       1,
       uploading(3000, "..") + "FAILED (size of image file too large).\n"},
      {"upload_file_system_presence",
       {"formatdisk", "IMAGE"},
       k3000,
       {"refuse=<FILE_SYSTEM_PRESENCE_ERROR>"},
       "2",
       1,
       uploading(3000, "..") +
           "FAILED (existing flash file system will be destroyed if this operation proceeds).\n"},
      {"upload_system_file_presence",
       {"updatesys", "IMAGE"},
       k3000,
       {"refuse=<SYSTEM_FILE_PRESENCE_ERROR>"},
       "2",
       1,
       uploading(3000, "..") +
           "FAILED (existing system file will be destroyed if this operation proceeds).\n"},
      {"upload_checksum_error",
       {"formatdisk", "IMAGE"},
       k3000,
       {"check=<CHECK_BAD>"},
       "2",
       1,
       uploading(3000, "..") + "FAILED (checksum error).\n"},
      {"upload_update_error",
       {"formatdisk", "IMAGE"},
       k3000,
       {"update=<UPDATE_ERROR> 3"},
       "2",
       1,
       uploading(3000, "..") +
           "OK.\nUpdating flash memory...ERR.\nERROR during flash memory update (code 3).\n"},
      {"upload_info_shown",
       {"formatdisk", "IMAGE"},
       k3000,
       {"final-info=writing\n"},
       "2",
       0,
       uploading(3000, "..") +
           "OK.\nUpdating flash memory...writing\nOK.\nFlash memory update successful.\n"},
      {"dest_differ_tolerated",
       {"updaterom", "IMAGE"},
       boot_image(65536),
       {"dest-differ=KRX2G-1|KRX2D-1"},
       "2",
       0,
       uploading(65536, std::string(64, '.')) + kUpdated,
       {"<CONTINUE>"}},
      {"dest_differ_refused",
       {"updaterom", "IMAGE"},
       boot_image(65536),
       {"dest-differ=KRX2D-1|KRX2D-1"},
       "2",
       1,
       uploading(65536, std::string(64, '.')) + "OK.\nUpdating flash memory..." + kMismatchBox +
           "FAILED (boot loader does not fit for the hardware).\n",
       {"<BREAK>"}},
      {"ip_conflict_version",
       {"version"},
       "",
       {"version-answers=2"},
       "2",
       1,
       "{C}OK.\n" + kVersionText + "\n" + kVersionText +
           "\nERROR: IP address conflict (2 target boards use the same\nIP address 127.0.0.1).\n"},
      {"ip_conflict_erase",
       {"erase"},
       "",
       {"version-answers=3"},
       "2",
       1,
       "{C}.ERR.\nERROR: IP address conflict (3 target boards use the same\nIP address 127.0.0.1).\n",
       {},
       {"<ERASE>"}},
      {"ip_conflict_cyclic",
       {"cyclic_version"},
       "",
       {"version-answers=2"},
       "2",
       1,
       "{C}OK.\nLinked to target running " + kVersionText + "\nLinked to target running " + kVersionText +
           "\n\nERROR: IP address conflict.\n2 target boards use the same\nIP address 127.0.0.1.\n"},
  };
}

class TessflashFlow : public TessflashTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(TessflashFlow, PrintsTheExpectedTextsAndExitCode) {
  const FlowCase& c = GetParam();
  testbed::AdapterConfig config = sim.config();
  config.flash_total_mb = c.flash_total_mb;
  sim.set_config(config);
  set_faults(c.faults);
  const std::string image = dir.write("image.bin", c.image);
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "IMAGE") a = image;
  }

  // The flows are about texts and exit codes; a re-sent request would make the adapter answer
  // twice, so the period leaves it room to answer on a loaded machine.
  const ChildRun result = run(args, {kLongPeriod});

  std::string expected = c.out;
  replace_all(expected, "{C}", connecting() + "{.}");
  replace_all(expected, "{F}", upper(image));
  EXPECT_TRUE(matches_with_waiting_marks(result.out, expected))
      << "output:\n"
      << result.out << "\nexpected ({.} and {*}: waiting marks):\n"
      << expected;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  // A last request the adapter does not answer may be recorded after the program ended.
  for (const std::string& request : c.sent)
    EXPECT_TRUE(sim.wait_for_request(request, 1, testkit::kGenerousWait)) << request;
  for (const std::string& request : c.not_sent) EXPECT_EQ(sim.request_count(request), 0u) << request;
  if (std::find(c.args.begin(), c.args.end(), "IMAGE") != c.args.end()) {
    const std::vector<testbed::Upload> uploads = sim.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const testbed::Upload& upload = uploads.front();
    EXPECT_TRUE(std::string(upload.data.begin(), upload.data.end()) == c.image)
        << "the adapter received other bytes than the file holds";
    EXPECT_TRUE(upload.checksum_ok);
    ASSERT_FALSE(upload.end_loads.empty());
    EXPECT_EQ(upload.end_loads.back(), expected_end_load(upload.data));
    for (const std::string& end_load : upload.end_loads) EXPECT_EQ(end_load, upload.end_loads.front());
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, TessflashFlow, ::testing::ValuesIn(flow_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(TessflashTest, UploadSendsWholeBlocksAndNoEmptyOne) {
  const std::string file = dir.write("filesys.bin", image_bytes(2048));
  ASSERT_EQ(run({"formatdisk", file}).exit_code, 0);
  const auto uploads = sim.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].blocks, 2);
}

// --- Bad command lines and bad images: a clear message, exit 1, no traffic ---------------

struct RefusalCase {
  std::string name;
  std::vector<std::string>
      args;         // whole command line; "PORT" is the adapter's port, "DIR" the test directory
  std::string err;  // the whole standard error; "{USAGE}" stands for the usage text
};

std::vector<RefusalCase> refusal_cases() {
  return {
      {"no_arguments", {}, "Tessera flashing tool, version 2.4.3\n{USAGE}"},
      {"too_few", {"127.0.0.1", "PORT"}, "\nERROR: invalid number of arguments\n{USAGE}"},
      {"too_many",
       {"127.0.0.1", "PORT", "version", "a", "b"},
       "\nERROR: invalid number of arguments\n{USAGE}"},
      {"unknown_command",
       {"127.0.0.1", "PORT", "Flash"},
       "\nERROR: unknown <command> parameter 'flash'\n{USAGE}"},
      {"missing_filename",
       {"127.0.0.1", "PORT", "formatdisk"},
       "\nERROR: missing <filename> parameter\n{USAGE}"},
      {"missing_rom_filename",
       {"127.0.0.1", "PORT", "updaterom"},
       "\nERROR: missing <filename> parameter\n{USAGE}"},
      {"file_not_found",
       {"127.0.0.1", "PORT", "updatesys", "DIR/none.bin"},
       "\nERROR: cannot open input file 'DIR/none.bin'.\n"},
      {"file_is_a_folder",
       {"127.0.0.1", "PORT", "formatdisk", "DIR"},
       "\nERROR: cannot open input file 'DIR'.\n"},
      {"rom_wrong_length",
       {"127.0.0.1", "PORT", "updaterom", "DIR/short.hex"},
       "\nERROR: input file 'DIR/short.hex' does not have the expected length of 64K or 128K.\n"},
      {"rom_banner_after_zero",
       {"127.0.0.1", "PORT", "updaterom", "DIR/hidden.hex"},
       "\nERROR: input file 'DIR/hidden.hex' has an invalid format.\n"},
      {"rom_no_banner",
       {"127.0.0.1", "PORT", "updaterom", "DIR/plain.hex"},
       "\nERROR: input file 'DIR/plain.hex' has an invalid format.\n"},
      {"port_zero", {"127.0.0.1", "0", "version"}, "{USAGE}"},
      {"port_not_a_number", {"127.0.0.1", "four", "version"}, "{USAGE}"},
      {"port_wraps_to_zero", {"127.0.0.1", "65536", "version"}, "{USAGE}"},
      {"host_name",
       {"localhost", "PORT", "version"},
       "\nERROR: invalid <hostname> parameter 'localhost' (an IPv4 address is expected).\n"},
      {"host_short_form",
       {"127.1", "PORT", "version"},
       "\nERROR: invalid <hostname> parameter '127.1' (an IPv4 address is expected).\n"},
      {"host_garbage",
       {"127.0.0.1x", "PORT", "erase"},
       "\nERROR: invalid <hostname> parameter '127.0.0.1x' (an IPv4 address is expected).\n"},
  };
}

class TessflashRefusal : public TessflashTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TessflashRefusal, ExplainsOnTheErrorStreamAndSendsNothing) {
  const RefusalCase& c = GetParam();
  dir.write("short.hex", boot_image(65535));
  dir.write("hidden.hex", [] {
    std::string bytes = image_bytes(65536);
    bytes.replace(0, 34, std::string("x\0KRX2/XS, Rel. C, ROM-Version: 1", 34));
    return bytes;
  }());
  dir.write("plain.hex", image_bytes(131072).replace(0, 4, "boot"));
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    replace_all(a, "PORT", port());
    replace_all(a, "DIR", dir.path());
  }
  const ChildRun result = testkit::run_child(kTessflash, args);
  std::string expected = c.err;
  replace_all(expected, "{USAGE}", kUsageText);
  replace_all(expected, "DIR", dir.path());
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 1);
  // A short wait: silence is the expected outcome.
  EXPECT_FALSE(sim.wait_for_request("<VERSION>", 1, Millis(200))) << "traffic was sent";
  EXPECT_TRUE(sim.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(CommandLines, TessflashRefusal, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& info) { return info.param.name; });

// --- Silence, time-outs and re-sends ------------------------------------------------------

TEST_F(TessflashTest, SilentAdapterTimesOutAfterTwentySeconds) {
  set_faults({"silent"});
  const ChildRun result = run({"version"});
  EXPECT_EQ(result.exit_code, 1);
  ASSERT_TRUE(result.out.starts_with(connecting())) << result.out;
  const std::string tail = "timeout.\nTarget system not responding.\n";
  ASSERT_TRUE(result.out.ends_with(tail)) << result.out;
  const std::string progress =
      result.out.substr(connecting().size(), result.out.size() - connecting().size() - tail.size());
  // At most one progress character a period; a loaded machine stretches the seconds between
  // them, and the whole run, a little.
  EXPECT_GE(progress.size(), 16u) << "one progress character a second";
  EXPECT_LE(progress.size(), 20u);
  EXPECT_EQ(progress.find_first_not_of('.'), std::string::npos);
  EXPECT_GE(result.seconds, 19.5);
  EXPECT_LE(result.seconds, 30.0) << "twenty periods of a second";
  // The request and one re-send per second but the last.
  EXPECT_GE(sim.request_count("<VERSION>"), 19u);
  EXPECT_LE(sim.request_count("<VERSION>"), 21u);
  EXPECT_EQ(result.err, "");
}

struct TimeoutCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> faults;
  std::string ending;
};

class TessflashTimeout : public TessflashTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TessflashTimeout, EndsWithTheTimeoutLines) {
  const TimeoutCase& c = GetParam();
  set_faults(c.faults);
  std::vector<std::string> args = c.args;
  if (args.size() > 1) args[1] = dir.write("image.bin", k3000);
  const ChildRun result = run(args, {kFastPeriod});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with(c.ending)) << result.out;
  EXPECT_EQ(result.err, "");
  if (c.name == "start_answer") {
    EXPECT_GE(sim.request_count("<ERASE>"), 15u) << "the request is re-sent each period";
  }
  if (c.name == "upload") {
    ASSERT_EQ(sim.uploads().size(), 1u);
    EXPECT_EQ(sim.uploads()[0].blocks, 2) << "blocks are never re-sent on a time-out";
  }
  if (c.name == "end_of_load") {
    const auto requests = sim.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.starts_with("<END_LOAD>"); }),
              1)
        << "the end of the load is never re-sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, TessflashTimeout,
    ::testing::Values(TimeoutCase{"start_answer",
                                  {"erase"},
                                  {"ignore=<ERASE>"},
                                  "timeout.\nTarget system not responding.\n"},
                      TimeoutCase{"upload",
                                  {"formatdisk", "IMAGE"},
                                  {"ignore-from-block=2"},
                                  "timeout while uploading.\nTarget system no longer responding.\n"},
                      TimeoutCase{"end_of_load",
                                  {"formatdisk", "IMAGE"},
                                  {"ignore=<END_LOAD>"},
                                  "timeout.\nTarget system no longer responding.\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TessflashTest, StartRequestIsResentUntilAnswered) {
  auto erase_requests = std::make_shared<std::atomic<int>>(0);
  sim.add_handler("<ERASE>", [erase_requests](std::string_view, testbed::Replies& replies) {
    if (++*erase_requests < 3) return;
    replies.send("<ERASE_START>");
    replies.send("<ERASE_OK>");
  });
  const ChildRun result = run({"erase"}, {kFastPeriod});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  // A loaded machine may deliver the answer after one more re-send.
  EXPECT_GE(erase_requests->load(), 3);
}

TEST_F(TessflashTest, ErasePhaseIsTimedWithoutResending) {
  sim.add_handler("<ERASE>",
                  [](std::string_view, testbed::Replies& replies) { replies.send("<ERASE_START>"); });
  const ChildRun result = run({"erase"}, {kFastPeriod});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(
      result.out.ends_with("Flash memory is being erased...timeout.\nTarget system not responding.\n"))
      << result.out;
  // Before the start answer arrives a loaded machine may re-send the request; in the erase
  // phase, twenty periods long, nothing is re-sent.
  EXPECT_LT(sim.request_count("<ERASE>"), 4u);
}

TEST_F(TessflashTest, UnreachableAdapterFailsAfterTenReceives) {
  // Nothing listens on this address: every request comes back as port-unreachable. No test
  // binds it, so a free port here cannot be taken over by another test's adapter running
  // in parallel (as a stopped adapter's port on 127.0.0.1 could).
  const std::string nowhere = "127.0.0.254";
  const std::string port = "4000";
  testkit::ChildOptions options;
  // Each failed receive waits for the next re-send: a period short enough to be quick, long
  // enough that ten failures come well before twenty periods.
  options.env = {"TESSFLASH_TEST_PERIOD_MS=200"};
  const ChildRun result =
      testkit::run_child(kTessflash, {nowhere, port, "version"}, options, testkit::kGenerousWait);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "FAILED (connection reset by remote host).\n");
  const std::string connecting_nowhere = "Connecting to target " + nowhere + " on port " + port + "...";
  ASSERT_TRUE(result.out.starts_with(connecting_nowhere)) << result.out;
  EXPECT_EQ(result.out.find_first_not_of('.', connecting_nowhere.size()), std::string::npos)
      << "only progress characters";
  EXPECT_GE(result.seconds, 0.9) << "nine new sockets, 100 ms apart";
}

TEST_F(TessflashTest, CyclicVersionWatchesUntilTheAdapterFallsSilent) {
  auto answers = std::make_shared<std::atomic<int>>(0);
  sim.add_handler("<VERSION>", [answers](std::string_view, testbed::Replies& replies) {
    if (++*answers <= 3) replies.send("<VERSION> " + kVersionText);
  });
  // The period leaves the adapter room to answer before a re-send. One that a loaded machine
  // still causes is answered like any request and uses up one of the three answers: fewer
  // passes link then.
  const ChildRun result = run({"cyclic_version"}, {kFastPeriod});
  EXPECT_EQ(result.exit_code, 1);
  const std::string linked = "{.}OK.\nLinked to target running " + kVersionText + "\n";
  int passes = 0;
  for (std::size_t at = result.out.find("Linked to"); at != std::string::npos;
       at = result.out.find("Linked to", at + 1)) {
    ++passes;
  }
  EXPECT_GE(passes, 1) << result.out;
  std::string expected = connecting() + linked;
  for (int pass = 1; pass < passes; ++pass) expected += "\n" + connecting() + linked;
  expected += "\n" + connecting() + "{.}timeout.\nTarget system not responding.\n";
  EXPECT_TRUE(matches_with_waiting_marks(result.out, expected)) << result.out;
  // A second of answers counted in each pass, 20 periods of silence, then the pause of four
  // periods before the exit.
  EXPECT_GE(result.seconds, passes * 1.0 + 24 * kFastPeriodSeconds);
}

TEST_F(TessflashTest, LateAnswerToAResentVersionIsNoConflict) {
  // The first request is answered only after the re-send has been answered, so that both
  // answers arrive, the second inside the conflict window; one adapter, two requests.
  // With the period of a second the re-send goes out at 1 s and its answer opens a window of
  // 2 s; the first answer at 2 s is a second away from either end.
  auto requests = std::make_shared<std::atomic<int>>(0);
  sim.add_handler("<VERSION>", [requests](std::string_view, testbed::Replies& replies) {
    replies.send("<VERSION> " + kVersionText, ++*requests == 1 ? Millis(2000) : Millis(0));
  });
  const ChildRun result = run({"erase"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_TRUE(matches_with_waiting_marks(result.out, connecting() +
                                                         "{.}.{.}OK.\nFlash memory is being erased...OK.\n"
                                                         "Flash memory has been successfully erased.\n"))
      << result.out;
  EXPECT_EQ(requests->load(), 2);
}

TEST_F(TessflashTest, SecondAnswerToOneRequestIsAConflictEvenAfterAResend) {
  // Two adapters that both answer late: the re-sent request and the first both get two answers.
  sim.add_handler("<VERSION>", [](std::string_view, testbed::Replies& replies) {
    replies.send("<VERSION> " + kVersionText, Millis(1100));
    replies.send("<VERSION> " + kVersionText, Millis(1100));
  });
  const ChildRun result = run({"erase"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("target boards use the same\nIP address 127.0.0.1).\n")) << result.out;
  EXPECT_EQ(sim.request_count("<ERASE>"), 0u);
}

TEST_F(TessflashTest, HardwareMismatchWaitsForEnterOnlyAtATerminal) {
  // Without a terminal the run goes on at once (the flow cases run with /dev/null); at one it
  // waits for Enter as the message box waited for its OK button.
  testbed::FaultPlan plan;
  plan.dest_differ = "KRX2D-1|KRX2D-1";
  sim.set_fault_plan(plan);
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  const std::string image = dir.write("eboot.hex", boot_image(65536));
  testkit::ChildOptions at_terminal;
  at_terminal.stdin_path = ttyname(terminal);
  testkit::ChildProcess child(kTessflash, {"127.0.0.1", port(), "updaterom", image}, at_terminal);
  EXPECT_TRUE(child.wait_for_output(kMismatchBox, testkit::kGenerousWait)) << child.output();
  // The question stands: for as long as the user takes, nothing is answered (a short wait, as
  // silence is the expected outcome).
  EXPECT_FALSE(sim.wait_for_request("<BREAK>", 1, Millis(1500))) << "did not wait for Enter";
  EXPECT_FALSE(child.wait_exit(Millis(0)).has_value());
  ASSERT_EQ(::write(master, "\n", 1), 1);
  EXPECT_EQ(child.wait_exit(testkit::kGenerousWait), 1);
  ::close(terminal);
  ::close(master);
  EXPECT_TRUE(
      child.output().ends_with(kMismatchBox + "FAILED (boot loader does not fit for the hardware).\n"))
      << child.output();
  // The adapter records the datagram on its own thread, possibly after the program ended.
  EXPECT_TRUE(sim.wait_for_request("<BREAK>", 1, testkit::kGenerousWait));
  EXPECT_EQ(sim.request_count("<BREAK>"), 1u);
}

}  // namespace
}  // namespace tessera
