/*
 * Runs the real flash job against a simulated adapter on a loopback address, and for the FTP-copy
 * road against a small FTP server as well. The fixture builds a package folder, a job description
 * is filled from it, and a headless page runs the job to its end while recording its messages as
 * strings. Tests compare that ordered list first, then the outcome, the uploads the adapter
 * received and flash.log. Faults are steered by hooks on the page that change the adapter's
 * behaviour when a certain event or reboot wait comes, so hooks and prepared dialog answers must
 * be in place before the run starts. The gauge and the reboot wait are also tested alone, without
 * a job.
 */
#include "wizard/flash_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>

#include "app_log_test.h"
#include "platform/text_table.h"
#include "testbed/clock_commands.h"
#include "testbed/flashdisk_reader.h"
#include "testbed/headless_flash_page.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/adapter_versions.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/wait_until.h"
#include "wizard/firmhand_strings.h"
#include "wizard/ftp_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessera::testkit::kGenerousWaitMs;
using tessera::testkit::kNewVersionText;
using tessera::testkit::wait_until;
using Events = std::vector<std::string>;

// Set by the build; the folder the real command-line tools are linked from.
const std::string kPackage = TESSERA_PACKAGE_DIR;
constexpr const char* kAddress = "127.0.0.31";
// The reboot waits of the tests: a tick every 10 ms with 100 ms for the answer, so a wait
// outlasts the adapter's 300 ms restart; a silent device ends a wait after about a second.
constexpr int kWaitTicks = 10;
// The third number caps a wait whatever limit the job asks for. The job asks for 90 ticks and the
// page records 90, but a silent device ends the wait after 10.
const RebootWait::Timing kWaitTiming{10, 100, kWaitTicks};

// Message texts of the host, for reading the expected orders.
std::string status(int id, ColorRef colour = STATUS_COLOR_NORMAL) {
  // The colour is written as a decimal number here, while the color events below carry six hex
  // digits. Both must match the page's strings exactly, since events are compared as whole texts.
  return "status " + std::to_string(id) + " " + std::to_string(colour);
}
// An error status with the cause the job named below it.
std::string failed_because(int id, const std::string& cause) {
  // The cause follows the colour after a single space; a status without a cause has no trailing
  // space.
  return status(id, STATUS_COLOR_ERROR) + " " + cause;
}
template <typename... Args>
std::string text(int id, const Args&... args) {
  // Builds the expected cause from the string table, with the arguments, such as a folder's path,
  // put into its placeholders. The tests thus follow a change of wording.
  return platform::FormatText(firmhand::LoadString(id), args...);
}
const std::string kFilesys = "color 400000";
// The step colours mark the first and second copying step, not what is written: normally the boot
// loader is step 1 and the image step 2, on the FTP-copy road the files come first.
const std::string kStep1 = "color A00000";
const std::string kStep2 = "color C08000";
const std::string kReboot = "color 808000";
const std::string kOk = "color 00A000";
const std::string kFailed = "color 0000A0";
// The number is the limit the job asks for, not the ticks that really passed.
const std::string kWait90 = "reboot-wait 90";
const std::string kWait10 = "reboot-wait 10";
// The four digits are ok, user abort, clock not set and stopped. That the device stayed silent
// after its restart is not among them and has to be read from the outcome.
const std::string kDone = "done 1 0 0 0";
const std::string kFailedDone = "done 0 0 0 0";

using namespace firmhand;

// The orders of a job that writes the boot loader, then the image, and sees the device
// restart after each.
const Events kNormalRun({status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_UPDATING_BOOT_ROM),
                         status(IDS_WAIT_REBOOT), kReboot, kWait90, kStep2, status(IDS_FLASHING_IN_PROGRESS),
                         status(IDS_WAIT_REBOOT), kReboot, kWait90, kOk, kDone});

// A package folder with the real tools, one adapter type per case, a run's tree with the new
// firmware, and a simulated adapter that restarts after each update.
class FlashJob : public AppLogTest {
 protected:
  // Skips the test when a tool is not built. The skip leaves this method early, so the adapter and
  // the page then stay null and a derived SetUp must ask IsSkipped before it goes on.
  void SetUp() override {
    AppLogTest::SetUp();
    for (const char* tool : {"tessflash", "tessdisk", "tessmonLight"}) {
      if (!fs::exists(kPackage + "/" + tool)) GTEST_SKIP() << tool << " is not built";
      fs::create_symlink(kPackage + "/" + tool, dir.file(tool));
    }
    // The sections share the keys for building an image and differ in what follows: "clock" asks
    // for the clock to be set, "noclock" has the key with 0 in front, which does not, "cold" turns
    // on the coldboot check, and "t" has nothing extra.
    const std::string common = "files=fw\r\nhecfile=hec.bin|hec.bin\r\neboot=eboot.nb0\r\ndisksize=1280\r\n";
    dir.write("firmhand.ini", "[t]\r\n" + common + "[clock]\r\n" + common + "settime=1|2\r\n" +
                                  "[noclock]\r\n" + common + "settime=0|2\r\n" + "[cold]\r\n" + common +
                                  "CBCheck=1\r\n" + "[logs]\r\n" + common);
    dir.write("fw/version.txt", "4.30\r\n");
    dir.write("fw/web/index.htm", "<html/>");
    dir.write("hec.bin", "hec");
    // Exactly 65536 bytes that begin with BOOT. Both matter, because the job refuses an image of a
    // wrong length or without a known start before it sends anything.
    dir.write("eboot.nb0", "BOOT" + std::string(65536 - 4, '\x01'));
    // job() hands this folder over as the run's tree, so it has to exist before a job starts.
    fs::create_directories(tree());

    testbed::AdapterConfig config;
    config.update_silence = 300ms;
    config.reset_silence = 300ms;
    // The version the adapter reports once an update has gone through; the normal run checks that
    // it changed.
    config.updated_version_text = kNewVersionText;
    // Port 0 lets the system pick a free port, so the number has to be asked from the adapter
    // afterwards.
    adapter = std::make_unique<testbed::SimAdapter>(kAddress, 0, config);
    page = std::make_unique<HeadlessFlashPage>(kAddress, adapter->port(), kWaitTiming);
    theApp.bEnhancedExpert = false;
  }
  // The page goes before the adapter because its hooks call into the adapter. The expert flag is
  // global and is cleared here so that it does not leak into the next test.
  void TearDown() override {
    theApp.bEnhancedExpert = false;
    page.reset();
    adapter.reset();
    AppLogTest::TearDown();
  }
  std::string tree() const { return dir.file("run-tree"); }

  // Describes a plain run. Fields not set here keep their defaults, under which the boot loader is
  // written too and a step gets five tries; tests change single fields on the returned copy.
  FlashData job(const AdapterTypeEntry* type) const {
    FlashData data;
    // Just a pointer to the fixture's entry, so a later change of type.section still reaches the
    // job, provided it is made before run().
    data.pAdapterType = type;
    data.tmpDir = tree();
    data.exePath = dir.path();
    data.ip = kAddress;
    data.port = adapter->port();
    return data;
  }
  // Runs the job to its end through the page. An empty result means that the job did not end in
  // time: that fails the test, and a default outcome is returned so that the caller's own checks
  // can still run.
  FlashOutcome run(FlashData data) {
    flash.rebootPoll = 5ms;
    const auto outcome = page->Run(flash, data);
    EXPECT_TRUE(outcome.has_value()) << "the job did not end";
    return outcome.value_or(FlashOutcome{});
  }
  // The device ignores the reboot probes of the waits whose numbers are given, as a device
  // that did not come back; it answers again once such a wait has ended.
  void silence_waits(std::vector<int> numbers) {
    // Waits are numbered from 1 within a run, so in a normal run 1 follows the boot loader and 2
    // the image. Only the version probes are ignored; uploads would still be taken.
    page->onWaitBegins = [this, numbers](int n) {
      if (!std::count(numbers.begin(), numbers.end(), n)) return;
      testbed::FaultPlan plan;
      plan.ignore_prefixes = {"<VERSION>"};
      adapter->set_fault_plan(plan);
    };
    // Setting an empty plan drops every fault of the adapter, not just this one, so this helper
    // cannot be combined with fail_updates_until in one run.
    page->onWaitEnds = [this](int, bool) { adapter->set_fault_plan({}); };
  }
  // The device stops answering anything as the wait with the given number begins, as a device
  // that never came back.
  void gone_from_wait(int number) {
    // Unlike silence_waits this covers all requests and nothing lifts it again, so the steps after
    // the wait, such as setting the clock, fail too.
    page->onWaitBegins = [this, number](int n) {
      if (n != number) return;
      testbed::FaultPlan plan;
      plan.silent = true;
      adapter->set_fault_plan(plan);
    };
  }
  // Every boot-loader and image update ends in an error answer until the given event has
  // been seen count times.
  void fail_updates_until(const std::string& event, int count) {
    testbed::FaultPlan plan;
    plan.update_answer = "<UPDATE_ERROR> 3";
    adapter->set_fault_plan(plan);
    // The counter lives inside the hook, which is why the lambda is mutable. With "coldboot 1" and
    // 2 the first warning leaves the fault in place and the second lifts it; with an event that
    // does not occur, such as "never", the updates fail for the whole run.
    page->onEvent = [this, event, count, seen = 0](const std::string& e) mutable {
      if (e == event && ++seen == count) adapter->set_fault_plan({});
    };
  }
  // An upload counts only if it finished and its checksum was right, so a broken transfer does not
  // pass as a written image.
  std::size_t uploads(const char* request) const {
    const auto all = adapter->uploads();
    return std::count_if(all.begin(), all.end(), [&](const testbed::Upload& u) {
      return u.request == request && u.finished && u.checksum_ok;
    });
  }
  // Counts the places where the text occurs in flash.log, also inside longer lines. Callers
  // therefore include a closing bracket or a trailing space where a shorter match would be
  // ambiguous.
  std::size_t log_count(const std::string& line) {
    const std::string text = dir.read("flash.log");
    std::size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  // The fourth field names the section of firmhand.ini; tests choose their case by changing it.
  AdapterTypeEntry type{0, "Test type", "", "t", ""};
  std::unique_ptr<testbed::SimAdapter> adapter;
  std::unique_ptr<HeadlessFlashPage> page;
  CFlashThread flash;
};

// The reference run: both images arrive once, on their first try, and a restart is awaited after
// each of them.
TEST_F(FlashJob, NormalOrderWritesBootLoaderThenImageAndWaitsForEachRestart) {
  ASSERT_TRUE(run(job(&type)).ok);
  EXPECT_EQ(page->Events(), kNormalRun);
  EXPECT_EQ(uploads("<UPDATEROM>"), 1u);
  EXPECT_EQ(uploads("<FORMATDISK>"), 1u);
  // The adapter takes on the new version only through an update, so this shows that the image had
  // its effect and was not merely sent.
  EXPECT_EQ(adapter->config().version_text, kNewVersionText);
  const std::string logged = log();
  EXPECT_NE(logged.find("CopyEbootToDevice, try no <1>\n"), std::string::npos);
  EXPECT_NE(logged.find("CopyFilesysToDevice, try no <1>\n"), std::string::npos);
  // The gauge starts at 1 and never shows 0 or 100.
  const auto gauge = page->GaugePositions();
  ASSERT_FALSE(gauge.empty());
  EXPECT_EQ(gauge.front(), 1);
  EXPECT_EQ(*std::min_element(gauge.begin(), gauge.end()), 1);
  EXPECT_LE(*std::max_element(gauge.begin(), gauge.end()), 99);
}

TEST(Gauge, CountsOneToNinetyNineAndWraps) {
  HeadlessFlashPage host("127.0.0.1", 1, RebootWait::Timing{});
  CGaugeThread gauge;
  gauge.pPage = &host;
  // No pause between steps, so that 250 positions come quickly.
  gauge.step = 0ms;
  ASSERT_TRUE(gauge.Start(kGenerousWaitMs, false));
  wait_until([&] { return host.GaugePositions().size() >= 250; });
  gauge.Stop(kGenerousWaitMs);
  const auto positions = host.GaugePositions();
  // Guards the indexing below: were the gauge too slow, the loop would read past the end of the
  // list.
  ASSERT_GE(positions.size(), 250u);
  // 250 positions cover two wraps: index 98 gives 99, index 99 gives 1 again, and index 249 gives
  // 249 % 99 + 1 = 52.
  for (std::size_t i = 0; i < 250; ++i) EXPECT_EQ(positions[i], static_cast<int>(i % 99) + 1) << i;
}

// The colour of step 1 still appears, but without a status, an upload or a wait, and the log says
// that the boot loader was left out.
TEST_F(FlashJob, WithoutBootLoaderTheImageStepFollowsAtOnce) {
  FlashData data = job(&type);
  data.bUpdateROM = false;
  ASSERT_TRUE(run(data).ok);
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, kStep2, status(IDS_FLASHING_IN_PROGRESS),
                    status(IDS_WAIT_REBOOT), kReboot, kWait90, kOk, kDone}));
  EXPECT_EQ(uploads("<UPDATEROM>"), 0u);
  EXPECT_EQ(log_count("EBOOT will NOT be updated!"), 1u);
}

struct RetryCase {
  // Becomes part of the test's name, for which googletest accepts only letters, digits and
  // underscores.
  const char* label;
  int retries;
};

class FlashRetries : public FlashJob, public testing::WithParamInterface<RetryCase> {};

TEST_P(FlashRetries, AFailingStepShowsItsErrorOnlyOnTheLastTry) {
  // No event is called "never", so the fault stays for the whole run.
  fail_updates_until("never", 1);
  FlashData data = job(&type);
  data.retries = GetParam().retries;
  EXPECT_FALSE(run(data).ok);
  Events expected{status(IDS_CREATING_FILESYS), kFilesys};
  // Each try shows the step's colour and status again, but the error status comes once, after the
  // last. With five tries that makes five pairs and one error, while flash.log gets an error for
  // each try.
  for (int i = 0; i < data.retries; ++i) {
    expected.insert(expected.end(), {kStep1, status(IDS_UPDATING_BOOT_ROM)});
  }
  expected.insert(expected.end(), {status(IDS_UPDATE_ERROR, STATUS_COLOR_ERROR), kFailed, kFailedDone});
  EXPECT_EQ(page->Events(), expected);
  EXPECT_EQ(log_count("Updating BOOT-ROM - ERROR!"), static_cast<std::size_t>(data.retries));
  EXPECT_EQ(log_count("CopyEbootToDevice, try no <" + std::to_string(data.retries) + ">"), 1u);
}

INSTANTIATE_TEST_SUITE_P(FlashJob, FlashRetries, testing::Values(RetryCase{"one", 1}, RetryCase{"five", 5}),
                         [](const auto& info) { return std::string(info.param.label); });

// With tries left, silence after the boot loader does not repeat the upload: the job goes on to
// the image, and its events equal those of a normal run.
TEST_F(FlashJob, SilentAfterTheBootLoaderOnAnEarlyTryCountsAsDone) {
  silence_waits({1});
  ASSERT_TRUE(run(job(&type)).ok);
  EXPECT_EQ(page->Events(), kNormalRun);
  EXPECT_EQ(uploads("<UPDATEROM>"), 1u);
  // Ignored probes are counted as well, so this shows that the first wait used up its ten ticks
  // instead of being skipped.
  EXPECT_GE(adapter->request_count("<VERSION>"), static_cast<std::size_t>(kWaitTicks));
}

TEST_F(FlashJob, SilentAfterTheImageOnTheLastTryFails) {
  silence_waits({2});
  FlashData data = job(&type);
  // With a single try the first is also the last, and on the last try silence after the restart is
  // a failure.
  data.retries = 1;
  EXPECT_FALSE(run(data).ok);
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_UPDATING_BOOT_ROM),
                    status(IDS_WAIT_REBOOT), kReboot, kWait90, kStep2, status(IDS_FLASHING_IN_PROGRESS),
                    status(IDS_WAIT_REBOOT), kReboot, kWait90, status(IDS_NO_ANSWER, STATUS_COLOR_ERROR),
                    kFailed, kFailedDone}));
}

// The device may have come back at a new address (by DHCP, say): the update stands, but the
// job says that the device was not heard again, on the page and in flash.log.
TEST_F(FlashJob, SilentAfterTheImageOnAnEarlyTryIsDoneButSaysSo) {
  silence_waits({2});
  const FlashOutcome outcome = run(job(&type));
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.noAnswerAfterRestart);
  EXPECT_FALSE(outcome.clockNotSet);
  // kDone still ends the list, because its digits do not include the missing answer; the warning
  // is put just before it, after the success colour.
  Events expected = kNormalRun;
  expected.insert(expected.end() - 1, status(kNoAnswerAfterRestartText, STATUS_COLOR_WARNING));
  EXPECT_EQ(page->Events(), expected);
  EXPECT_EQ(log_count(LoadString(kNoAnswerAfterRestartText)), 1u);
}

TEST_F(FlashJob, StopEndsARebootWaitAtOnceAndTheJobAsStopped) {
  // The product's wait: a silent device would hold it for three minutes.
  page = std::make_unique<HeadlessFlashPage>(kAddress, adapter->port(), RebootWait::Timing{});
  // Without this the adapter would answer after its restart and end the wait by itself, and the
  // test would not show that closing does it.
  silence_waits({1});
  using Clock = std::chrono::steady_clock;
  // Atomic because the hook may run on another thread than the test that reads the time.
  std::atomic<Clock::time_point> closedAt{};
  page->onEvent = [this, &closedAt](const std::string& event) {
    if (event != kWait90) return;
    closedAt = Clock::now();
    page->Close();
  };
  const FlashOutcome outcome = run(job(&type));
  // Makes sure that the hook ran; otherwise the time below would be measured from the clock's
  // epoch.
  ASSERT_NE(closedAt.load(), Clock::time_point{});
  EXPECT_LT(Clock::now() - closedAt.load(), 5s);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.ok);
  // Nothing more is written, and the stop is not shown as a failure.
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_UPDATING_BOOT_ROM),
                    status(IDS_WAIT_REBOOT), kReboot, kWait90, "done 0 0 0 1"}));
  EXPECT_EQ(uploads("<FORMATDISK>"), 0u);
}

TEST_F(FlashJob, BrokenImageBuildEndsBeforeAnythingIsWritten) {
  // Replaces the whole ini file. Because the build fails before any copying step has begun, the
  // done message follows the error status directly, without the failure colour.
  dir.write("firmhand.ini", "[t]\r\nfiles=fw\r\n");  // no hecfile
  EXPECT_FALSE(run(job(&type)).ok);
  EXPECT_EQ(page->Events(), (Events{status(IDS_CREATING_FILESYS), kFilesys,
                                    status(IDS_CREATING_FILESYS_ERROR, STATUS_COLOR_ERROR), kFailedDone}));
  EXPECT_TRUE(adapter->uploads().empty());
}

// A firmware folder shared between packages through a symbolic link goes into the image whole.
TEST_F(FlashJob, LinkedFirmwareFolderGoesWhole) {
  fs::rename(dir.file("fw"), dir.file("fw-4.30"));
  dir.write("fw-4.30/logfile.ini", "[Settings]\r\n");
  dir.write("fw-4.30/upstyp.ups", "database");
  // The target is relative and is resolved from the folder the link lies in, so the link stays
  // valid inside the temporary package.
  fs::create_directory_symlink("fw-4.30", dir.file("fw"));
  ASSERT_TRUE(run(job(&type)).ok) << log();
  // Reads back the image the adapter received, not a file of the package, so the upload is covered
  // as well as the build.
  const flashdisk_reader::Image image = flashdisk_reader::read_image(adapter->uploaded("<FORMATDISK>"));
  ASSERT_TRUE(image.problems.empty()) << image.problems.front();
  // hec.bin lies outside the firmware folder and comes in through the hecfile key; the other files
  // are reached through the link.
  for (const char* file : {"/version.txt", "/logfile.ini", "/upstyp.ups", "/web/index.htm", "/hec.bin"})
    EXPECT_TRUE(image.tree.contains(file)) << file;
  EXPECT_EQ(image.tree.at("/version.txt").content, "4.30\r\n");
}

// The package is broken and the cause worded by functions because both need paths of a temporary
// folder that does not exist yet when the cases are listed.
struct ImageBuildCase {
  const char* label;
  std::function<void(tessera::testkit::TempDir&)> breakPackage;
  std::function<std::string(const tessera::testkit::TempDir&)> cause;  // what the page and flash.log name
};

class ImageBuildFails : public FlashJob, public testing::WithParamInterface<ImageBuildCase> {};

// What the package cannot give is named before anything goes to the device.
TEST_P(ImageBuildFails, NamesTheCauseBeforeTheDeviceHearsAnything) {
  GetParam().breakPackage(dir);
  const std::string cause = GetParam().cause(dir);
  EXPECT_FALSE(run(job(&type)).ok);
  EXPECT_EQ(page->Events(), (Events{status(IDS_CREATING_FILESYS), kFilesys,
                                    failed_because(IDS_CREATING_FILESYS_ERROR, cause), kFailedDone}));
  // Stricter than checking uploads: not even a version probe may have reached the adapter.
  EXPECT_TRUE(adapter->requests().empty());
  const std::string logged = log();
  // The trailing space shows that more follows the error text on its line in flash.log.
  EXPECT_NE(logged.find(LoadString(IDS_CREATING_FILESYS_ERROR) + " "), std::string::npos) << logged;
}

void replace_tessdisk(tessera::testkit::TempDir& package, const std::string& content) {
  // The entry is a symbolic link to the real tool. It has to be removed first, or the write would
  // go through the link and overwrite the tool for all other tests.
  fs::remove(package.file("tessdisk"));
  package.write("tessdisk", content);
  // Read and write but no execute permission, so starting it fails with the system's "Permission
  // denied".
  fs::permissions(package.file("tessdisk"), fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(
    FlashJob, ImageBuildFails,
    testing::Values(
        ImageBuildCase{"no_version_txt", [](auto& p) { fs::remove(p.file("fw/version.txt")); },
                       [](const auto& p) { return text(kFirmwareWithoutVersionText, p.file("fw")); }},
        ImageBuildCase{"empty_version_txt", [](auto& p) { p.write("fw/version.txt", ""); },
                       [](const auto& p) { return text(kFirmwareWithoutVersionText, p.file("fw")); }},
        ImageBuildCase{"emptied_firmware_folder",
                       [](auto& p) {
                         // Leaves a folder that exists but is empty. The job then names the folder
                         // without files and not the missing version.txt, so the folder is looked
                         // at first.
                         fs::remove_all(p.file("fw"));
                         fs::create_directory(p.file("fw"));
                       },
                       [](const auto& p) { return text(kFolderWithoutFilesText, p.file("fw")); }},
        ImageBuildCase{"missing_shared_folder",
                       [](auto& p) {
                         // The shared folder is named but never created; it gets the same text as
                         // an empty one.
                         p.write("firmhand.ini",
                                 "[t]\r\nfiles=fw\r\nsharedfiles=shared\r\nhecfile=hec.bin|hec.bin\r\n"
                                 "eboot=eboot.nb0\r\n");
                       },
                       [](const auto& p) { return text(kFolderWithoutFilesText, p.file("shared")); }},
        ImageBuildCase{"tessdisk_missing", [](auto& p) { fs::remove(p.file("tessdisk")); },
                       [](const auto& p) {
                         // The cause carries the tool's path and the system's own error text,
                         // which tells a missing tool from one that may not be executed.
                         return text(kToolNotStartedText, p.file("tessdisk"), "No such file or directory");
                       }},
        ImageBuildCase{
            "tessdisk_not_executable", [](auto& p) { replace_tessdisk(p, "#!/bin/sh\n"); },
            [](const auto& p) { return text(kToolNotStartedText, p.file("tessdisk"), "Permission denied"); }},
        // Two megabytes of firmware for an image of 1280 kB.
        ImageBuildCase{"disk_full", [](auto& p) { p.write("fw/big.bin", std::string(2 << 20, 'b')); },
                       [](const auto&) { return text(kImageNotBuiltText, "FlashDisk full!"); }}),
    [](const auto& info) { return std::string(info.param.label); });

// The page shows just the short reason, while flash.log also names the file that did not fit.
TEST_F(FlashJob, TessdisksOwnWordsReachFlashLog) {
  dir.write("fw/big.bin", std::string(2 << 20, 'b'));
  EXPECT_FALSE(run(job(&type)).ok);
  const std::string logged = log();
  EXPECT_NE(logged.find("Error: FlashDisk full!"), std::string::npos) << logged;
  EXPECT_NE(logged.find("big.bin: No space left on device"), std::string::npos) << logged;
}

// The job's own look at the boot loader is tessflash's rule, so tessflash refuses an image only
// when something changed in between (here a stand-in that cannot open it): its own words are
// shown, not a network fault.
TEST_F(FlashJob, TessflashsRefusalOfTheBootLoaderIsShownInItsOwnWords) {
  // As with tessdisk, the link is removed before the write so that the real tool is not
  // overwritten.
  fs::remove(dir.file("tessflash"));
  // The shell fills in the fourth argument, which must be the path of the boot loader image; the
  // refusal expected below would not match if the job passed its arguments in another order.
  dir.write("tessflash", "#!/bin/sh\necho \"ERROR: cannot open input file '$4'.\" >&2\nexit 1\n");
  fs::permissions(dir.file("tessflash"), fs::perms::owner_all);
  FlashData data = job(&type);
  data.retries = 1;
  EXPECT_FALSE(run(data).ok);
  const std::string refusal = "ERROR: cannot open input file '" + dir.file("eboot.nb0") + "'.";
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_UPDATING_BOOT_ROM),
                    failed_because(IDS_UPDATING_BOOT_ROM_ERROR, refusal), kFailed, kFailedDone}));
  // The script sends nothing, so an empty list shows that the job itself did not contact the
  // adapter before or after the refusal.
  EXPECT_TRUE(adapter->requests().empty());
  EXPECT_NE(log().find(refusal), std::string::npos);
}

TEST_F(FlashJob, ClockIsSetWithTheTypesOffset) {
  auto clock = std::make_shared<testbed::DeviceClock>();
  // Without these commands the adapter does not understand tessmonLight and the step fails, as in
  // ClockNotSet. The clock is shared with the adapter so that the test can read it after the run.
  testbed::add_clock_commands(*adapter, clock);
  type.section = "clock";
  ASSERT_TRUE(run(job(&type)).ok);
  const Events events = page->Events();
  // The clock comes after the success colour and thus after the last reboot wait, when the device
  // can answer again.
  EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{kOk, status(IDS_SETTING_TIME), kDone}));
  EXPECT_FALSE(clock->date().empty());
}

struct ClockFailureCase {
  const char* label;
  bool goneAfterImage;  // the device never comes back from the restart after the image
  bool ok;
  std::string lastEvents[2];
  // 0 also skips the log check in the test body.
  int logged;  // the text flash.log gets for it, or 0
};

class ClockNotSet : public FlashJob, public testing::WithParamInterface<ClockFailureCase> {};

// The adapter has no clock commands, so tessmonLight fails either way; the image is written on
// the first of five tries, so a silent wait after it does not end the copy loop.
TEST_P(ClockNotSet, IsOnlyAWarningWhenTheDeviceCameBack) {
  const auto& c = GetParam();
  // Wait 2 is the one after the image, so both uploads have gone through when the device falls
  // silent.
  if (c.goneAfterImage) gone_from_wait(2);
  type.section = "clock";
  const FlashOutcome outcome = run(job(&type));
  EXPECT_EQ(outcome.ok, c.ok);
  // The flag goes with a successful run only. When the device is gone the run fails as a whole and
  // the flag stays false.
  EXPECT_EQ(outcome.clockNotSet, c.ok);
  // False in both cases: a device that is gone is reported by the failure and its text, not by
  // this flag.
  EXPECT_FALSE(outcome.noAnswerAfterRestart);
  const Events events = page->Events();
  // The success colour comes even before the failing end, because it is shown when the copying is
  // over and the clock step is still to come.
  EXPECT_EQ(Events(events.end() - 4, events.end()),
            (Events{kOk, status(IDS_SETTING_TIME), c.lastEvents[0], c.lastEvents[1]}));
  if (c.logged) {
    EXPECT_EQ(log_count(LoadString(c.logged)), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FlashJob, ClockNotSet,
    testing::Values(
        ClockFailureCase{
            "device_back", false, true, {status(IDS_CLOCK_NOT_SET, STATUS_COLOR_WARNING), "done 1 0 1 0"}, 0},
        // The failure names the silence, not only the clock.
        ClockFailureCase{"device_gone",
                         true,
                         false,
                         {status(kClockNotSetNoAnswerText, STATUS_COLOR_ERROR), kFailedDone},
                         kClockNotSetNoAnswerText}),
    [](const auto& info) { return std::string(info.param.label); });

// Setting the clock is the one reason for a wait after the image in expert mode: "clock" has 1 in
// front of its settime, "noclock" has 0, and "t" has no such key.
struct ExpertCase {
  const char* section;
  bool waits;  // a 10-tick wait after the image, and the clock
};

class EnhancedExpert : public FlashJob, public testing::WithParamInterface<ExpertCase> {};

TEST_P(EnhancedExpert, WaitsOnlyWhenTheClockIsToBeSet) {
  auto clock = std::make_shared<testbed::DeviceClock>();
  testbed::add_clock_commands(*adapter, clock);
  theApp.bEnhancedExpert = true;
  type.section = GetParam().section;
  ASSERT_TRUE(run(job(&type)).ok);
  Events expected{status(IDS_CREATING_FILESYS),    kFilesys, kStep1,  status(IDS_UPDATING_BOOT_ROM),
                  status(IDS_WAIT_REBOOT),         kReboot,  kWait90, kStep2,
                  status(IDS_FLASHING_IN_PROGRESS)};
  // The wait asks for 10 ticks here instead of the 90 of a normal run. The wait after the boot
  // loader keeps its 90, because the image still has to follow.
  if (GetParam().waits) expected.insert(expected.end(), {status(IDS_WAIT_REBOOT), kReboot, kWait10});
  expected.push_back(kOk);
  if (GetParam().waits) expected.push_back(status(IDS_SETTING_TIME));
  expected.push_back(kDone);
  EXPECT_EQ(page->Events(), expected);
}

INSTANTIATE_TEST_SUITE_P(FlashJob, EnhancedExpert,
                         testing::Values(ExpertCase{"clock", true}, ExpertCase{"noclock", false},
                                         ExpertCase{"t", false}),
                         [](const auto& info) { return std::string(info.param.section); });

TEST_F(FlashJob, EnhancedExpertIgnoresASilentDevice) {
  theApp.bEnhancedExpert = true;
  type.section = "clock";
  auto clock = std::make_shared<testbed::DeviceClock>();
  testbed::add_clock_commands(*adapter, clock);
  silence_waits({2});
  FlashData data = job(&type);
  // A single try makes the silence fall on the last one, which fails a run outside expert mode.
  data.retries = 1;
  const FlashOutcome outcome = run(data);
  EXPECT_TRUE(outcome.ok);
  EXPECT_FALSE(outcome.noAnswerAfterRestart);  // its clock was set: it answered after all
}

TEST_F(FlashJob, ColdbootWarningRepeatsAfterAFailedLoopAndEndsWithTheNotice) {
  type.section = "cold";
  // The second warning lifts the fault: the first loop fails, the second goes through.
  fail_updates_until("coldboot 1", 2);
  FlashData data = job(&type);
  data.bBrokenBootRom = true;
  // One try per loop, so a single refused boot loader ends the loop and brings up the warning
  // again.
  data.retries = 1;
  ASSERT_TRUE(run(data).ok);
  // No reboot waits in the coldboot loop.
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, "coldboot 1", kStep1,
                    status(IDS_UPDATING_BOOT_ROM), status(IDS_UPDATE_ERROR, STATUS_COLOR_ERROR), "coldboot 1",
                    kStep1, status(IDS_UPDATING_BOOT_ROM), kStep2, status(IDS_FLASHING_IN_PROGRESS),
                    status(IDS_WAIT_REBOOT), kReboot, kWait90, kOk, "coldboot 2", kDone}));
}

TEST_F(FlashJob, ColdbootCancelledBeforeCopyingIsAUserAbort) {
  type.section = "cold";
  FlashData data = job(&type);
  data.bBrokenBootRom = true;
  // Answers are taken in order, one for each coldboot dialog.
  page->coldbootAnswers = {DIALOG_CANCEL};
  const FlashOutcome outcome = run(data);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.userAbort);
  // No error status appears, since nothing went wrong; the failure colour and the abort digit are
  // all the page gets.
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, "coldboot 1", kFailed, "done 0 1 0 0"}));
  EXPECT_TRUE(adapter->uploads().empty());
}

TEST_F(FlashJob, ColdbootCancelledAfterAFailedLoopIsAFailure) {
  type.section = "cold";
  fail_updates_until("never", 1);
  FlashData data = job(&type);
  data.bBrokenBootRom = true;
  data.retries = 1;
  page->coldbootAnswers = {DIALOG_OK, DIALOG_CANCEL};
  const FlashOutcome outcome = run(data);
  EXPECT_FALSE(outcome.ok);
  // Cancelling is a user abort only as long as no copy loop has failed. After that the run counts
  // as a failure, which matters for the wizard: failures raise its count, aborts do not.
  EXPECT_FALSE(outcome.userAbort);
  const Events events = page->Events();
  EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{"coldboot 1", kFailed, kFailedDone}));
}

struct RepairCase {
  const char* label;
  // One answer for each prompt, in order: true goes on with the loop, false cancels.
  std::deque<bool> answers;
  int failingLoops;  // copy loops that fail before the device takes the update
  bool ok;
  bool userAbort;
  int prompts;
};

class RepairPrompt : public FlashJob, public testing::WithParamInterface<RepairCase> {};

TEST_P(RepairPrompt, AsksBeforeEveryLoop) {
  const auto& c = GetParam();
  // The fault is lifted at the prompt after the last loop that should fail: for one failing loop
  // at the second "repair". The 1000 of the last case is never reached, so there the updates fail
  // until the user cancels.
  if (c.failingLoops > 0) fail_updates_until("repair", c.failingLoops + 1);
  FlashData data = job(&type);
  data.bRepairDev = true;
  data.retries = 1;
  page->repairAnswers = c.answers;
  const FlashOutcome outcome = run(data);
  EXPECT_EQ(outcome.ok, c.ok);
  EXPECT_EQ(outcome.userAbort, c.userAbort);
  const Events events = page->Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "repair"), c.prompts);
  EXPECT_EQ(std::count(events.begin(), events.end(), kWait90), c.ok ? 1 : 0);  // only after the image
}

INSTANTIATE_TEST_SUITE_P(FlashJob, RepairPrompt,
                         testing::Values(RepairCase{"ok_at_once", {true}, 0, true, false, 1},
                                         RepairCase{"cancel_at_once", {false}, 0, false, true, 1},
                                         RepairCase{"ok_then_again", {true, true}, 1, true, false, 2},
                                         RepairCase{"ok_then_cancel", {true, false}, 1000, false, false, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlashJob, MultiFlashBuildsNoImageAndDoesNotWaitAfterIt) {
  // The bytes need not form a real image, because the job sends the existing file as it is.
  dir.write("filesys.bin", std::string(4096, 'i'));  // the multi-flash page builds it once per run
  FlashData data = job(&type);
  data.bMultiFlash30 = true;
  ASSERT_TRUE(run(data).ok);
  // The messages for building the image are absent, and none of them waits after the second step;
  // the wait after the boot loader remains.
  EXPECT_EQ(page->Events(), (Events{kStep1, status(IDS_UPDATING_BOOT_ROM), status(IDS_WAIT_REBOOT), kReboot,
                                    kWait90, kStep2, status(IDS_FLASHING_IN_PROGRESS), kOk, kDone}));
  // Removes the image the runs shared, which sets up the second half of the test.
  flash.DeleteFilesys();
  EXPECT_FALSE(fs::exists(dir.file("filesys.bin")));

  FlashData failing = job(&type);
  failing.bMultiFlash56 = true;
  failing.retries = 1;
  EXPECT_FALSE(run(failing).ok);  // no image any more
  const Events events = page->Events();
  // A missing image ends in the status for multi-flash errors, not in the general update error.
  EXPECT_EQ(Events(events.end() - 3, events.end()),
            (Events{status(IDS_MULTI_UPDATE_ERROR, STATUS_COLOR_ERROR), kFailed, kFailedDone}));
}

// The job is started directly and not through page->Run, so the page is entered by hand and the
// type is the part that is missing. The thread must then end by itself without a message, not even
// a done.
TEST_F(FlashJob, RunWithoutPageOrTypeSendsNothing) {
  FlashData data = job(nullptr);
  data.pPage = page.get();
  flash.SetData(data);
  ASSERT_TRUE(flash.Start(kGenerousWaitMs, false));
  flash.Stop();
  EXPECT_TRUE(page->Events().empty());
}

struct RebootProbeCase {
  const char* label;
  bool otherPort;  // the answers leave from another port of the address
  // The smaller of this cap and the limit given to Begin ends a wait without an answer.
  int maxTicks;    // of the timing; the wait is begun with a limit of 3
  bool answered;
  int ticks;  // ticks until the wait ended
};

// The cap of the default timing, which lies above the limit of 3 used here, so that the limit
// decides.
const int kNoTickCap = RebootWait::Timing{}.maxTicks;

class RebootProbe : public testing::TestWithParam<RebootProbeCase> {};

TEST_P(RebootProbe, OnlyTheDevicesOwnAnswerEndsTheWait) {
  testbed::SimAdapter adapter("127.0.0.32", 0);
  testbed::FaultPlan plan;
  plan.answer_from_other_port = GetParam().otherPort;
  adapter.set_fault_plan(plan);
  // The test calls Tick itself, so the interval between ticks can be 0; 100 ms remain for an
  // answer.
  RebootWait wait(RebootWait::Timing{0, 100, GetParam().maxTicks});
  wait.Begin("127.0.0.32", adapter.port(), 3);
  EXPECT_EQ(wait.TimerId(), RebootWait::kTimerId);
  // Starts at 1 to include the call that returns false. An answer on the first tick gives 1,
  // answers from a foreign port are not accepted and run into the limit of 3, and a cap of 2 ends
  // the wait after 2.
  int ticks = 1;
  while (wait.Tick()) ++ticks;
  EXPECT_EQ(ticks, GetParam().ticks);
  // An id of 0 tells that no timer is running any more.
  EXPECT_EQ(wait.TimerId(), 0);
  EXPECT_EQ(wait.Answered(), GetParam().answered);
  EXPECT_FALSE(wait.Tick());  // an ended wait stays ended
}

INSTANTIATE_TEST_SUITE_P(FlashJob, RebootProbe,
                         testing::Values(RebootProbeCase{"device", false, kNoTickCap, true, 1},
                                         RebootProbeCase{"other_port", true, kNoTickCap, false, 3},
                                         RebootProbeCase{"capped", true, 2, false, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- FTP-copy order ----------------------------------------------------------------------

class FtpCopyJob : public FlashJob {
 protected:
  void SetUp() override {
    FlashJob::SetUp();
    // A skip in the base method returns only from that method; without this check the setup would
    // go on for a test that will not run.
    if (IsSkipped()) return;
    // A file the package does not have, to show that copying removes what is left from an older
    // firmware, or that a refused job leaves it alone.
    device.write("flash/old.txt", "old");
    server = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{kAddress, device.path(), {}});
    ftp_timeouts().listRetryGapMs = 10;
  }
  void TearDown() override {
    // The timeouts are one global object, so the shortened gap has to be undone for the tests that
    // follow.
    ftp_timeouts() = FtpTimeouts{};
    FlashJob::TearDown();
  }
  // Turns a plain job into one that copies files by FTP. User, password and port come from the
  // running server, so a test that replaces the server must do so before calling this.
  FlashData ftp_job(const AdapterTypeEntry* type) const {
    FlashData data = job(type);
    data.bUseFTPCopy = true;
    data.ftpAvail = true;
    data.ftpUser = server->user();
    data.ftpPass = server->password();
    data.ftpPort = server->port();
    return data;
  }
  tessera::testkit::TempDir device;
  std::unique_ptr<tessera::testkit::FtpPeer> server;
};

// The reverse of the image order. The files go to the running device, so no restart is awaited
// after them, and the one wait follows the boot loader.
TEST_F(FtpCopyJob, FilesGoFirstThenTheBootLoader) {
  ASSERT_TRUE(run(ftp_job(&type)).ok);
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_FLASHING_IN_PROGRESS), kStep2,
                    status(IDS_UPDATING_BOOT_ROM), status(IDS_WAIT_REBOOT), kReboot, kWait90, kOk, kDone}));
  EXPECT_EQ(device.read("flash/version.txt"), "4.30\r\n");
  EXPECT_EQ(device.read("flash/hec.bin"), "hec");
  EXPECT_FALSE(fs::exists(device.file("flash/old.txt")));
  // The status about creating the image is shown on this road too, but no image file remains and
  // none is uploaded.
  EXPECT_FALSE(fs::exists(dir.file("filesys.bin")));
  EXPECT_EQ(uploads("<FORMATDISK>"), 0u);
  EXPECT_EQ(uploads("<UPDATEROM>"), 1u);
}

TEST_F(FtpCopyJob, WithoutBootLoaderTheDeviceIsResetAndAwaited) {
  FlashData data = ftp_job(&type);
  data.bUpdateROM = false;
  ASSERT_TRUE(run(data).ok);
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_FLASHING_IN_PROGRESS), kStep2,
                    status(IDS_WAIT_REBOOT), kReboot, kWait90, kOk, kDone}));
  // The FTP copy does not restart the device by itself, and with no boot loader to write nothing
  // else would, so the job sends a reset and then waits as usual.
  EXPECT_EQ(adapter->request_count("RESET"), 1u);
  const std::string logged = log();
  EXPECT_NE(logged.find("EBOOT will NOT be updated!\nBooting adapter ...\n"), std::string::npos) << logged;
}

TEST_F(FtpCopyJob, NoBootLoaderTryWhenEveryUploadFails) {
  // Put in place before ftp_job, which reads the port of the new server. The option makes every
  // upload fail.
  server = std::make_unique<tessera::testkit::FtpPeer>(
      tessera::testkit::FtpPeerOptions{kAddress, device.path(), {"full=*"}});
  FlashData data = ftp_job(&type);
  data.retries = 2;
  EXPECT_FALSE(run(data).ok);
  EXPECT_EQ(page->Events(),
            (Events{status(IDS_CREATING_FILESYS), kFilesys, kStep1, status(IDS_FLASHING_IN_PROGRESS), kStep1,
                    status(IDS_FLASHING_IN_PROGRESS), status(IDS_UPDATE_ERROR, STATUS_COLOR_ERROR), kFailed,
                    kFailedDone}));
  EXPECT_EQ(uploads("<UPDATEROM>"), 0u);
  EXPECT_FALSE(fs::exists(device.file("flash/version.txt")));  // no version the mirror did not finish
  EXPECT_EQ(log_count("Flashing device - ERROR!"), 2u);
  EXPECT_EQ(log_count("CopyFilesysToDevice, try no <2>"), 1u);
  // The boot loader is not even tried, so a device whose files could not be copied keeps the one
  // it has.
  EXPECT_EQ(log_count("CopyEbootToDevice"), 0u);
}

// Even with a broken boot loader no warning comes before the copying on this road; the notice at
// the end stays.
TEST_F(FtpCopyJob, ColdbootTypeShowsOnlyTheNotice) {
  type.section = "cold";
  FlashData data = ftp_job(&type);
  data.bBrokenBootRom = true;
  ASSERT_TRUE(run(data).ok);
  const Events events = page->Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "coldboot 1"), 0);
  EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{kOk, "coldboot 2", kDone}));
}

struct BrokenPackageCase {
  const char* label;
  std::function<void(tessera::testkit::TempDir&)> breakPackage;
  // Shows which check refused the package: the one for the firmware files or the one for the boot
  // loader image.
  int failedStep;  // the status the job ends with
  std::function<std::string(const tessera::testkit::TempDir&)> cause;
};

class BrokenPackage : public FtpCopyJob, public testing::WithParamInterface<BrokenPackageCase> {};

// On every road, what the package cannot give ends the job before the device hears anything:
// no frame for the adapter, nothing changed in its FTP tree.
TEST_P(BrokenPackage, IsRefusedOnEveryRoadBeforeTheDeviceIsTouched) {
  const auto& c = GetParam();
  c.breakPackage(dir);
  // Worded after the package is broken and used for all roads, since the cause must not depend on
  // the road taken.
  const std::string cause = c.cause(dir);
  const Events expected{status(IDS_CREATING_FILESYS), kFilesys, failed_because(c.failedStep, cause),
                        kFailedDone};
  struct Road {
    const char* name;
    bool keep, repair, ftpCopy;
  };
  // The roads run one after the other on the same package and the same device, so a change made by
  // one of them would still be seen by the checks after the loop.
  for (const Road road : {Road{"defaults", false, false, false}, Road{"keep", true, false, false},
                          Road{"repair", false, true, false}, Road{"ftp_copy", false, false, true},
                          Road{"ftp_copy_keep", true, false, true}}) {
    SCOPED_TRACE(road.name);
    // A new page for each road, or the events of the earlier roads would still be in its list.
    page = std::make_unique<HeadlessFlashPage>(kAddress, adapter->port(), kWaitTiming);
    FlashData data = road.ftpCopy ? ftp_job(&type) : job(&type);
    data.bUseOldCfg = road.keep;
    data.bRepairDev = road.repair;
    EXPECT_FALSE(run(data).ok);
    EXPECT_EQ(page->Events(), expected);
  }
  EXPECT_TRUE(adapter->requests().empty());
  // Not even a login is allowed: the package is checked before the job connects to the FTP server.
  EXPECT_EQ(server->connections(), 0);
  EXPECT_EQ(device.read("flash/old.txt"), "old");
  EXPECT_FALSE(fs::exists(device.file("flash/version.txt")));
  // One entry for each of the five roads; the trailing space asks for the cause to follow the
  // text.
  EXPECT_EQ(log_count(LoadString(c.failedStep) + " "), 5u);
}

std::string eboot_path(const tessera::testkit::TempDir& p) { return p.file("eboot.nb0"); }

// The length is judged before the content: 0 and 60004 bytes get the text about the length, while
// 131072 bytes without a known start and 65536 bytes with an unknown banner pass that check and
// get the text about the format.
INSTANTIATE_TEST_SUITE_P(
    FtpCopyJob, BrokenPackage,
    testing::Values(
        BrokenPackageCase{"no_version_txt", [](auto& p) { fs::remove(p.file("fw/version.txt")); },
                          IDS_CREATING_FILESYS_ERROR,
                          [](const auto& p) { return text(kFirmwareWithoutVersionText, p.file("fw")); }},
        BrokenPackageCase{"emptied_firmware_folder",
                          [](auto& p) {
                            fs::remove_all(p.file("fw"));
                            fs::create_directory(p.file("fw"));
                          },
                          IDS_CREATING_FILESYS_ERROR,
                          [](const auto& p) { return text(kFolderWithoutFilesText, p.file("fw")); }},
        BrokenPackageCase{"no_boot_loader_image", [](auto& p) { fs::remove(eboot_path(p)); },
                          IDS_UPDATING_BOOT_ROM_ERROR,
                          [](const auto& p) { return text(kBootLoaderUnreadableText, eboot_path(p)); }},
        BrokenPackageCase{"empty_boot_loader_image", [](auto& p) { p.write("eboot.nb0", ""); },
                          IDS_UPDATING_BOOT_ROM_ERROR,
                          [](const auto& p) { return text(kBootLoaderLengthText, eboot_path(p)); }},
        BrokenPackageCase{"short_boot_loader_image",
                          [](auto& p) { p.write("eboot.nb0", "BOOT" + std::string(60000, '\x01')); },
                          IDS_UPDATING_BOOT_ROM_ERROR,
                          [](const auto& p) { return text(kBootLoaderLengthText, eboot_path(p)); }},
        BrokenPackageCase{"no_boot_loader", [](auto& p) { p.write("eboot.nb0", std::string(131072, 'x')); },
                          IDS_UPDATING_BOOT_ROM_ERROR,
                          [](const auto& p) { return text(kBootLoaderFormatText, eboot_path(p)); }},
        // A banner of a board tessflash does not know: refused as tessflash refuses it.
        BrokenPackageCase{"unknown_board",
                          [](auto& p) {
                            std::string image = "KRX9/ZZ, Rel. A, ROM-Version: 9.99";
                            // Padded to a length that is accepted, so that the banner alone can be
                            // the reason for the refusal.
                            image.resize(65536, '\0');
                            p.write("eboot.nb0", image);
                          },
                          IDS_UPDATING_BOOT_ROM_ERROR,
                          [](const auto& p) { return text(kBootLoaderFormatText, eboot_path(p)); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpCopyJob, LogFolderIsPreparedForTypesThatKeepLogs) {
  // Writing this file creates the cflash folder on the device, below which the log folder is
  // expected.
  device.write("cflash/.keep", "");
  // The folder's name is taken from the logfile.ini in the run's tree, the one job() passes as
  // tmpDir, and not from the package.
  dir.write("run-tree/logfile.ini", "[Settings]\r\nlogfilepath=mylogs\r\n");
  // Set on the fixture's entry before the run; 10 is a device number whose types keep logs.
  type.DevID = 10;
  FlashData data = ftp_job(&type);
  ASSERT_TRUE(run(data).ok);
  EXPECT_TRUE(fs::is_directory(device.file("cflash/mylogs")));
}

}  // namespace
