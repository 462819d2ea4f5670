// The CELLORA log rescue against the FTP test peer, with scripted questions and progress.
#include "wizard/cellora_rescue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include "ftp_device.h"

namespace {

namespace fs = std::filesystem;

// The rescue's texts, as the text table gives them.
const std::string kCelloraQuestion = "CELLORA log files found! Save them?";
const std::string kCelloraFolderTitle = "Select a folder to store CELLORA logfiles:";
const std::string kNoCelloraLogs = "No CELLORA logs found.";
const std::string kCelloraCancelled = "cancel";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The local date, days before today, as the device names its daily logs.
std::string day_stamp(int daysBack) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The day may become 0 or negative here; mktime carries it into the month before. On 1 March,
  // one day back gives day 0, which becomes the last day of February.
  local.tm_mday -= daysBack;
  local.tm_hour = 12;  // away from the hours a clock change skips or repeats
  // Lets mktime find out whether summer time holds on the resulting day, which may differ from
  // today.
  local.tm_isdst = -1;
  const std::time_t then = std::mktime(&local);
  // Converts back so that the fields strftime reads are those of the normalised time.
  localtime_r(&then, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// The names of the entries of a folder (none when it does not exist).
std::set<std::string> entries_of(const std::string& folder) {
  std::set<std::string> names;
  // With an error code the iterator does not throw on a folder it cannot open but starts at its
  // end. A missing folder therefore looks the same as an empty one, and tests that need the
  // difference must check for existence.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

// Stands in for the dialogs: answers come from queues filled by the test, and what the rescue
// shows is recorded for comparison. Once a queue is empty the answer is a cancel, so a rescue that
// keeps asking comes to an end instead of looping.
struct ScriptedRescueUi : CelloraRescueUi {
  struct Step {
    std::string source;
    std::string destination;
    std::uint64_t range;
  };

  bool AskToSave(const std::string& question) override {
    // Recorded before the answer is looked up, so a question without a scripted answer is counted
    // too.
    questions.push_back(question);
    if (askAnswers.empty()) return false;
    const bool answer = askAnswers.front();
    askAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    folderTitles.push_back(title);
    // No value means that the chooser was cancelled, whether scripted or because the queue ran
    // out.
    if (folderAnswers.empty()) return std::nullopt;
    auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }
  void PlayAlert() override { ++alerts; }
  void Message(const std::string& text) override { messages.push_back(text); }
  void BeginWaitCursor() override { ++waitDepth; }
  void EndWaitCursor() override { --waitDepth; }
  bool OpenProgress(TransferCancel& flag) override {
    ++progressOpened;
    // Keeps a pointer to the caller's flag without owning it; it is used only from UpdateProgress,
    // while the download is running. It is set even when the dialog is reported as not opened.
    cancel = &flag;
    return progressWorks;
  }
  void UpdateProgress(const std::string& source, const std::string& destination, std::uint64_t range,
                      std::uint64_t position) override {
    // Position 0 announces a new file and becomes a step; a later position reports a received
    // piece of that file.
    if (position == 0) {
      steps.push_back({source, destination, range});
    } else {
      positions.push_back(position);
      // The request is made from inside the download, in the middle of a file, as a press of the
      // Cancel button would be.
      if (cancelAtFirstPiece && cancel) cancel->Request();
    }
  }
  void CloseProgress() override { ++progressClosed; }
  void DispatchPending() override { ++dispatches; }

  std::deque<bool> askAnswers;  // false (Cancel) when none is left
  std::deque<std::optional<std::string>> folderAnswers;
  // False plays a progress dialog that cannot be opened.
  bool progressWorks = true;
  bool cancelAtFirstPiece = false;

  std::vector<std::string> questions;
  std::vector<std::string> folderTitles;
  int alerts = 0;
  std::vector<std::string> messages;
  // Goes up and down with the wait cursor calls, so anything but 0 at the end shows an unbalanced
  // pair.
  int waitDepth = 0;
  int progressOpened = 0;
  int progressClosed = 0;
  TransferCancel* cancel = nullptr;
  std::vector<Step> steps;
  std::vector<std::uint64_t> positions;
  int dispatches = 0;
};

// Adds the scripted dialogs and a download without pauses to the FTP device fixture. The timing is
// shared by the whole process and reached by reference, so it is saved before each test and put
// back afterwards; otherwise the zero gap would leak into other tests.
class RescueTest : public FtpDeviceTest {
 protected:
  void SetUp() override {
    FtpDeviceTest::SetUp();
    saved_ = log_download_timing();
    log_download_timing().pieceGapMs = 0;
  }
  void TearDown() override {
    log_download_timing() = saved_;
    FtpDeviceTest::TearDown();
  }
  DeviceFtpAccess access() const { return {host(), user(), password(), port()}; }
  std::string destination() const { return tree.file("celloralogs"); }
  // Today's stamp, and whether the day stayed the same while the test ran.
  std::string today_ = day_stamp(0);
  // Device files named after today no longer match the rescue's idea of today once midnight has
  // passed, so a test can use this to skip its checks.
  bool same_day() const { return day_stamp(0) == today_; }

  ScriptedRescueUi ui;

 private:
  LogDownloadTiming saved_;
};

// --- The listing's sizes ----------------------------------------------------------------

TEST(FtpListingSizes, EveryFormTellsAFilesSize) {
  // A size of 0 and an unknown size must stay distinct, because the download skips files that are
  // known to be empty.
  const auto unix = parse_list(
      "-rw-r--r--   1 owner group     4096 Jan  1  2025 a.log\r\n"
      "-rw-r--r--   1 owner group        0 Jan  1  2025 empty.log\r\n"
      "drwxr-xr-x   2 owner group     4096 Dec 17 08:00 dir\r\n");
  ASSERT_EQ(unix.size(), 3u);
  EXPECT_EQ(unix[0].size, 4096u);
  EXPECT_EQ(unix[1].size, 0u);
  EXPECT_FALSE(unix[2].size);  // a folder's number is no file size

  // The first name contains a space, so the name has to be everything after the size column, not
  // just the next word.
  const auto dos = parse_list(
      "12-17-26  08:01AM                  512 a b.log\r\n"
      "12-17-26  08:00AM       <DIR>          cflash\r\n");
  ASSERT_EQ(dos.size(), 2u);
  EXPECT_EQ(dos[0].size, 512u);
  EXPECT_FALSE(dos[1].size);

  // The facts come in either order and in either case. The odd size 12x must be refused as a whole
  // rather than read as 12.
  const auto mlsd = parse_mlsd(
      "Size=3;Type=file; a.log\r\n"
      "type=file;size=0; empty.log\r\n"
      "type=file;perm=r; unsized.log\r\n"
      "type=file;size=12x; odd.log\r\n");
  ASSERT_EQ(mlsd.size(), 4u);
  EXPECT_EQ(mlsd[0].size, 3u);
  EXPECT_EQ(mlsd[1].size, 0u);
  EXPECT_FALSE(mlsd[2].size);  // unknown, which is not empty
  EXPECT_FALSE(mlsd[3].size);
}

// --- One download -------------------------------------------------------------------------

struct JobCase {
  const char* label;
  std::map<std::string, std::string> device;  // the device's files by path
  std::vector<std::string> faults;
  // In these cases a quiet download reads cflash and ramdisk but neither the configured log folder
  // nor the archive, and does not report that nothing was found. A failed transfer is shown even
  // so, as BrokenTransfer checks.
  bool quiet;
  // True here exactly when at least one file was saved; a failure of another file does not turn it
  // false.
  bool result;
  std::set<std::string> saved;          // the destination's entries afterwards
  std::vector<std::string> messages;    // each message box, in order; "*" matches any text
  // The quiet case with nothing but a ramdisk file expects no dialog.
  bool progress;                        // the progress dialog was opened
  // Matched as a part of each command the peer received; an empty text turns the check off.
  const char* notFetched = "";          // a file the device is never asked for
};

// The folder is relative to cflash: logs here stands for cflash/logs in the device below.
const std::string kLogSettings = "[Settings]\r\nlogfilepath=logs\r\n";
// ArchiveDir is a full path on the device, unlike logfilepath.
const std::string kCelloraIni = "[logger]\r\nArchiveDir=/flash/archive\r\n";
// Large enough that a cut after 20000 bytes leaves a real partial file behind.
const std::string kBigLog(60000, 'L');

// A device with a file in each of the four folders the download reads.
const std::map<std::string, std::string> kFullDevice{
    {"cflash/a.log", "card"},
    {"cflash/logs/l.log", "log folder"},
    {"flash/logfile.ini", kLogSettings},
    {"flash/cellora.ini", kCelloraIni},
    {"flash/archive/20240101.log", "archive"},
    {"ramdisk/r.log", "ram"}};

class LogDownload : public RescueTest, public testing::WithParamInterface<JobCase> {};

TEST_P(LogDownload, FetchesThePlainFilesOfTheLogFolders) {
  const auto& c = GetParam();
  for (const auto& [path, bytes] : c.device) device_file(path, bytes);
  serve(c.faults);
  LogDownloadJob job(access(), destination(), ui);
  EXPECT_EQ(job.DownloadLogs(c.quiet), c.result);
  EXPECT_EQ(entries_of(destination()), c.saved);
  for (const auto& name : c.saved) {
    // Looks the device file up by its last path part alone, which works because no case saves two
    // files of the same name. A new case has to keep to that.
    const auto device = std::find_if(c.device.begin(), c.device.end(),
                                     [&](const auto& file) { return fs::path(file.first).filename() == name; });
    if (device != c.device.end()) {
      EXPECT_EQ(tree.read("celloralogs/" + name), device->second) << name;
    }
  }
  // Must be an assertion that ends the test, since the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(ui.messages.size(), c.messages.size()) << testing::PrintToString(ui.messages);
  for (std::size_t i = 0; i < c.messages.size(); ++i) {
    if (c.messages[i] != "*") {
      EXPECT_EQ(ui.messages[i], c.messages[i]);
    }
  }
  EXPECT_EQ(ui.progressOpened, c.progress ? 1 : 0);
  // However many folders are read, the dialog opens at most once, and each opening needs its
  // closing even when the download fails.
  EXPECT_EQ(ui.progressClosed, ui.progressOpened);
  EXPECT_EQ(ui.waitDepth, 0);
  if (*c.notFetched) {
    for (const auto& command : peer->commands()) EXPECT_FALSE(has(command, c.notFetched)) << command;
  }
}

// Some cases differ only in small ways. archive_by_default has an ini without ArchiveDir, so the
// archive is sought in flash/logfiles. log_folder_not_listed_keeps_its_ini names a folder the
// device lacks, so logfile.ini is kept. The two cases with notFetched also check that an empty
// file, or a logfile.ini in cflash whatever its case, is never requested.
INSTANTIATE_TEST_SUITE_P(
    Cellora, LogDownload,
    testing::Values(
        // The log folder's logfile.ini goes once the folder was listed; cellora.ini stays.
        JobCase{"full", kFullDevice, {}, false, true,
                {"a.log", "l.log", "20240101.log", "r.log", "cellora.ini"}, {}, true},
        JobCase{"quiet", kFullDevice, {}, true, true, {"a.log", "r.log"}, {}, true},
        JobCase{"quiet_ramdisk_only", {{"ramdisk/r.log", "ram"}}, {}, true, true, {"r.log"}, {}, false},
        JobCase{"log_folder_not_listed_keeps_its_ini",
                {{"flash/logfile.ini", kLogSettings}, {"ramdisk/r.log", "ram"}}, {}, false, true,
                {"logfile.ini", "r.log"}, {}, true},
        JobCase{"archive_by_default", {{"flash/cellora.ini", "[logger]\r\n"}, {"flash/logfiles/x.log", "x"}},
                {}, false, true, {"cellora.ini", "x.log"}, {}, true},
        JobCase{"zero_length_file", {{"cflash/empty.log", ""}, {"cflash/a.log", "card"}}, {}, false, true,
                {"a.log"}, {}, true, "empty.log"},
        JobCase{"logfile_ini_in_cflash", {{"cflash/LogFile.INI", "x"}, {"cflash/a.log", "card"}}, {}, false, true,
                {"a.log"}, {}, true, "LogFile.INI"},
        JobCase{"nothing_found", {}, {}, false, false, {}, {kNoCelloraLogs}, false},
        JobCase{"nothing_found_quiet", {}, {}, true, false, {}, {}, false},
        // A partial file is removed; the listing goes on with the next file.
        JobCase{"broken_transfer", {{"cflash/big.log", kBigLog}, {"ramdisk/r.log", "ram"}},
                {"cut-download=big.log:20000"}, false, true, {"r.log"}, {"*"}, true},
        JobCase{"refused_file", {{"cflash/a.log", "card"}, {"ramdisk/r.log", "ram"}},
                {"refuse-download=a.log"}, false, true, {"r.log"}, {"Can't open Input '/cflash/a.log'"}, true},
        JobCase{"login_refused", kFullDevice, {"refuse-login"}, false, false, {}, {"*"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

struct BrokenTransferCase {
  const char* label;
  const char* fault;
  const char* reason;  // the message's end: the reply that ended the transfer, or "" for any
};

class BrokenTransfer : public RescueTest, public testing::WithParamInterface<BrokenTransferCase> {};

// Never the reply that opened the transfer ("125 ..."), nor an open failure.
TEST_P(BrokenTransfer, ShowsTheFileAndWhatEndedItsTransfer) {
  device_file("cflash/big.log", kBigLog);
  serve({GetParam().fault});
  LogDownloadJob job(access(), destination(), ui);
  // The only file breaks off, so nothing was saved and the result is false.
  EXPECT_FALSE(job.DownloadLogs(true));
  // The download is quiet, yet the failure still has to reach the user.
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& message = ui.messages[0];
  EXPECT_TRUE(message.starts_with("Download of '/cflash/big.log' failed: ")) << message;
  EXPECT_TRUE(message.ends_with(GetParam().reason)) << message;
  EXPECT_FALSE(has(message, "125")) << message;
  // The missed file is listed by its full device path, which lets a caller find out whether a
  // particular log failed to arrive.
  EXPECT_EQ(job.Missed(), std::vector<std::string>{"/cflash/big.log"});
  EXPECT_FALSE(fs::exists(tree.file("celloralogs/big.log")));
}

// In the reset case the reason is empty, and every text ends with an empty one, so only the start
// of the message and the absence of 125 are checked there.
INSTANTIATE_TEST_SUITE_P(Cellora, BrokenTransfer,
                         testing::Values(BrokenTransferCase{"closed", "cut-download=big.log:20000",
                                                            ": 426 Connection closed; transfer aborted."},
                                         // The link breaks: the client does not wait for the server's reply.
                                         BrokenTransferCase{"reset", "reset-download=big.log:20000", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RescueTest, ProgressShowsEachFileWithItsSizeAndHandlesEventsPerPiece) {
  device_file("cflash/a.log", std::string(3000, 'a'));
  serve();
  LogDownloadJob job(access(), destination(), ui);
  EXPECT_TRUE(job.DownloadLogs(true));
  ASSERT_EQ(ui.steps.size(), 1u);
  EXPECT_EQ(ui.steps[0].source, "/cflash/a.log");
  EXPECT_EQ(ui.steps[0].destination, tree.file("celloralogs/a.log"));
  EXPECT_EQ(ui.steps[0].range, 3000u);
  // Pieces are 1024 bytes at most: 3000 bytes arrive as 1024, 1024 and 952, and the position is
  // the running total.
  EXPECT_EQ(ui.positions, (std::vector<std::uint64_t>{1024, 2048, 3000}));
  // One dispatch for each piece; the announcement at position 0 causes none.
  EXPECT_EQ(ui.dispatches, 3);
}

TEST_F(RescueTest, CancelStopsAfterTheFileItIsAt) {
  device_file("cflash/a.log", std::string(3000, 'a'));
  // These files lie in folders that come after cflash, so any request for them would show that the
  // cancel was ignored.
  device_file("flash/cellora.ini", kCelloraIni);
  device_file("flash/archive/b.log", "b");
  device_file("ramdisk/r.log", "ram");
  serve();
  ui.cancelAtFirstPiece = true;
  LogDownloadJob job(access(), destination(), ui);
  // A cancelled download still counts as successful, since a file was saved before it stopped.
  EXPECT_TRUE(job.DownloadLogs(false));
  EXPECT_EQ(entries_of(destination()), std::set<std::string>{"a.log"});
  EXPECT_EQ(tree.read("celloralogs/a.log"), std::string(3000, 'a'));  // the file it was at is whole
  EXPECT_EQ(ui.messages, std::vector<std::string>{kCelloraCancelled});
  for (const auto& command : peer->commands()) {
    EXPECT_FALSE(has(command, "ramdisk")) << command;
    // The leading slash matters: "/cflash/" contains "flash/" but not "/flash/", so requests for
    // the first folder do not trip this check.
    EXPECT_FALSE(has(command, "/flash/")) << command;
  }
}

TEST_F(RescueTest, WithoutAProgressDialogTheDownloadGoesOn) {
  device_file("cflash/a.log", "card");
  serve();
  ui.progressWorks = false;
  LogDownloadJob job(access(), destination(), ui);
  EXPECT_TRUE(job.DownloadLogs(true));
  // UpdateProgress is not called at all when the dialog did not open.
  EXPECT_TRUE(ui.steps.empty());
  // A dialog that never opened must not be closed either, although the attempt was counted in
  // progressOpened.
  EXPECT_EQ(ui.progressClosed, 0);
  EXPECT_EQ(tree.read("celloralogs/a.log"), "card");
}

// --- Names from the device ----------------------------------------------------------------

struct HostileCase {
  const char* label;
  std::string shown;   // the name the listing gives /cflash/x.log (\xHH: a byte)
  const char* logged;  // the line flash.log gets, or ""
};

class HostileName : public RescueTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileName, IsSkippedAndNothingIsWrittenOutsideTheFolder) {
  const auto& c = GetParam();
  device_file("cflash/x.log", "hostile");
  device_file("x.log", "root");               // what "/cflash/../x.log" would fetch
  device_file("cflash/logs/x.log", "below");  // what "/cflash/logs/x.log" would fetch
  device_file("ramdisk/good.log", "good");
  // The peer lists x.log under the case's name, while the files themselves keep their real names
  // on its side.
  serve({"list-as=x.log:" + c.shown});
  LogDownloadJob job(access(), destination(), ui);
  // Skipping a name does not spoil the download: good.log from the ramdisk still arrives.
  EXPECT_TRUE(job.DownloadLogs(true));
  EXPECT_EQ(entries_of(destination()), std::set<std::string>{"good.log"});
  // The destination lies directly in this folder, so a name starting with "../" would leave its
  // file here, beside celloralogs.
  EXPECT_EQ(entries_of(tree.path()), std::set<std::string>{"celloralogs"});
  // A skipped name goes to the log only; no message box interrupts the user.
  EXPECT_TRUE(ui.messages.empty()) << testing::PrintToString(ui.messages);
  for (const auto& command : peer->commands()) EXPECT_FALSE(has(command, "x.log")) << command;
  const std::string written = log();
  // An empty expectation matches any log, so the parent entry case checks only that nothing was
  // fetched or written.
  EXPECT_TRUE(has(written, c.logged)) << written;
}

// In the listed name, the doubled backslash leaves the text \xHH, which the peer turns into a
// byte. In the log line the same text is what must be written: control bytes appear escaped with
// upper-case digits, so 1b is sent and 1B is logged.
INSTANTIATE_TEST_SUITE_P(
    Cellora, HostileName,
    testing::Values(HostileCase{"slash_up", "../x.log", "Skipping </cflash/../x.log>: no plain file name"},
                    HostileCase{"slash_down", "logs/x.log", "Skipping </cflash/logs/x.log>: no plain file name"},
                    HostileCase{"dot_dot", "..", ""},  // the listing's own parent entry: never a file
                    HostileCase{"nul", "x\\x00.log", "Skipping </cflash/x\\x00.log>: no plain file name"},
                    HostileCase{"control", "x\\x1b[2J.log", "Skipping </cflash/x\\x1B[2J.log>: no plain file name"},
                    HostileCase{"tab", "x\\x09.log", "Skipping </cflash/x\\x09.log>: no plain file name"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CelloraNames, PlainFileAndArchiveFolderNames) {
  EXPECT_TRUE(is_plain_file_name("20261217.log"));
  // Two dots inside a name are fine; only a name that consists of nothing but one or two dots is
  // refused.
  EXPECT_TRUE(is_plain_file_name("a b..log"));
  // The length 3 is given because a string built from the bare literal would end at its zero byte
  // and become the valid name "a".
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), "a\x7f", "a\rb"})
    EXPECT_FALSE(is_plain_file_name(name)) << testing::PrintToString(name);

  // The name is the part after the last slash of either kind, or the whole text when it has none.
  EXPECT_EQ(archive_folder_name("/flash/cellogs"), "cellogs");
  EXPECT_EQ(archive_folder_name("\\flash\\cellogs"), "cellogs");
  EXPECT_EQ(archive_folder_name("cellogs"), "cellogs");
  // An unusable last part is replaced by the default folder, not by the part before it: "/flash/"
  // gives "logfiles", not "flash".
  for (const char* bad : {"/flash/..", "/flash/.", "/flash/", "..", "\\flash\\..", "", "/flash/a\tb"})
    EXPECT_EQ(archive_folder_name(bad), "logfiles") << bad;
}

// --- The rescue -----------------------------------------------------------------------------

struct RescueCase {
  const char* label;
  std::map<std::string, std::string> device;  // "{today}" and "{yesterday}" stand for the dates
  std::string treeArchiveDir;                  // ArchiveDir of the tree's cellora.ini; "-": no file
  // The question returns after each cancelled chooser, so three cancels followed by a choice need
  // four answers of true.
  std::deque<bool> ask;
  int folderCancels;                           // before the folder is chosen (or never: -1)
  // False hands the rescue no access data, so it cannot download anything.
  bool login;                                  // the connection page answers
  std::set<std::string> userSaved;             // "celloralogs" below the chosen folder
  // Folder and name below the run's tree. Empty means that no log may be carried over.
  std::string carried;                         // the tree's copy of today's log, or ""
  int alerts;
  std::vector<std::string> messages;  // "{today}" and "{yesterday}" stand for the dates
  const char* logged;
  std::vector<std::string> faults = {};  // of the FTP peer; the dates as in device
};

std::string with_dates(std::string text) {
  for (const auto& [mark, days] : {std::pair<std::string, int>{"{today}", 0}, {"{yesterday}", 1}})
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, mark.size(), day_stamp(days));
  return text;
}

// Gives each rescue its own package folder, user folder and run folder. The package stays empty,
// so the rescue falls back to its built-in question, which the test compares.
class Rescue : public RescueTest, public testing::WithParamInterface<RescueCase> {
 protected:
  void SetUp() override {
    RescueTest::SetUp();
    fs::create_directory(run);
  }
  // The run's temporary tree, in a folder of the test's own, so nothing may appear beside it.
  std::string file(const std::string& name) const { return run + "/" + name; }
  std::string read(const std::string& name) const { return outer.read("flash00001/" + name); }

  tessera::testkit::TempDir package;
  tessera::testkit::TempDir user;  // the folder the user chooses
  tessera::testkit::TempDir outer;
  // Has to be declared after outer, because members are initialised in the order of their
  // declaration and this one calls outer.file.
  std::string run = outer.file("flash00001");
};

// The ini has no ArchiveDir, so both logs lie in the default folder logfiles.
const std::map<std::string, std::string> kArchiveDevice{
    {"flash/cellora.ini", "[logger]\r\n"},
    {"flash/logfiles/{today}.log", "today"},
    {"flash/logfiles/{yesterday}.log", "yesterday"}};
// Longer than the 1000 bytes after which the faults cut it, so the transfer starts and then breaks
// off.
const std::string kTodaysBigLog(5000, 'T');
const std::map<std::string, std::string> kBrokenOffDevice{{"ramdisk/{today}.log", kTodaysBigLog},
                                                          {"ramdisk/{yesterday}.log", "yesterday"}};
const std::string kTodayBrokenOff =
    "Download of '/ramdisk/{today}.log' failed: 426 Connection closed; transfer aborted.";
const std::string kTodayNotCarried =
    "Today's log file '/ramdisk/{today}.log' did not arrive, so it is not carried over into the new firmware.";
const std::map<std::string, std::string> kRamDevice{{"ramdisk/{today}.log", "today"},
                                                    {"ramdisk/{yesterday}.log", "yesterday"}};

TEST_P(Rescue, CarriesTodaysLogIntoTheTree) {
  const auto& c = GetParam();
  for (const auto& [path, bytes] : c.device) device_file(with_dates(path), bytes);
  if (c.treeArchiveDir != "-") outer.write("flash00001/cellora.ini", "[logger]\r\nArchiveDir=" + c.treeArchiveDir + "\r\n");
  std::vector<std::string> faults;
  for (const auto& fault : c.faults) faults.push_back(with_dates(fault));
  serve(faults);
  ui.askAnswers = c.ask;
  // With -1 neither this loop nor the next line adds an answer, so the queue is empty and each
  // chooser counts as cancelled.
  for (int i = 0; i < c.folderCancels; ++i) ui.folderAnswers.push_back(std::nullopt);
  if (c.folderCancels >= 0) ui.folderAnswers.push_back(user.path());
  const std::optional<DeviceFtpAccess> device = c.login ? std::optional(access()) : std::nullopt;

  // True in each of these cases, including those in which nothing could be downloaded: problems
  // are told through messages, not through the result.
  EXPECT_TRUE(RescueCelloraLogs(true, package.path(), "ax310/info.html", run, device, ui));
  // Comes before the first check that depends on a date, since a change of day would fail those
  // without any fault in the rescue.
  if (!same_day()) GTEST_SKIP() << "the day changed while the test ran";

  std::set<std::string> userSaved;
  for (const auto& name : c.userSaved) userSaved.insert(with_dates(name));
  EXPECT_EQ(entries_of(user.file("celloralogs")), userSaved);
  std::set<std::string> treeEntries{"cellora.ini"};
  if (c.treeArchiveDir == "-") treeEntries.clear();
  if (!c.carried.empty()) {
    // Keeps the part before the slash: "logfiles/{today}.log" adds logfiles to the entries
    // expected in the tree.
    treeEntries.insert(c.carried.substr(0, c.carried.find('/')));
    EXPECT_EQ(read(with_dates(c.carried)), "today");
    EXPECT_EQ(entries_of(fs::path(file(with_dates(c.carried))).parent_path()),
              std::set<std::string>{day_stamp(0) + ".log"});  // not yesterday's
  }
  EXPECT_EQ(entries_of(run), treeEntries);  // the scratch folder is gone
  // Nothing may be left beside the run's folder either, such as a download placed one level too
  // high.
  EXPECT_EQ(entries_of(outer.path()), std::set<std::string>{"flash00001"});
  // Repeated cancelling of the chooser sounds an alert: three cancels give none, four give one and
  // nine give two.
  EXPECT_EQ(ui.alerts, c.alerts);
  std::vector<std::string> messages;
  for (const auto& message : c.messages) messages.push_back(with_dates(message));
  EXPECT_EQ(ui.messages, messages);
  for (const auto& title : ui.folderTitles) EXPECT_EQ(title, kCelloraFolderTitle);
  for (const auto& question : ui.questions) EXPECT_EQ(question, kCelloraQuestion);
  const std::string written = log();
  EXPECT_TRUE(has(written, c.logged)) << written;
}

// The user's answer and the carried log are separate: in question_cancelled the user refuses, yet
// today's log is still downloaded quietly and placed in the tree. In no_login_asks_again a folder
// is chosen but there is no access, so the question returns and the second answer ends it.
// no_log_of_today carries nothing and shows no message, since yesterday's log does not count.
INSTANTIATE_TEST_SUITE_P(
    Cellora, Rescue,
    testing::Values(
        RescueCase{"saved_by_user", kArchiveDevice, "-", {true}, 0, true,
                   {"{today}.log", "{yesterday}.log", "cellora.ini"}, "logfiles/{today}.log", 0, {}, ""},
        RescueCase{"archive_named_by_archivedir",
                   {{"flash/cellora.ini", "[logger]\r\nArchiveDir=/flash/cellogs\r\n"},
                    {"flash/cellogs/{today}.log", "today"}},
                   "/flash/cellogs", {true}, 0, true, {"{today}.log", "cellora.ini"}, "cellogs/{today}.log", 0,
                   {}, ""},
        RescueCase{"archive_named_with_backslashes",
                   {{"flash/cellora.ini", "[logger]\r\nArchiveDir=\\flash\\cellogs\r\n"},
                    {"flash/cellogs/{today}.log", "today"}},
                   "\\flash\\cellogs", {true}, 0, true, {"{today}.log", "cellora.ini"}, "cellogs/{today}.log",
                   0, {}, ""},
        RescueCase{"question_cancelled", kRamDevice, "-", {false}, -1, true, {}, "logfiles/{today}.log", 0, {},
                   ""},
        RescueCase{"nothing_found", {}, "-", {true}, 0, true, {}, "", 0, {kNoCelloraLogs}, ""},
        RescueCase{"no_log_of_today", {{"ramdisk/{yesterday}.log", "yesterday"}}, "-", {false}, -1, true, {}, "",
                   0, {}, ""},
        RescueCase{"no_login_asks_again", kRamDevice, "-", {true, false}, 0, false, {}, "", 0, {}, ""},
        RescueCase{"chooser_cancelled_three_times", kRamDevice, "-", {true, true, true, true}, 3, true,
                   {"{today}.log", "{yesterday}.log"}, "logfiles/{today}.log", 0, {}, ""},
        RescueCase{"chooser_cancelled_four_times", kRamDevice, "-", {true, true, true, true, true}, 4, true,
                   {"{today}.log", "{yesterday}.log"}, "logfiles/{today}.log", 1, {}, ""},
        RescueCase{"chooser_cancelled_nine_times", kRamDevice, "-", {true, true, true, true, true, true, true,
                   true, true, false}, -1, true, {}, "logfiles/{today}.log", 2, {}, ""},
        // A bad last part of ArchiveDir never takes the log out of the tree's archive folder.
        RescueCase{"archive_dir_up", kRamDevice, "/flash/..", {false}, -1, true, {}, "logfiles/{today}.log", 0,
                   {}, "ArchiveDir </flash/..> names no plain folder; logfiles is used"},
        RescueCase{"archive_dir_empty_part", kRamDevice, "/flash/", {false}, -1, true, {}, "logfiles/{today}.log",
                   0, {}, "ArchiveDir </flash/> names no plain folder; logfiles is used"},
        RescueCase{"archive_dir_dot", kRamDevice, "/flash/.", {false}, -1, true, {}, "logfiles/{today}.log", 0,
                   {}, "ArchiveDir </flash/.> names no plain folder; logfiles is used"},
        RescueCase{"archive_dir_control", kRamDevice, "/flash/a\x01", {false}, -1, true, {},
                   "logfiles/{today}.log", 0, {}, "ArchiveDir </flash/a\\x01> names no plain folder"},
        // Today's log breaks off on its way: the message names it with the reply that ended it,
        // and it is named as not carried over, whoever asked for the download.
        RescueCase{"todays_log_broken_off_quietly", kBrokenOffDevice, "-", {false}, -1, true, {}, "", 0,
                   {kTodayBrokenOff, kTodayNotCarried}, "", {"cut-download={today}.log:1000"}},
        RescueCase{"todays_log_broken_off_for_the_user", kBrokenOffDevice, "-", {true}, 0, true,
                   {"{yesterday}.log"}, "", 0, {kTodayBrokenOff, kTodayNotCarried}, "",
                   {"cut-download={today}.log:1000"}},
        // Only today's log, and it breaks off: nothing arrives, and the quiet download after the
        // user's tries it once more.
        RescueCase{"only_todays_log_broken_off", {{"ramdisk/{today}.log", kTodaysBigLog}}, "-", {true}, 0, true,
                   {}, "", 0, {kTodayBrokenOff, kNoCelloraLogs, kTodayBrokenOff, kTodayNotCarried}, "",
                   {"cut-download={today}.log:1000"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RescueTest, WithoutAnArchiveNothingIsAsked) {
  tessera::testkit::TempDir package;
  // Without an archive the rescue returns false at once.
  EXPECT_FALSE(RescueCelloraLogs(false, package.path(), "", tree.path(), std::nullopt, ui));
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(RescueTest, TheQuestionComesFromBesideTheTypesInformation) {
  tessera::testkit::TempDir package;
  package.write("ax310/celloralogs.txt", "Save the battery logs?\r\n" + std::string(3000, '.'));
  // The path uses a backslash, yet the text file beside it has to be found under ax310. No answer
  // is scripted, so the first question is cancelled and is the only one.
  EXPECT_TRUE(RescueCelloraLogs(true, package.path(), "ax310\\info.html", tree.path(), std::nullopt, ui));
  ASSERT_EQ(ui.questions.size(), 1u);
  // The file holds more than 3000 characters, and the question is cut to its first 2047.
  EXPECT_EQ(ui.questions[0].size(), 2047u);
  EXPECT_TRUE(ui.questions[0].starts_with("Save the battery logs?\r\n"));
}

}  // namespace
