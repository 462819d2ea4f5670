/*
 * Checks the two roads by which new firmware reaches a device: building a disk image and mirroring
 * a folder over FTP. Both start from a temporary tree, which already holds the files fetched from
 * the device and into which build_filesys copies the package. The image tests read the finished
 * image back and compare it with that tree. The FTP tests run against a local test server whose
 * folder plays the device, and judge the outcome by its files, by the commands it received and by
 * the log. Much of the checking is about failures: the old version must stay, and no partial file
 * may be left.
 */
#include "wizard/flash_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "ftp_device.h"
#include "platform/text_table.h"
#include "testbed/flashdisk_reader.h"
#include "wizard/firmhand_strings.h"
#include "wizard/ftp_ops.h"

namespace {

namespace fs = std::filesystem;
namespace reader = flashdisk_reader;

const std::string kPackage = TESSERA_PACKAGE_DIR;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A firmware package (in dir, beside flash.log) with one adapter type "t" and a few broken
// ones, and the run's temporary tree.
class FlashDisk : public AppLogTest {
 protected:
  void SetUp() override {
    AppLogTest::SetUp();
    // The image reader compares times in this process's zone; tessdisk inherits it.
    setenv("TZ", "UTC", 1);
    tzset();
    // Each section breaks or omits one thing, so a failure can be traced to one cause. Lists are
    // separated by "|", with blanks around a name ignored, while in hecfile the part before the
    // bar is the source in the package and the part after it the name in the tree. The disksize
    // counts units of 1024 bytes.
    dir.write("firmhand.ini",
              "[t]\r\nfiles=fw\r\nsharedfiles=shared\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "configfiles=a.cfg| b.cfg\r\ndisksize=1280\r\n"
              "[noconfig]\r\nfiles=fw\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "[nohec]\r\nfiles=fw\r\n"
              "[sharedonly]\r\nsharedfiles=shared\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "[badhec]\r\nfiles=fw\r\nhecfile=hec\\missing.bin|hec.bin\r\n"
              "[twofolders]\r\nfiles=fw|empty\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "[emptyshared]\r\nfiles=fw\r\nsharedfiles=empty\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "[goneshared]\r\nfiles=fw\r\nsharedfiles=shared|gone\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "[noversion]\r\nfiles=noversion\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n"
              "[blankversion]\r\nfiles=blankversion\r\nhecfile=hec\\hecfile.bin|hec.bin\r\n");
    dir.write("fw/version.txt", "4.30\r\n");
    dir.write("fw/web/index.htm", "<html/>");
    // Upper case here against a.cfg in configfiles and on the device: names must match without
    // regard to case, although the file system of the test may tell them apart.
    dir.write("fw/A.CFG", "new a");
    dir.write("fw/sub/b.cfg", "new b");
    dir.write("fw/voltkeep.cfg", "BATTINSTDATE=01.01.2000\r\nUPSModel=1\r\n");
    dir.write("fw/ftp_accounts.txt", "new accounts");
    dir.write("shared/common.txt", "shared");
    dir.write("hec/hecfile.bin", "hec bytes");
    fs::create_directories(dir.file("empty"));
    dir.write("noversion/web/index.htm", "<html/>");
    dir.write("blankversion/version.txt", " \r\n");
    dir.write("blankversion/web/index.htm", "<html/>");
    // The device's files, fetched before the run.
    tree.write("voltkeep.cfg", "UPSModel=7\r\n");
    tree.write("a.cfg", "device a");
    tree.write("upstyp.ups", "device database");
  }
  // Puts the image tool where build_filesys is told to find the package. The answer is false when
  // the tool was not built, and the caller decides whether that skips or fails the test.
  bool link_tessdisk() {
    if (!fs::exists(kPackage + "/tessdisk")) return false;
    fs::create_symlink(kPackage + "/tessdisk", dir.file("tessdisk"));
    return true;
  }
  // The image lies beside the package and not in the tree, so comparing the two does not meet the
  // image itself.
  std::string image() const { return dir.file("filesys.bin"); }

  tessera::testkit::TempDir tree;
};

TEST_F(FlashDisk, KeepModeSparesTheDevicesConfiguration) {
  if (!link_tessdisk()) GTEST_SKIP() << "tessdisk is not built";
  // The flags after the type are keep mode and then FTP copy. With the second one false, the build
  // ends in an image.
  ASSERT_TRUE(build_filesys("t", true, false, dir.path(), tree.path()));
  EXPECT_EQ(tree.read("a.cfg"), "device a");
  // Checked besides a.cfg, because on a file system that respects case a wrong copy would arrive
  // as a second file and leave the device's own one unchanged.
  EXPECT_FALSE(fs::exists(tree.file("A.CFG")));
  EXPECT_FALSE(fs::exists(tree.file("sub/b.cfg")));  // the name counts, not the folder
  EXPECT_EQ(tree.read("voltkeep.cfg"), "UPSModel=7\r\n");
  EXPECT_FALSE(fs::exists(tree.file("ftp_accounts.txt")));
  // The device's own database was put into the tree by SetUp, so it must have been removed, not
  // just left uncopied.
  EXPECT_FALSE(fs::exists(tree.file("upstyp.ups")));
  EXPECT_EQ(tree.read("web/index.htm"), "<html/>");
  EXPECT_EQ(tree.read("common.txt"), "shared");
  EXPECT_EQ(tree.read("hec.bin"), "hec bytes");

  const reader::Image built = reader::read_image_file(image());
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(built.problems.empty()) << built.problems.front();
  EXPECT_EQ(built.image_size, 1280u * 1024u);
  // The first comparison that covers every file: the list of differences must be empty, so the
  // image holds neither less nor more than the tree.
  EXPECT_EQ(reader::compare_with_folder(built, tree.path()), std::vector<std::string>{});
  EXPECT_EQ(built.tree.at("/hec.bin").content, "hec bytes");
}

TEST_F(FlashDisk, WithoutKeepModeEveryFileIsCopiedAndTheDefaultsAreMerged) {
  if (!link_tessdisk()) GTEST_SKIP() << "tessdisk is not built";
  ASSERT_TRUE(build_filesys("t", false, false, dir.path(), tree.path()));
  EXPECT_EQ(tree.read("A.CFG"), "new a");
  EXPECT_EQ(tree.read("sub/b.cfg"), "new b");
  EXPECT_EQ(tree.read("ftp_accounts.txt"), "new accounts");
  const std::string voltkeep = tree.read("voltkeep.cfg");
  EXPECT_TRUE(has(voltkeep, "UPSModel=1")) << voltkeep;
  EXPECT_TRUE(has(voltkeep, "BATTINSTDATE=")) << voltkeep;
  // The new date changes from day to day, so the test asks only that the key is there and that the
  // package's date is gone.
  EXPECT_FALSE(has(voltkeep, "01.01.2000")) << voltkeep;  // set to the day of the update
  const reader::Image built = reader::read_image_file(image());
  EXPECT_EQ(reader::compare_with_folder(built, tree.path()), std::vector<std::string>{});
}

TEST_F(FlashDisk, KeepModeWithoutConfigfilesSparesOnlyTheFixedNames) {
  // FTP copy needs no image, so this test runs without tessdisk. The type has no configfiles
  // entry, which leaves voltkeep.cfg and ftp_accounts.txt as the names held back.
  ASSERT_TRUE(build_filesys("noconfig", true, true, dir.path(), tree.path()));
  EXPECT_EQ(tree.read("A.CFG"), "new a");
  EXPECT_EQ(tree.read("sub/b.cfg"), "new b");
  EXPECT_EQ(tree.read("voltkeep.cfg"), "UPSModel=7\r\n");
  EXPECT_FALSE(fs::exists(tree.file("ftp_accounts.txt")));
}

// One type and mode with its expected outcome. The row for type "t" with FTP copy succeeds and is
// here because it must not write an image either.
struct BrokenTypeCase {
  const char* section;
  bool ftpCopy;
  bool ok;
  bool treeTouched;     // files of the firmware folders arrived
  const char* named{};  // the folder of the package the failure names, if it names one
  int namedAs = 0;      // the text that names it
  bool keep = false;
};

class FlashDiskTypes : public FlashDisk, public testing::WithParamInterface<BrokenTypeCase> {};

TEST_P(FlashDiskTypes, BuildsNoImageWhereItMustNot) {
  const auto& c = GetParam();
  // The link is tried in every case, and only an FTP copy may do without it. Otherwise a build
  // could fail for want of the tool, and the test would pass for the wrong reason.
  ASSERT_TRUE(link_tessdisk() || c.ftpCopy);
  const Result built = build_filesys_result(c.section, c.keep, c.ftpCopy, dir.path(), tree.path());
  EXPECT_EQ(built.ok, c.ok) << built.failed;
  EXPECT_FALSE(fs::exists(image()));
  // Only version.txt is looked at. For "noversion" the package has no such file, so false says
  // nothing about its other files there.
  EXPECT_EQ(fs::exists(tree.file("version.txt")), c.treeTouched);
  if (c.named) {
    // The text must match word for word with the full path filled in, while the failure detail
    // need only contain that path.
    EXPECT_EQ(built.text, platform::FormatText(firmhand::LoadString(c.namedAs), dir.file(c.named)));
    EXPECT_TRUE(has(built.failed, dir.file(c.named))) << built.failed;
  }
}

using firmhand::kFirmwareWithoutVersionText;
using firmhand::kFolderWithoutFilesText;

// The flag treeTouched shows the order of work. With "twofolders" the firmware folder is copied
// before the empty one fails, so it is true. With "emptyshared" and "goneshared" it is false,
// because the shared folders fail before the firmware arrives. A missing hec file is noticed only
// after the copy, but a type with no hecfile entry is refused before it.
INSTANTIATE_TEST_SUITE_P(
    FlashDisk, FlashDiskTypes,
    testing::Values(
        BrokenTypeCase{"nohec", false, false, false}, BrokenTypeCase{"sharedonly", false, false, false},
        BrokenTypeCase{"badhec", false, false, true, "hec/missing.bin", firmhand::kFileNotCopiedText},
        BrokenTypeCase{"twofolders", false, false, true, "empty", kFolderWithoutFilesText},
        BrokenTypeCase{"t", true, true, true}, BrokenTypeCase{"nosuchtype", false, false, false},
        // Every folder of the type must give files, the shared ones too, on every road.
        BrokenTypeCase{"emptyshared", false, false, false, "empty", kFolderWithoutFilesText},
        BrokenTypeCase{"emptyshared", true, false, false, "empty", kFolderWithoutFilesText},
        BrokenTypeCase{"emptyshared", false, false, false, "empty", kFolderWithoutFilesText, true},
        BrokenTypeCase{"goneshared", true, false, false, "gone", kFolderWithoutFilesText, true},
        // A firmware without its version would leave the device without one.
        BrokenTypeCase{"noversion", false, false, false, "noversion", kFirmwareWithoutVersionText},
        BrokenTypeCase{"noversion", true, false, false, "noversion", kFirmwareWithoutVersionText},
        BrokenTypeCase{"blankversion", false, false, true, "blankversion", kFirmwareWithoutVersionText,
                       true}),
    [](const auto& info) {
      // Sections occur more than once, and test names must be unique, so the modes are appended:
      // "emptyshared" appears plain, with "_ftp_copy" and with "_keep".
      return std::string(info.param.section) + (info.param.ftpCopy ? "_ftp_copy" : "") +
             (info.param.keep ? "_keep" : "");
    });

// A run whose temporary folder could not be made has an empty name, or a relative one: the
// firmware must not land in the current folder, nor the current folder go to the device.
class TempDirName : public FlashDisk, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    FlashDisk::SetUp();
    saved = fs::current_path();
    // A relative name is resolved against the current folder, so the test moves into one of its
    // own, where stray files can be found without touching the real one.
    fs::current_path(cwd.path());
    // The folder "run" really exists here, so the relative name must be refused for its form and
    // not because nothing is found under it.
    cwd.write("run/private.txt", "the user's own file");
  }
  void TearDown() override {
    // The move back comes before the temporary folders are removed, so the process is never left
    // in a folder that no longer exists.
    fs::current_path(saved);
    FlashDisk::TearDown();
  }
  fs::path saved;
  tessera::testkit::TempDir cwd;
};

TEST_P(TempDirName, ThatIsNoFullPathIsRefused) {
  ASSERT_TRUE(link_tessdisk());
  // Both modes are tried, since the check must come before the copy and not just before the image
  // is built.
  for (const bool ftpCopy : {false, true}) {
    const Result built = build_filesys_result("t", false, ftpCopy, dir.path(), GetParam());
    EXPECT_FALSE(built.ok);
    EXPECT_EQ(built.text,
              platform::FormatText(firmhand::LoadString(firmhand::kTempDirNotFullPathText), GetParam()));
  }
  EXPECT_FALSE(fs::exists(cwd.file("version.txt")));
  EXPECT_FALSE(fs::exists(cwd.file("run/version.txt")));
  EXPECT_FALSE(fs::exists(image()));
}

INSTANTIATE_TEST_SUITE_P(FlashDisk, TempDirName, testing::Values("", "run"),
                         [](const auto& info) { return std::string(*info.param ? "relative" : "empty"); });

TEST_F(FlashDisk, CopyTreeOfAnEmptyFolderFails) {
  EXPECT_FALSE(copy_tree("", dir.file("empty"), tree.path(), false, false));
  EXPECT_FALSE(copy_tree("", dir.file("no-such-folder"), tree.path(), false, false));
  // An empty list of folders copies nothing and therefore counts as a failure, like an empty
  // folder.
  EXPECT_FALSE(copy_trees(dir.path(), tree.path(), "", "", false, false));
  // Every folder must give files: an empty one fails the copy wherever it stands.
  const Result emptyFirst = copy_trees_result(dir.path(), tree.path(), "", "empty|shared", false, false);
  EXPECT_FALSE(emptyFirst.ok);
  EXPECT_TRUE(has(emptyFirst.failed, dir.file("empty"))) << emptyFirst.failed;
  EXPECT_FALSE(copy_trees(dir.path(), tree.path(), "", "fw|empty", false, false));
  // A failed copy is not rolled back: the files of "fw", which came before the empty folder, stay
  // in the tree.
  EXPECT_EQ(tree.read("version.txt"), "4.30\r\n");
  EXPECT_TRUE(copy_trees(dir.path(), tree.path(), "", "fw|shared", false, false));
}

TEST_F(FlashDisk, AnEntryTheWalkRefusesFailsTheCopyWithItsPath) {
  dir.write("linked/version.txt", "4.30\r\n");
  // The link points to a folder with a readable file, so the copy fails because links are refused
  // and not because the target is missing.
  fs::create_directory_symlink(dir.file("shared"), dir.file("linked/inner"));
  const Result copied = copy_tree_result("", dir.file("linked"), tree.path(), false, false);
  EXPECT_FALSE(copied.ok);
  EXPECT_EQ(copied.text,
            platform::FormatText(firmhand::LoadString(firmhand::kFolderUnreadableText), dir.file("linked"),
                                 dir.file("linked/inner") + ": Symbolic link, not followed"));
  EXPECT_TRUE(has(copied.failed, dir.file("linked/inner"))) << copied.failed;
}

// --- The FTP mirror --------------------------------------------------------------------

class FtpMirror : public FtpDeviceTest {
 protected:
  void SetUp() override {
    FtpDeviceTest::SetUp();
    // Shortens the wait between attempts at a listing, so that retries do not slow the tests.
    ftp_timeouts().listRetryGapMs = 10;
    // Files outside flash show the limits of the mirror: root.txt, cflash and ramdisk must
    // survive, while the folder "other" must go.
    device_file("root.txt", "stays");
    device_file("cflash/card.txt", "card");
    device_file("ramdisk/ram.txt", "ram");
    device_file("flash/old.txt", "old");
    device_file("flash/version.txt", "4.25");
    device_file("flash/web/stale.htm", "stale");
    device_file("other/x.txt", "x");
    tree.write("version.txt", "4.30");
    tree.write("web/index.htm", "<html/>");
    tree.write("a/b/c/deep.txt", "deep");
  }
  // The device's files that a store left under a temporary name.
  std::vector<std::string> part_files() const {
    std::vector<std::string> parts;
    for (const auto& entry : fs::recursive_directory_iterator(device.path()))
      if (entry.path().string().ends_with(kPartSuffix)) parts.push_back(entry.path().string());
    return parts;
  }
  // The sum of the file sizes alone, without folders. NearlyFullDevice uses it to work out a limit
  // just above what the device already holds.
  std::uintmax_t device_bytes() const {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(device.path()))
      if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
  }
  // The last command before the logout.
  std::string last_command() const {
    // The logout may or may not have reached the server when the test asks, so trailing QUIT
    // commands are dropped first.
    auto commands = peer->commands();
    while (!commands.empty() && commands.back() == "QUIT") commands.pop_back();
    return commands.empty() ? std::string() : commands.back();
  }
  bool upload() { return ftp_upload_files(dir.path(), tree.path(), host(), user(), password(), port()); }
};

TEST_F(FtpMirror, MakesTheDevicesFlashEqualToTheTree) {
  serve();
  theApp.bFtpActive = 1;  // the mirror is passive whatever the user chose
  ASSERT_TRUE(upload());
  EXPECT_EQ(device.read("flash/version.txt"), "4.30");
  EXPECT_EQ(device.read("flash/web/index.htm"), "<html/>");
  EXPECT_EQ(device.read("flash/a/b/c/deep.txt"), "deep");
  EXPECT_FALSE(fs::exists(device_path("flash/old.txt")));
  EXPECT_FALSE(fs::exists(device_path("flash/web/stale.htm")));
  EXPECT_FALSE(fs::exists(device_path("other")));
  EXPECT_EQ(device.read("root.txt"), "stays");
  EXPECT_EQ(device.read("cflash/card.txt"), "card");
  EXPECT_EQ(device.read("ramdisk/ram.txt"), "ram");
  // Listing, storing, renaming and deleting all share one login.
  EXPECT_EQ(peer->connections(), 1);
  const auto commands = peer->commands();
  // PORT and EPRT are the commands of active FTP, so finding neither proves that the user's
  // setting was ignored.
  EXPECT_FALSE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
    return c.rfind("PORT", 0) == 0 || c.rfind("EPRT", 0) == 0;
  }));
  // The log calls this step LIST, but the server was really asked with MLSD.
  EXPECT_EQ(last_command(), "MLSD /");  // the closing listing is a real one

  // A file the device had is replaced under a temporary name; a new one goes up as it is.
  EXPECT_TRUE(std::find(commands.begin(), commands.end(), "STOR /flash/a/b/c/deep.txt") != commands.end());
  const auto renamed = std::find(commands.begin(), commands.end(), "RNFR /flash/version.txt.part");
  // This must stop the test, because the next line looks at the command after the one found.
  ASSERT_NE(renamed, commands.end());
  EXPECT_EQ(*std::next(renamed), "RNTO /flash/version.txt");
  EXPECT_EQ(part_files(), std::vector<std::string>{});

  const std::string logged = log();
  // One line per file in walk order, every one before the first deletion; the version last.
  std::size_t at = 0;
  // Each search begins where the last one matched, so the lines must appear in this order. The
  // third entry names no file and matches whichever deletion comes first.
  for (const char* line : {"</flash\\a\\b\\c\\deep.txt> copied\n", "</flash\\web\\index.htm> copied\n",
                           "> deleted\n", "</flash\\version.txt> copied\n"}) {
    const auto found = logged.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << logged;
    at = found;
  }
  EXPECT_EQ(logged.find("> deleted", at), std::string::npos);
  EXPECT_TRUE(has(logged, "Directory <c> created\n"));
  EXPECT_TRUE(has(logged, "<flash\\old.txt> deleted\n"));
  EXPECT_TRUE(has(logged, "<other> deleted\n"));
  EXPECT_FALSE(has(logged, "<root.txt> deleted"));
  EXPECT_TRUE(has(logged, "SendFTPCommand: LIST\nSendFTPCommand SUCCESS\n")) << logged;
}

TEST_F(FtpMirror, AFileBecomesAFolderAndAFolderAFile) {
  // SetUp made flash/web a folder, which has to go before a file can take its name.
  fs::remove_all(device_path("flash/web"));
  device_file("flash/web", "a file where the new firmware has a folder");
  device_file("flash/help/old/page.htm", "a folder where the new firmware has a file");
  device_file("flash/help/top.htm", "t");
  tree.write("help", "help is a file now");
  // An empty file must be created on the device too, though no bytes are sent for it.
  tree.write("empty.txt", "");
  serve();
  ASSERT_TRUE(upload()) << log();
  EXPECT_EQ(device.read("flash/web/index.htm"), "<html/>");
  EXPECT_EQ(device.read("flash/help"), "help is a file now");
  EXPECT_TRUE(fs::exists(device_path("flash/empty.txt")));
  EXPECT_FALSE(fs::exists(device_path("flash/old.txt")));
  const std::string logged = log();
  for (const char* gone :
       {"<flash\\web> deleted\n", "<flash\\help\\old\\page.htm> deleted\n",
        "<flash\\help\\top.htm> deleted\n", "<flash\\help\\old> deleted\n", "<flash\\help> deleted\n"}) {
    const auto first = logged.find(gone);
    EXPECT_NE(first, std::string::npos) << gone << logged;
    // A clash of file and folder has to be cleared before the upload, while other old files are
    // deleted after it. Looking for a second line shows that the later sweep does not delete the
    // same entry again. If the first search finds nothing, first + 1 wraps to 0 and the second one
    // simply searches the whole log again.
    EXPECT_EQ(logged.find(gone, first + 1), std::string::npos) << gone << logged;  // once
  }
}

// Only a full disk justifies deleting old files early, as that may free the room needed. A broken
// transfer would gain nothing from it, so there every old file must still be in place.
struct BrokenUploadCase {
  const char* label;
  std::string fault;
  bool roomMade;  // the files the tree no longer holds were deleted to make room
};

class FtpMirrorFaults : public FtpMirror, public testing::WithParamInterface<BrokenUploadCase> {};

TEST_P(FtpMirrorFaults, ABrokenUploadLeavesTheOldVersionAndNoPartialFile) {
  // Larger than the 100000 in the cut-upload fault, so the break falls inside the file.
  tree.write("web/index.htm", std::string(400000, 'w'));
  serve({GetParam().fault});
  EXPECT_FALSE(upload());
  // The version goes up last, so after any earlier failure the device still reports the old one.
  EXPECT_EQ(device.read("flash/version.txt"), "4.25");
  // This file is new to the device and goes up under its final name, so part_files would not
  // notice a remainder of it.
  EXPECT_FALSE(fs::exists(device_path("flash/web/index.htm")));
  EXPECT_EQ(part_files(), std::vector<std::string>{});
  EXPECT_EQ(fs::exists(device_path("flash/old.txt")), !GetParam().roomMade);
  EXPECT_EQ(fs::exists(device_path("other/x.txt")), !GetParam().roomMade);
  const std::string logged = log();
  EXPECT_TRUE(has(logged, "Unable to copy </flash\\web\\index.htm> to FTP <127.0.0.21>\n")) << logged;
  // In the broken_off case the word may not occur at all, so clearing away a partial file must not
  // be logged as a deletion either.
  EXPECT_EQ(has(logged, "deleted"), GetParam().roomMade);
  // The closing listing belongs to a successful upload and must not be logged after a failure.
  EXPECT_FALSE(has(logged, "SendFTPCommand"));
}

INSTANTIATE_TEST_SUITE_P(FtpMirror, FtpMirrorFaults,
                         testing::Values(BrokenUploadCase{"disk_full", "full=index.htm", true},
                                         BrokenUploadCase{"broken_off", "cut-upload=index.htm:100000",
                                                          false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct NearlyFullCase {
  const char* label;
  std::size_t newBytes;  // a new file that fits only once the old one is gone, or never
  bool ok;
};

class NearlyFullDevice : public FtpMirror, public testing::WithParamInterface<NearlyFullCase> {};

TEST_P(NearlyFullDevice, MakesRoomWithTheOldFilesAndNamesTheNewVersionLast) {
  const auto& c = GetParam();
  device_file("flash/old.bin", std::string(300000, 'o'));
  tree.write("web/new.bin", std::string(c.newBytes, 'n'));
  // Leaves 100000 bytes free while old.bin occupies 300000. A new file of 200000 does not fit at
  // first but does once about 400000 are free, and one of 500000 never fits. The sum must be taken
  // after old.bin is written.
  serve({"space=" + std::to_string(device_bytes() + 100000)});
  EXPECT_EQ(upload(), c.ok);
  EXPECT_EQ(device.read("flash/version.txt"), c.ok ? "4.30" : "4.25");
  EXPECT_EQ(fs::exists(device_path("flash/web/new.bin")), c.ok);
  if (c.ok) {
    EXPECT_EQ(fs::file_size(device_path("flash/web/new.bin")), c.newBytes);
  }
  EXPECT_EQ(part_files(), std::vector<std::string>{});
  // Expected in both cases: the old files are given up to make room even when the new file turns
  // out not to fit.
  EXPECT_FALSE(fs::exists(device_path("flash/old.bin")));
  const std::string logged = log();
  const auto deleted = logged.find("<flash\\old.bin> deleted\n");
  ASSERT_NE(deleted, std::string::npos) << logged;
  // Files deleted early to make room must not be deleted again by the sweep that follows a
  // complete upload.
  EXPECT_EQ(logged.find("<flash\\old.bin> deleted\n", deleted + 1), std::string::npos) << logged;
  if (c.ok) {
    // The copy is logged only after the deletion, which proves that the first attempt failed and a
    // second one followed.
    EXPECT_GT(logged.find("</flash\\web\\new.bin> copied\n"), deleted) << logged;
    EXPECT_TRUE(
        logged.ends_with("</flash\\version.txt> copied\nSendFTPCommand: LIST\nSendFTPCommand SUCCESS\n"))
        << logged;
  } else {
    EXPECT_TRUE(has(logged, "Unable to copy </flash\\web\\new.bin> to FTP <127.0.0.21>\n")) << logged;
  }
}

INSTANTIATE_TEST_SUITE_P(FtpMirror, NearlyFullDevice,
                         testing::Values(NearlyFullCase{"room_once_the_old_files_are_gone", 200000, true},
                                         NearlyFullCase{"no_room_even_then", 500000, false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct KeptFileCase {
  const char* label;
  std::string fault;
};

class KeptConfigurationFile : public FtpMirror, public testing::WithParamInterface<KeptFileCase> {};

TEST_P(KeptConfigurationFile, SurvivesAStoreThatFails) {
  // Keep mode stores the device's own file again; a store over it in place would leave the
  // only copy truncated.
  const std::string voltkeep = "UPSModel=7\r\nLocation=Hall 3\r\n" + std::string(73, '#') + "\r\n";
  // The lines count 12 + 17 + 75 bytes. The length is well above the 20 in the cut-upload fault,
  // so the transfer breaks off in the middle of the file.
  ASSERT_EQ(voltkeep.size(), 104u);
  device_file("flash/voltkeep.cfg", voltkeep);
  // With both folders gone, the tree holds voltkeep.cfg and version.txt. The version goes last, so
  // a fault that applies to any name hits voltkeep.cfg first.
  fs::remove_all(tree.file("web"));
  fs::remove_all(tree.file("a"));
  tree.write("voltkeep.cfg", voltkeep);
  serve({GetParam().fault});
  EXPECT_FALSE(upload());
  // The new bytes go to a temporary name beside the file, so a failure costs only that copy, which
  // must be gone as well.
  EXPECT_EQ(device.read("flash/voltkeep.cfg"), voltkeep);
  EXPECT_EQ(device.read("flash/version.txt"), "4.25");
  EXPECT_EQ(part_files(), std::vector<std::string>{});
  const std::string logged = log();
  EXPECT_TRUE(has(logged, "Unable to copy </flash\\voltkeep.cfg> to FTP <127.0.0.21>\n")) << logged;
}

INSTANTIATE_TEST_SUITE_P(FtpMirror, KeptConfigurationFile,
                         testing::Values(KeptFileCase{"broken_off", "cut-upload=*:20"},
                                         KeptFileCase{"disk_full", "full=*"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpMirror, NothingToUploadOrNoLogin) {
  serve({"refuse-login"});
  EXPECT_FALSE(upload());
  // The whole log is compared, so a refused login must leave this one line and nothing about
  // files.
  EXPECT_EQ(log(), "Unable to FTP connect to 127.0.0.21 with tester\n");
  tessera::testkit::TempDir empty;
  EXPECT_FALSE(ftp_upload_files(dir.path(), empty.path(), host(), user(), password(), port()));
  // Still the one connection of the refused login: an empty tree is turned down before the server
  // is contacted. Mirroring it would mean deleting everything in flash.
  EXPECT_EQ(peer->connections(), 1);
}

TEST_F(FtpMirror, RefusesATreeWhoseNameIsNoFullPath) {
  serve();
  tessera::testkit::TempDir cwd;
  cwd.write("run/private.txt", "the user's own file");
  const fs::path saved = fs::current_path();
  fs::current_path(cwd.path());
  // The results are kept and checked later, so that the current folder is restored before any
  // check is made.
  const bool empty = ftp_upload_files(dir.path(), "", host(), user(), password(), port());
  const bool relative = ftp_upload_files(dir.path(), "run", host(), user(), password(), port());
  fs::current_path(saved);
  EXPECT_FALSE(empty);
  EXPECT_FALSE(relative);
  // The name is checked before connecting, so the device cannot have been changed.
  EXPECT_EQ(peer->connections(), 0);
  EXPECT_EQ(device.read("flash/version.txt"), "4.25");
  EXPECT_FALSE(fs::exists(device_path("flash/private.txt")));
  const std::string logged = log();
  EXPECT_TRUE(has(logged, "temporary folder <> is not a full path\n")) << logged;
  EXPECT_TRUE(has(logged, "temporary folder <run> is not a full path\n")) << logged;
}

TEST_F(FtpMirror, RefusesATreeItCannotWalkWhole) {
  serve();
  // What the walk leaves out would look like something the new firmware no longer has, and the
  // mirror deletes such files. An incomplete walk therefore has to stop the upload before it
  // connects.
  fs::create_directory_symlink(dir.path(), tree.file("web/elsewhere"));
  EXPECT_FALSE(upload());
  EXPECT_EQ(peer->connections(), 0);
  EXPECT_EQ(device.read("flash/version.txt"), "4.25");
  const std::string logged = log();
  EXPECT_TRUE(has(logged, tree.file("web/elsewhere") + ": Symbolic link, not followed\n")) << logged;
}

TEST_F(FtpMirror, WorksWithoutMlsd) {
  serve({"no-mlsd"});
  ASSERT_TRUE(upload());
  EXPECT_FALSE(fs::exists(device_path("flash/old.txt")));
  EXPECT_FALSE(fs::exists(device_path("other")));
  // Without MLSD the old files must still be found for deletion, so the listing falls back to
  // LIST, and the closing one does the same.
  EXPECT_EQ(last_command(), "LIST /");
}

}  // namespace
