/*
 * Checks the FTP client and the device operations built on it by the traces they leave: files in
 * the device's tree, files in the run's temporary tree, commands the server received and lines in
 * flash.log. A server test lays out the device's tree, starts the server with serve(), with faults
 * where a failure is wanted, and then either opens a connection itself or calls a function that
 * logs in on its own. serve() has to come before host(), port() and endpoint(), since these read
 * the peer it creates; a second serve() replaces that peer, and later checks see the new one. The
 * parsing and list-matching tests work on plain values and need no device.
 */
#include "wizard/ftp_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <zlib.h>

#include "ftp_device.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// An empty part is found in every text, so a case that expects no particular log line can pass ""
// and the check still holds.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Compares whole items, unlike has(), which looks for a piece of a text.
template <typename List>
bool contains(const List& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// --- The client itself ------------------------------------------------------------------

TEST(FtpListing, UnixAndDosFormsTellFilesFromFolders) {
  // Five lines go in and two entries come out: the total line, the symbolic link and the "."
  // folder are dropped. The name is whatever follows the date columns, so the space in "web pages"
  // has to survive.
  const auto unix = parse_list(
      "total 8\r\n"
      "drwxr-xr-x   2 owner group     4096 Dec 17 08:00 web pages\r\n"
      "-rw-r--r--   1 owner group       12 Jan  1  2025 version.txt\r\n"
      "lrwxrwxrwx   1 owner group        4 Jan  1  2025 link -> x\r\n"
      "drwxr-xr-x   2 owner group     4096 Dec 17 08:00 .\r\n");
  // ASSERT rather than EXPECT, because the lines below index the vector and must not run when an
  // entry is missing.
  ASSERT_EQ(unix.size(), 2u);
  EXPECT_EQ(unix[0].name, "web pages");
  EXPECT_TRUE(unix[0].folder);
  EXPECT_EQ(unix[1].name, "version.txt");
  EXPECT_FALSE(unix[1].folder);

  // In the DOS form <DIR> stands where a file has its size, and that alone tells the folder from
  // the file here.
  const auto dos = parse_list(
      "12-17-26  08:00AM       <DIR>          cflash\r\n"
      "12-17-26  08:01AM                  512 a b.cfg\r\n");
  ASSERT_EQ(dos.size(), 2u);
  EXPECT_TRUE(dos[0].folder);
  EXPECT_EQ(dos[1].name, "a b.cfg");
  EXPECT_FALSE(dos[1].folder);

  // Facts come in differing order and case ("Type=DIR", "size=3;type=file"), and the name starts
  // after the first space, so "a file.txt" keeps its own. The cdir entry is the listed folder
  // itself and is dropped, which leaves three of the four lines, in the server's order.
  const auto mlsd = parse_mlsd(
      "Type=DIR;Modify=20261217; Sub\r\n"
      "type=cdir;perm=el; .\r\n"
      "type=dir;perm=el; web\r\n"
      "size=3;type=file; a file.txt\r\n");
  ASSERT_EQ(mlsd.size(), 3u);
  EXPECT_EQ(mlsd[0].name, "Sub");
  EXPECT_TRUE(mlsd[0].folder);
  EXPECT_TRUE(mlsd[1].folder);
  EXPECT_EQ(mlsd[2].name, "a file.txt");
  EXPECT_FALSE(mlsd[2].folder);
}

// Adds nothing to the fixture; it gives the tests of the connection and login a suite name apart
// from those of the device operations.
class FtpClient : public FtpDeviceTest {};

TEST_F(FtpClient, ListsFromMlsdAndFromListOnOneConnection) {
  for (const bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    device_file("flash/web/index.htm", "<html/>");
    device_file("flash/version.txt", "4.25");
    // The "no-mlsd" fault makes the server turn MLSD down, so the second pass has to get the same
    // entries by way of LIST.
    serve(mlsd ? std::vector<std::string>{} : std::vector<std::string>{"no-mlsd"});
    FtpConnection connection;
    ASSERT_TRUE(connection.Open(endpoint()).ok);
    // Listing twice on one connection shows both that the connection stays usable after a listing
    // and that the client remembers which command the server knows.
    for (int i = 0; i < 2; ++i) {
      std::vector<FtpEntry> entries;
      ASSERT_TRUE(connection.List("/flash", &entries).ok);
      // The order of a listing is the server's own; sorting by name puts version.txt at index 0
      // and web at index 1 in both passes.
      std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].name, "version.txt");
      EXPECT_FALSE(entries[0].folder);
      EXPECT_EQ(entries[1].name, "web");
      EXPECT_TRUE(entries[1].folder);
    }
    connection.Close();
    EXPECT_EQ(peer->connections(), 1);
    // A copy taken once, so that begin() and end() below belong to the same list.
    const auto commands = peer->commands();
    // With MLSD refused, the first List() tries MLSD and falls back to LIST, and the second goes
    // straight to LIST: one MLSD and two LIST. Where MLSD works, the two listings give two MLSD
    // and no LIST.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MLSD /flash"), mlsd ? 2 : 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST /flash"), mlsd ? 0 : 2);
  }
}

TEST_F(FtpClient, LoginRefusedAndCredentialsKeptOutOfTheLog) {
  serve();
  std::string error;
  EXPECT_FALSE(test_ftp_login(host(), user(), password() + "x", port(), &error));
  // 530 is the FTP reply for a login that failed; the server's code has to reach the text shown to
  // the user.
  EXPECT_TRUE(has(error, "530")) << error;
  EXPECT_TRUE(test_ftp_login(host(), user(), password(), port(), &error));
  // Covers the refused login and the accepted one. The wrong password is the right one plus "x",
  // so a log holding either would contain password() and fail here.
  EXPECT_FALSE(has(log(), password()));
}

TEST_F(FtpClient, EveryLoginRefusedByTheServer) {
  serve({"refuse-login"});
  std::string error;
  EXPECT_FALSE(test_ftp_login(host(), user(), password(), port(), &error));
  // Here the credentials are right and the server refuses all the same; the error text has to
  // carry its reply just as for a wrong password.
  EXPECT_TRUE(has(error, "530")) << error;
}

TEST_F(FtpClient, NoServerGivesAnErrorText) {
  std::string error;
  // 127.0.0.22 is bound by no test.
  EXPECT_FALSE(test_ftp_login("127.0.0.22", "tester", "x", 2121, &error));
  EXPECT_FALSE(error.empty());
}

// A line break ends a command on an FTP control connection, so a name holding one would put a
// second command on the wire. Each way of passing a name or command is tried with a DELE behind
// the break, and each has to fail before anything of it is sent.
TEST_F(FtpClient, LineBreaksInNamesAndLoginsAreNeverSent) {
  device_file("flash/keep.txt", "keep");
  serve();
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  EXPECT_FALSE(connection.ChangeDir("flash\r\nDELE /flash/keep.txt").ok);
  EXPECT_FALSE(connection.MakeDir("x\nDELE /flash/keep.txt").ok);
  EXPECT_FALSE(connection.Command("NOOP\r\nDELE /flash/keep.txt").ok);
  // The local file has to exist, so that the upload fails because of the remote name and not for
  // want of a source.
  dir.write("local.txt", "x");
  // Both ways of storing are tried: directly under the final name, and under a temporary name that
  // is renamed afterwards.
  for (const bool replaces : {false, true})
    EXPECT_FALSE(
        ftp_put_file(connection, dir.file("local.txt"), "flash\\a\r\nDELE \\flash\\keep.txt", replaces));
  connection.Close();
  // The server's file and its command list are both checked: the file shows that no DELE took
  // effect, the list that none arrived, not even one that was refused.
  EXPECT_TRUE(fs::exists(device_path("flash/keep.txt")));
  for (const auto& command : peer->commands()) EXPECT_FALSE(has(command, "DELE")) << command;

  std::string error;
  // A login name and a host are checked as well. The host carries characters that would change the
  // meaning of an address put together from it.
  EXPECT_FALSE(test_ftp_login(host(), user() + "\r\nDELE /flash/keep.txt", password(), port(), &error));
  EXPECT_FALSE(test_ftp_login("127.0.0.21/evil@x", user(), password(), port(), &error));
}

TEST_F(FtpClient, SlowServerWithinAndBeyondTheReplyTime) {
  device_file("flash/version.txt", "4.30\n");
  std::string version;
  // Replies held back by 1500 ms against a reply time of one second: the call has to give up. In
  // the second half 300 ms against ten seconds is within the limit, and the version is read.
  serve({"slow=1500"});
  ftp_timeouts().responseSec = 1;
  const auto start = steady_clock::now();
  EXPECT_FALSE(read_firmware_version(&version, host(), user(), password(), port()));
  // A loose upper bound that only tells giving up from hanging; a tight one would fail on a busy
  // machine.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
  serve({"slow=300"});
  ftp_timeouts().responseSec = 10;
  EXPECT_TRUE(read_firmware_version(&version, host(), user(), password(), port()));
  EXPECT_EQ(version, "4.30");
}

TEST_F(FtpClient, ActiveModeWhenTheUserChoseIt) {
  device_file("flash/version.txt", "4.31\n");
  serve();
  // Global state that the fixture sets to 0 before and after each test, so passive mode is back
  // for the next one.
  theApp.bFtpActive = 1;
  std::string version;
  EXPECT_TRUE(read_firmware_version(&version, host(), user(), password(), port()));
  EXPECT_EQ(version, "4.31");
  const auto commands = peer->commands();
  // In active mode the client tells the server where to connect, by EPRT or by the older PORT.
  // Either will do; rfind(..., 0) == 0 tests for the start of the command.
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
    return c.rfind("EPRT", 0) == 0 || c.rfind("PORT", 0) == 0;
  }));
}

// --- Transfers ----------------------------------------------------------------------------

struct DownloadCase {
  const char* label;
  std::string content;  // empty with exists false: no such file on the device
  bool exists;
  std::vector<std::string> faults;
  bool ok;
  const char* logged;  // a text flash.log must hold, or ""
};

// Runs the same download once per DownloadCase, each time with new trees and a new server.
class Download : public FtpDeviceTest, public testing::WithParamInterface<DownloadCase> {};

// The local file has to exist exactly when the call reports success. Callers can then take the
// presence of a file as proof that it is complete, and a broken transfer leaves nothing that could
// be mistaken for one.
TEST_P(Download, LeavesAWholeFileOrNone) {
  const auto& c = GetParam();
  if (c.exists) device_file("flash/data.bin", c.content);
  serve(c.faults);
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  const std::string local = tree.file("data.bin");
  EXPECT_EQ(download_file("/flash/data.bin", local, connection), c.ok);
  EXPECT_EQ(fs::exists(local), c.ok);
  if (c.ok) {
    EXPECT_EQ(tree.read("data.bin"), c.content);
  }
  connection.Close();
  EXPECT_TRUE(has(log(), c.logged)) << log();
}

// Long enough for "cut-download=data.bin:100000" to strike in mid-transfer: 100000 of 300000 bytes
// have arrived when it breaks off, and the part already written has to go.
const std::string kBig(300000, 'b');

INSTANTIATE_TEST_SUITE_P(
    FtpOps, Download,
    testing::Values(DownloadCase{"whole", kBig, true, {}, true, ""},
                    DownloadCase{"empty_file", "", true, {}, false, ""},
                    DownloadCase{
                        "missing", "", false, {}, false, "Can't open Input '/flash/data.bin': <550>"},
                    DownloadCase{"broken_off",
                                 kBig,
                                 true,
                                 {"cut-download=data.bin:100000"},
                                 false,
                                 "Unable to read from input '/flash/data.bin'"}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty file counts as a failed download. The older copy has to go too, or a later reader of
// the tree would take UPSModel=7 for a setting of this device.
TEST_F(FtpDeviceTest, DownloadOfAnEmptyFileLeavesNoCopyNotEvenAnOldOne) {
  device_file("flash/voltkeep.cfg", "");
  serve();
  tree.write("voltkeep.cfg", "UPSModel=7\r\n");  // of the device before
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  EXPECT_FALSE(download_file("/flash/voltkeep.cfg", tree.file("voltkeep.cfg"), connection));
  EXPECT_FALSE(fs::exists(tree.file("voltkeep.cfg")));
}

// The failure is on the local side: the device has the file, but the target's parent folders are
// missing. They are not created, and the log names the output path instead of the input.
TEST_F(FtpDeviceTest, DownloadIntoAFolderThatCannotHoldIt) {
  device_file("flash/data.bin", "abc");
  serve();
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  EXPECT_FALSE(download_file("/flash/data.bin", tree.file("no/such/folder/data.bin"), connection));
  connection.Close();
  EXPECT_TRUE(has(log(), "Can't open Output '" + tree.file("no/such/folder/data.bin") + "'"));
}

// One version.txt and what should be read from it. flashFolder matters where content is null: it
// tells a device without the file from one without the folder.
struct VersionCase {
  const char* label;
  const char* content;  // nullptr: no version.txt
  bool flashFolder;
  bool ok;
  const char* version;
};

// Runs the version check once per VersionCase.
class FirmwareVersion : public FtpDeviceTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersion, FirstLineOfVersionTxt) {
  const auto& c = GetParam();
  // Creates the folder on its own, so that "no_file" has an empty /flash while "no_flash_folder"
  // has none.
  if (c.flashFolder) fs::create_directories(device_path("flash"));
  if (c.content) device_file("flash/version.txt", c.content);
  serve();
  // Starts with a value that no case expects, so a failure that leaves the variable untouched is
  // noticed: "Not available" has to be written by the call. An empty first line also gives that
  // text; the "4.25" on the second line is not taken instead.
  std::string version = "x";
  EXPECT_EQ(read_firmware_version(&version, host(), user(), password(), port()), c.ok);
  EXPECT_EQ(version, c.version);
}

INSTANTIATE_TEST_SUITE_P(
    FtpOps, FirmwareVersion,
    testing::Values(VersionCase{"crlf", "4.25\r\nbuild 7\r\n", true, true, "4.25"},
                    VersionCase{"no_line_end", "3.71", true, true, "3.71"},
                    VersionCase{"empty_first_line", "\r\n4.25\r\n", true, false, "Not available"},
                    VersionCase{"no_file", nullptr, true, false, "Not available"},
                    VersionCase{"no_flash_folder", nullptr, false, false, "Not available"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpDeviceTest, FirmwareVersionWithoutLoginIsLogged) {
  serve({"refuse-login"});
  std::string version;
  EXPECT_FALSE(read_firmware_version(&version, host(), user(), password(), port()));
  // Compares the whole log: exactly one line, with host and user but without the password.
  EXPECT_EQ(log(), "Unable to FTP connect to 127.0.0.21 with tester\n");
}

// --- Configuration files ------------------------------------------------------------------

TEST_F(FtpDeviceTest, DeviceConfigFillsTheWantedKeys) {
  device_file("flash/voltkeep.cfg", "UPSModel=42\r\nLocation=Hall 3\r\n");
  device_file("flash/cellora.ini", "[logger]\r\nArchiveDir=/flash/archive\r\n");
  device_file("flash/archive/20261216.log", "log");
  serve();
  // The list is both the request and the result: each pair names a wanted key and holds the value
  // to keep if the file lacks it. "Missing" therefore stays "kept", while the other two are
  // overwritten.
  KeyValueList keys{{"UPSModel", "0"}, {"Location", "?"}, {"Missing", "kept"}};
  bool cellora = false;
  EXPECT_TRUE(read_device_config(tree.path(), host(), user(), password(), port(), keys, &cellora));
  EXPECT_EQ(keys, (KeyValueList{{"UPSModel", "42"}, {"Location", "Hall 3"}, {"Missing", "kept"}}));
  EXPECT_TRUE(cellora);
  // The two files are treated differently: voltkeep.cfg stays in the temporary tree, while
  // cellora.ini must not be there after the call.
  EXPECT_TRUE(fs::exists(tree.file("voltkeep.cfg")));
  EXPECT_FALSE(fs::exists(tree.file("cellora.ini")));
}

// The result speaks for voltkeep.cfg alone, and the archive flag is set even when the call fails.
// This cellora.ini has no ArchiveDir and the log lies in /flash/logfiles, so that folder is the
// default being searched.
TEST_F(FtpDeviceTest, DeviceConfigWithoutVoltkeepStillReportsTheArchive) {
  device_file("flash/cellora.ini", "[logger]\r\n");
  device_file("flash/logfiles/20261216.log", "log");
  serve();
  KeyValueList keys{{"UPSModel", "0"}};
  bool cellora = false;
  EXPECT_FALSE(read_device_config(tree.path(), host(), user(), password(), port(), keys, &cellora));
  EXPECT_TRUE(cellora);
  EXPECT_EQ(keys[0].second, "0");
}

// State of the archive folder on the device and whether it should count as holding logs.
struct ArchiveCase {
  const char* label;
  bool folder;                       // the archive folder exists
  std::vector<std::string> entries;  // below it; a name ending in '/' is a folder
  bool logs;
};

// Runs the archive check once per ArchiveCase.
class CelloraArchive : public FtpDeviceTest, public testing::WithParamInterface<ArchiveCase> {};

// One entry of any kind is enough: "only_a_folder" holds just 2025/ and counts, while an empty
// folder and a missing one do not. The call succeeds in all four cases, since that depends on
// voltkeep.cfg and not on the archive.
TEST_P(CelloraArchive, HoldsLogsWhenItsFolderHoldsAnEntry) {
  const auto& c = GetParam();
  device_file("flash/voltkeep.cfg", "UPSModel=42\r\n");
  device_file("flash/cellora.ini", "[logger]\r\nArchiveDir=/flash/archive\r\n");
  if (c.folder) fs::create_directories(device_path("flash/archive"));
  for (const auto& entry : c.entries) {
    if (entry.ends_with('/')) {
      fs::create_directories(device_path("flash/archive/" + entry));
    } else {
      device_file("flash/archive/" + entry, "log");
    }
  }
  serve();
  KeyValueList keys;
  // Starts as the opposite of what is expected, so a call that never sets the flag fails the test.
  bool cellora = !c.logs;
  EXPECT_TRUE(read_device_config(tree.path(), host(), user(), password(), port(), keys, &cellora));
  EXPECT_EQ(cellora, c.logs);
}

INSTANTIATE_TEST_SUITE_P(FtpOps, CelloraArchive,
                         testing::Values(ArchiveCase{"no_folder", false, {}, false},
                                         ArchiveCase{"empty_folder", true, {}, false},
                                         ArchiveCase{"todays_log", true, {"20261217.log"}, true},
                                         ArchiveCase{"only_a_folder", true, {"2025/"}, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpDeviceTest, DeviceConfigWithoutFlashFolderOrLogin) {
  serve();
  KeyValueList keys;
  // Set to true before each call to tell two failures apart: without /flash the flag is cleared,
  // without a login it is not touched.
  bool cellora = true;
  EXPECT_FALSE(read_device_config(tree.path(), host(), user(), password(), port(), keys, &cellora));
  EXPECT_FALSE(cellora);  // no /flash: the archive is reported missing
  serve({"refuse-login"});
  cellora = true;
  EXPECT_FALSE(read_device_config(tree.path(), host(), user(), password(), port(), keys, &cellora));
  EXPECT_TRUE(cellora);  // no login: left as it was
  // The whole log again: the first call, which did log in, adds no line for the missing folder.
  EXPECT_EQ(log(), "Unable to FTP connect to 127.0.0.21 with tester\n");
}

TEST_F(FtpDeviceTest, DeviceConfigThatBreaksOffIsNotTaken) {
  // "UPSModel=42" and its line end take 13 bytes, so they lie well within the 1000 that arrive
  // before the cut. The key must still keep "0": a file that came only in part is not read at all,
  // even where the wanted line is complete.
  device_file("flash/voltkeep.cfg", "UPSModel=42\r\n" + std::string(200000, '#') + "\r\n");
  serve({"cut-download=voltkeep.cfg:1000"});
  KeyValueList keys{{"UPSModel", "0"}};
  bool cellora = true;
  EXPECT_FALSE(read_device_config(tree.path(), host(), user(), password(), port(), keys, &cellora));
  EXPECT_EQ(keys[0].second, "0");
  EXPECT_FALSE(fs::exists(tree.file("voltkeep.cfg")));
}

// Files on the device, faults of the server, and what the download should leave behind and report.
struct ConfigCase {
  const char* label;
  std::vector<std::string> deviceFiles;  // below /flash
  std::vector<std::string> faults;
  bool ok;
  std::vector<std::string> inTree;     // files the temporary tree holds afterwards
  std::vector<std::string> notInTree;  // and files it does not
  std::string failed;                  // the files the failure names
};

// Runs the configuration download once per ConfigCase.
class DownloadConfig : public FtpDeviceTest, public testing::WithParamInterface<ConfigCase> {};

// Which files fail the download is the point here. An absent a.cfg is passed over, but an absent
// b.cfg, the last of the list, fails it. "first_file_refused" and "first_file_missing" set the
// same refusal for a.cfg; only the device's listing differs, and it decides that the first is a
// failure and the second is not. A failure does not stop the rest: with a.cfg cut off, b.cfg still
// arrives.
TEST_P(DownloadConfig, FetchesTheDevicesFiles) {
  const auto& c = GetParam();
  // The list is split at '|', blanks around a name are cut off and the empty piece after the last
  // bar is dropped, which gives a.cfg and b.cfg.
  dir.write("firmhand.ini", "[t]\r\nconfigfiles=a.cfg| b.cfg |\r\n");
  for (const auto& name : c.deviceFiles) {
    if (name == "upstyp.ups.gz") {
      // Written as real gzip data because the download has to unpack it. gzopen() creates no
      // folders, so a case must name a plain file before this one, whose writing brings /flash
      // into being.
      gzFile packed = gzopen(device_path("flash/" + name).c_str(), "wb");
      ASSERT_NE(packed, nullptr);
      gzputs(packed, "models\n");
      gzclose(packed);
    } else {
      // The padding takes each file past 100000 bytes, so that a cut after 5000 falls inside it.
      device_file("flash/" + name, name + " of the device\r\n" + std::string(100000, '.'));
    }
  }
  serve(c.faults);
  std::vector<std::string> files;
  const Result result =
      download_config_result("t", dir.path(), tree.path(), host(), user(), password(), port(), &files);
  EXPECT_EQ(result.ok, c.ok);
  // Names the failed files by their device paths, joined by ", " when there are several; it is
  // empty on success.
  EXPECT_EQ(result.failed, c.failed);
  // The list of local paths is the same in every case, failed ones included: it tells what was
  // asked for, not what arrived. voltkeep.cfg heads it although no case puts that file on the
  // device.
  EXPECT_EQ(files,
            (std::vector<std::string>{tree.file("voltkeep.cfg"), tree.file("a.cfg"), tree.file("b.cfg")}));
  for (const auto& name : c.inTree) EXPECT_TRUE(fs::exists(tree.file(name))) << name;
  for (const auto& name : c.notInTree) EXPECT_FALSE(fs::exists(tree.file(name))) << name;
  // The packed database has to arrive unpacked under the name without .gz; the case's notInTree
  // checks that the packed file is gone.
  if (contains(c.deviceFiles, std::string("upstyp.ups.gz")) && c.ok) {
    EXPECT_EQ(tree.read("upstyp.ups"), "models\n");
  }
}

// Serves both as the device's files and as the files expected in the tree, since a full download
// brings over each of them under its own name.
const std::vector<std::string> kAllConfig{"ftp_accounts.txt", "upstyp.ups", "a.cfg", "b.cfg"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(FtpOps, DownloadConfig, testing::Values(
    ConfigCase{"all", kAllConfig, {}, true, kAllConfig, {}, ""},
    ConfigCase{"no_ftp_accounts", {"upstyp.ups", "a.cfg", "b.cfg"}, {}, true, {"a.cfg", "b.cfg"},
               {"ftp_accounts.txt", "upstyp.ups"}, ""},
    ConfigCase{"only_first_configfile", {"ftp_accounts.txt", "upstyp.ups", "a.cfg"}, {}, false, {"a.cfg"}, {"b.cfg"},
               "/flash/b.cfg"},
    ConfigCase{"packed_database_only", {"ftp_accounts.txt", "upstyp.ups.gz", "a.cfg", "b.cfg"}, {}, true,
               {"upstyp.ups"}, {"upstyp.ups.gz"}, ""},
    // A file the device has that breaks off fails the download, wherever it comes.
    ConfigCase{"last_file_breaks_off", kAllConfig, {"cut-download=b.cfg:5000"}, false, {"a.cfg"}, {"b.cfg"},
               "/flash/b.cfg"},
    ConfigCase{"first_file_breaks_off", kAllConfig, {"cut-download=a.cfg:5000"}, false, {"b.cfg"}, {"a.cfg"},
               "/flash/a.cfg"},
    ConfigCase{"both_files_break_off", kAllConfig, {"cut-download=a.cfg:5000", "cut-download=b.cfg:5000"}, false,
               {}, {"a.cfg", "b.cfg"}, "/flash/a.cfg, /flash/b.cfg"},
    ConfigCase{"database_breaks_off", kAllConfig, {"cut-download=upstyp.ups:5000"}, false, {"a.cfg", "b.cfg"},
               {"upstyp.ups"}, "/flash/upstyp.ups"},
    // So does one the device lists but refuses to give; one it does not have is no loss.
    ConfigCase{"first_file_refused", kAllConfig, {"refuse-download=a.cfg"}, false, {"b.cfg"}, {"a.cfg"},
               "/flash/a.cfg"},
    ConfigCase{"first_file_refused_listed_by_list", kAllConfig, {"refuse-download=a.cfg", "no-mlsd"}, false,
               {"b.cfg"}, {"a.cfg"}, "/flash/a.cfg"},
    ConfigCase{"database_refused", kAllConfig, {"refuse-download=upstyp.ups"}, false, {"a.cfg", "b.cfg"},
               {"upstyp.ups"}, "/flash/upstyp.ups"},
    ConfigCase{"first_file_missing", {"ftp_accounts.txt", "upstyp.ups", "b.cfg"}, {"refuse-download=a.cfg"}, true,
               {"b.cfg"}, {"a.cfg"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

TEST_F(FtpDeviceTest, DownloadConfigNeedsAList) {
  serve();
  EXPECT_FALSE(download_config("t", dir.path(), tree.path(), host(), user(), password(), port(), nullptr));
  // The missing list is turned down before a connection is made, so the server sees nothing.
  EXPECT_EQ(peer->connections(), 0);
}

// --- Log folder --------------------------------------------------------------------------

TEST_F(FtpDeviceTest, LogFolderWithoutLogfileIniMakesNoConnection) {
  serve();
  EXPECT_FALSE(prepare_log_dir(tree.path(), host(), user(), password(), port()));
  // Without logfile.ini in the temporary tree there is no folder name to create, and the call
  // fails before it connects.
  EXPECT_EQ(peer->connections(), 0);
}

TEST_F(FtpDeviceTest, LogFolderWithoutCflashCreatesNothing) {
  tree.write("logfile.ini", "[Settings]\r\nlogfilepath=mylogs\r\n");
  fs::create_directories(device_path("flash"));
  serve();
  // A device without /cflash is no failure: the call succeeds and must not put the folder in the
  // root or below /flash instead.
  EXPECT_TRUE(prepare_log_dir(tree.path(), host(), user(), password(), port()));
  EXPECT_FALSE(fs::exists(device_path("mylogs")));
  EXPECT_FALSE(fs::exists(device_path("flash/mylogs")));
}

TEST_F(FtpDeviceTest, LogFolderIsCreatedBelowCflash) {
  tree.write("logfile.ini", "[Settings]\r\nlogfilepath=mylogs\r\n");
  fs::create_directories(device_path("cflash"));
  serve();
  EXPECT_TRUE(prepare_log_dir(tree.path(), host(), user(), password(), port()));
  EXPECT_TRUE(fs::is_directory(device_path("cflash/mylogs")));
  EXPECT_TRUE(prepare_log_dir(tree.path(), host(), user(), password(), port()));  // already there
  // Without logfilepath the name falls back to "logfiles".
  tree.write("logfile.ini", "[Settings]\r\n");
  EXPECT_TRUE(prepare_log_dir(tree.path(), host(), user(), password(), port()));
  EXPECT_TRUE(fs::is_directory(device_path("cflash/logfiles")));
  // Three calls but two lines: the second call found the folder in place and logged nothing.
  EXPECT_EQ(log(), "Directory <mylogs> created\nDirectory <logfiles> created\n");
}

TEST_F(FtpDeviceTest, LogFolderThatCannotBeMadeIsTriedTwentyTimes) {
  tree.write("logfile.ini", "[Settings]\r\nlogfilepath=mylogs\r\n");
  fs::create_directories(device_path("cflash"));
  // A file of that name makes each MKD fail, so the retries run to their end.
  device_file("cflash/mylogs", "a file where the folder belongs");
  serve();
  // The call succeeds even though no folder came to be; a caller cannot take true as proof that
  // the log folder exists.
  EXPECT_TRUE(prepare_log_dir(tree.path(), host(), user(), password(), port()));
  const auto commands = peer->commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "MKD /cflash/mylogs"), 20);
}

// --- Tree operations ----------------------------------------------------------------------

TEST_F(FtpDeviceTest, ChangeToPathBuildsAMissingChain) {
  fs::create_directories(device_path("flash"));
  serve();
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  // Without leave to create, a missing part of the path is a failure. The current folder is then
  // not relied on, hence the change back to the root before the next call.
  EXPECT_FALSE(ftp_change_to_path(connection, "flash\\a\\b\\c", false));
  (void)connection.ChangeDir("/");  // the root is always there
  // An empty path is refused even with leave to create.
  EXPECT_FALSE(ftp_change_to_path(connection, "", true));
  // Backslashes at both ends are tolerated and add no empty part. The log below lists a, b and c
  // but not flash, which was already there.
  EXPECT_TRUE(ftp_change_to_path(connection, "\\flash\\a\\b\\c\\", true));
  EXPECT_EQ(connection.CurrentDir(), "/flash/a/b/c");
  connection.Close();
  EXPECT_TRUE(fs::is_directory(device_path("flash/a/b/c")));
  EXPECT_EQ(log(), "Directory <a> created\nDirectory <b> created\nDirectory <c> created\n");
}

// One upload, whether it replaces a file, the fault it meets and the reply it should end with.
struct PutCase {
  const char* label;
  bool replaces;  // the device has the file
  std::vector<std::string> faults;
  bool ok;
  int code;  // the server's reply the result carries
};

// Runs the upload once per PutCase.
class PutFile : public FtpDeviceTest, public testing::WithParamInterface<PutCase> {};

// A new file is stored under its final name and ends with the 226 of the transfer. A replacement
// goes to keep.cfg.part first and is renamed over the old file, so it ends with the 250 of the
// rename. Until that rename the old file is untouched, which is why a failed replacement leaves it
// as it was.
TEST_P(PutFile, LeavesTheNewFileWholeOrTheOldOneAsItWas) {
  const auto& c = GetParam();
  const std::string before = "old " + std::string(100, 'o');
  // 104 bytes, more than both limits used by the cases: "cut-upload=*:20" stops after 20 and
  // "space=50" leaves too little room, so neither fault can be missed.
  const std::string after = "new " + std::string(100, 'n');
  // Only /flash is created; for a new file the upload has to make /flash/cfg itself.
  fs::create_directories(device_path("flash"));
  if (c.replaces) device_file("flash/cfg/keep.cfg", before);
  dir.write("keep.cfg", after);
  serve(c.faults);
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  const Result put = ftp_put_file_result(connection, dir.file("keep.cfg"), "/flash/cfg/keep.cfg", c.replaces);
  EXPECT_EQ(put.ok, c.ok);
  EXPECT_EQ(put.ReplyCode(), c.code) << put.text;
  // The upload must leave the connection in the folder where it found it, as later commands may
  // use relative paths.
  EXPECT_EQ(connection.CurrentDir(), "/");
  connection.Close();
  if (c.ok) {
    EXPECT_EQ(device.read("flash/cfg/keep.cfg"), after);
  } else if (c.replaces) {
    EXPECT_EQ(device.read("flash/cfg/keep.cfg"), before);
  } else {
    EXPECT_FALSE(fs::exists(device_path("flash/cfg/keep.cfg")));
  }
  // No outcome leaves the temporary file behind: it is renamed on success and removed on failure.
  EXPECT_FALSE(fs::exists(device_path(std::string("flash/cfg/keep.cfg") + kPartSuffix)));
  const auto commands = peer->commands();
  EXPECT_EQ(contains(commands, "STOR /flash/cfg/keep.cfg.part"), c.replaces);
  // The rename may follow only a complete upload; after a broken one it would put a damaged file
  // in place of the old one.
  EXPECT_EQ(contains(commands, "RNTO /flash/cfg/keep.cfg"), c.replaces && c.ok);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(FtpOps, PutFile, testing::Values(
    PutCase{"new", false, {}, true, 226},
    PutCase{"replacement", true, {}, true, 250},
    PutCase{"new_broken_off", false, {"cut-upload=*:20"}, false, 426},
    PutCase{"replacement_broken_off", true, {"cut-upload=*:20"}, false, 426},
    PutCase{"new_without_room", false, {"space=50"}, false, 552},
    PutCase{"replacement_without_room", true, {"space=50"}, false, 552}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

TEST_F(FtpDeviceTest, TreeListingSkipsTheCardAndTheRamDisk) {
  // Both listing commands have to give the same tree, so the whole check runs once with MLSD and
  // once with LIST.
  for (const bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    device_file("root.txt", "r");
    device_file("CFlash/card.txt", "c");
    device_file("ramdisk/ram.txt", "m");
    device_file("flash/version.txt", "4.25");
    // The same name one level down: only a cflash or ramdisk in the root is skipped, so this one
    // has to appear. The one in the root is spelt CFlash, which shows that case does not matter.
    device_file("flash/cflash/inner.txt", "i");
    device_file("flash/web/img/logo.gif", "g");
    device_file("other/x.txt", "x");
    serve(mlsd ? std::vector<std::string>{} : std::vector<std::string>{"no-mlsd"});
    FtpConnection connection;
    ASSERT_TRUE(connection.Open(endpoint()).ok);
    std::vector<std::string> files, folders;
    ASSERT_TRUE(list_ftp_tree(files, connection, folders));
    std::sort(files.begin(), files.end());
    // Paths come without a leading separator and with backslashes, the form in which the delete
    // functions below take them.
    EXPECT_EQ(files, (std::vector<std::string>{"flash\\cflash\\inner.txt", "flash\\version.txt",
                                               "flash\\web\\img\\logo.gif", "other\\x.txt", "root.txt"}));
    // Breadth first: parents before their sub-folders.
    const auto at = [&](const std::string& f) {
      return std::find(folders.begin(), folders.end(), f) - folders.begin();
    };
    // The five are flash, flash\cflash, flash\web, flash\web\img and other; the skipped CFlash and
    // ramdisk are not reported as folders either.
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_LT(at("flash"), at("flash\\web"));
    EXPECT_LT(at("flash\\web"), at("flash\\web\\img"));
    EXPECT_TRUE(contains(folders, "flash\\cflash"));
    EXPECT_TRUE(contains(folders, "other"));
    EXPECT_EQ(connection.CurrentDir(), "/");
    connection.Close();
    const std::string logged = log();
    EXPECT_TRUE(has(logged, "Ignoring DIR <CFlash>\n"));
    EXPECT_TRUE(has(logged, "Ignoring DIR <ramdisk>\n"));
    theApp.OpenLog(dir.path());
  }
}

TEST_F(FtpDeviceTest, ObsoleteFilesAndFoldersGoButFlashStays) {
  device_file("root.txt", "r");
  device_file("flash/old.txt", "o");
  device_file("flash/keep.txt", "k");
  device_file("other/x.txt", "x");
  fs::create_directories(device_path("flash/gone/deeper"));
  fs::create_directories(device_path("flash/kept"));
  serve();
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  std::vector<std::string> files, folders;
  ASSERT_TRUE(list_ftp_tree(files, connection, folders));
  // Files go before folders, because the server removes only empty folders: "other" can go only
  // once other/x.txt is deleted. root.txt is on no keep list and stays all the same, as files in
  // the root are left alone.
  delete_obsolete_files(connection, files, {"flash\\keep.txt"});
  // "flash" is not on the keep list either and must still survive. Folders are taken in the order
  // of the listing, parents first, so flash\gone is tried while flash\gone\deeper is still in it.
  delete_obsolete_dirs(connection, folders, {"flash\\kept"});
  connection.Close();
  EXPECT_TRUE(fs::exists(device_path("root.txt")));
  EXPECT_TRUE(fs::exists(device_path("flash/keep.txt")));
  EXPECT_FALSE(fs::exists(device_path("flash/old.txt")));
  EXPECT_FALSE(fs::exists(device_path("other/x.txt")));
  EXPECT_FALSE(fs::exists(device_path("other")));
  EXPECT_TRUE(fs::is_directory(device_path("flash/kept")));
  EXPECT_FALSE(fs::exists(device_path("flash/gone/deeper")));
  // The parent came before its sub-folder and still held it at its turn.
  EXPECT_TRUE(fs::is_directory(device_path("flash/gone")));
  EXPECT_TRUE(fs::is_directory(device_path("flash")));
  const std::string logged = log();
  EXPECT_TRUE(has(logged, "<flash\\old.txt> deleted\n"));
  EXPECT_TRUE(has(logged, "<other\\x.txt> deleted\n"));
  EXPECT_FALSE(has(logged, "<root.txt> deleted"));
  EXPECT_FALSE(has(logged, "<flash> deleted"));
}

// list_contains() wants the exact text, while dir_in_list() compares folders: a backslash at the
// end of an entry does not count, so "flash\Img\" matches "flash\Img".
TEST(FtpLists, ContainsAndFolderMatch) {
  const std::vector<std::string> list{"flash\\web", "flash\\Img\\"};
  EXPECT_TRUE(list_contains(list, "flash\\web"));
  EXPECT_FALSE(list_contains(list, "flash\\we"));
  EXPECT_FALSE(list_contains(list, "FLASH\\web"));
  EXPECT_TRUE(dir_in_list(list, "FLASH\\web"));  // the "flash" prefix ignores case
  EXPECT_TRUE(dir_in_list(list, "flash\\Img"));
  EXPECT_FALSE(dir_in_list(list, "flash\\img"));  // the rest does not
  EXPECT_FALSE(dir_in_list(list, "other\\web"));
}

TEST_F(FtpDeviceTest, SendCommandListsOverADataConnection) {
  device_file("flash/version.txt", "4.25");
  serve();
  FtpConnection connection;
  ASSERT_TRUE(connection.Open(endpoint()).ok);
  // The blank and line end behind the command are cut off before it is logged and run; left in,
  // the line break would make it one the client refuses.
  EXPECT_TRUE(SendFTPCommand(connection, "LIST \r\n"));
  EXPECT_TRUE(SendFTPCommand(connection, "NOOP"));
  EXPECT_FALSE(SendFTPCommand(connection, "RMD /no-such-folder"));
  connection.Close();
  // A LIST given as text goes through the client's own listing, which asks this server by MLSD for
  // the current folder, instead of being sent as it stands.
  EXPECT_TRUE(contains(peer->commands(), "MLSD /"));
  EXPECT_EQ(
      log(),
      "SendFTPCommand: LIST\nSendFTPCommand SUCCESS\nSendFTPCommand: NOOP\nSendFTPCommand SUCCESS\n"
      "SendFTPCommand: RMD /no-such-folder\nSendFTPCommand FAIL: <550><550 No such file or directory.>\n");
}

}  // namespace
