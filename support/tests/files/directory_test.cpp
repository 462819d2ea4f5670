/*
 * Runs the directory walks, copies, moves, deletions and name helpers against real temporary
 * folders. A walk hands each path to a callback, which finds the walker through its user pointer
 * and adds the path to the walker's list; the tests strip the folder prefix and compare. Errors
 * stay in the directory object as a last code and a last failure, so they are read right after the
 * call they belong to. Toward the end, one table runs the different walks through a common outcome
 * type to hold them to the same rules for symbolic links and denied folders.
 */
#include "support/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>

#include "support/win32_error.h"
#include "support/file_helpers.h"
#include "support/paths.h"
#include "support/tests/files/without_permission_override.h"
#include "tests/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// user must be the walker itself, with fileList pointing to a living vector, because the cast
// checks nothing. Returning 1 lets the walk go on, and 0 would end it.
int Collect(const char* path, void* user) {
  static_cast<CXDirEx*>(user)->fileList->push_back(path);
  return 1;
}

// The same for directories, with dirList as the vector that must be set beforehand.
int CollectDirs(const char* path, void* user) {
  static_cast<CXDirEx*>(user)->dirList->push_back(path);
  return 1;
}

// A tree with names in mixed case; AddLinks puts two symbolic links into it that lead
// outside it.
class DirectoryTest : public ::testing::Test {
 protected:
  // The files in the tree have different lengths, 3, 5, 7, 11 and 13 bytes, so a sum of sizes
  // tells which of them were counted.
  void SetUp() override {
    tmp.write("tree/A.TXT", "aaa");
    tmp.write("tree/b.txt", "bbbbb");
    tmp.write("tree/noext", "ccccccc");
    tmp.write("tree/Sub/c.TxT", "ddddddddddd");
    tmp.write("tree/Sub/deep/d.bin", "eeeeeeeeeeeee");
    tmp.write("outside/secret.txt", "sssssssssssssssss");
    tree_ = tmp.file("tree");
  }

  // The targets are relative to the folder the links lie in, so "../outside" leads from tree to
  // its neighbour. The links are added per test, because a walk refuses a folder that holds one.
  void AddLinks() {
    fs::create_directory_symlink("../outside", tmp.file("tree/link_to_outside"));
    fs::create_symlink("../outside/secret.txt", tmp.file("tree/file_link"));
  }

  // Expects the walk to run to its end, so it does not suit folders with links or with entries
  // that cannot be examined.
  std::vector<std::string> WalkFiles(const std::string& dir, const char* mask, bool recursive) {
    std::vector<std::string> files;
    CXDirEx walker;
    walker.fileList = &files;
    EXPECT_TRUE(walker.WalkFiles(dir.c_str(), Collect, mask, recursive, &walker));
    return Relative(files);
  }

  // Cuts off the tree's path and one separator. A path joined with two separators would keep a
  // leading '/' and fail the comparison, which matters where the tree is given with a trailing
  // '/'.
  std::vector<std::string> Relative(const std::vector<std::string>& paths) const {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(p.substr(tree_.size() + 1));
    return out;
  }

  std::string tree_;

  tessera::testkit::TempDir tmp;
};

using Names = std::vector<std::string>;

TEST_F(DirectoryTest, WalkFilesVisitsTopFilesFirstInSortedOrder) {
  // "*.*" also matches a name without a dot, as on Windows, and case plays no part in a match. The
  // files of a folder come before those of its subfolders.
  EXPECT_EQ(WalkFiles(tree_, "*.*", true), (Names{"A.TXT", "b.txt", "noext", "Sub/c.TxT", "Sub/deep/d.bin"}));
  EXPECT_EQ(WalkFiles(tree_ + "/", "*.txt", true), (Names{"A.TXT", "b.txt", "Sub/c.TxT"}));
  EXPECT_EQ(WalkFiles(tree_, "?.TXT", false), (Names{"A.TXT", "b.txt"}));
  // The mask applies to files and does not hold up the descent: neither Sub nor deep matches
  // "*.bin", yet the file below them is found.
  EXPECT_EQ(WalkFiles(tree_, "*.bin", true), (Names{"Sub/deep/d.bin"}));
  EXPECT_EQ(WalkFiles(tree_, "*", false), (Names{"A.TXT", "b.txt", "noext"}));
}

TEST_F(DirectoryTest, WalkStopsWhenTheCallbackSaysSo) {
  int calls = 0;
  CXDirEx walker;
  // Ends the walk at the first path below Sub. It counts its calls through the user pointer, which
  // here is a plain int instead of the walker.
  const auto stop_in_sub = [](const char* path, void* user) {
    ++*static_cast<int*>(user);
    return std::string(path).find("/Sub/") == std::string::npos ? 1 : 0;
  };
  EXPECT_FALSE(walker.WalkFiles(tree_.c_str(), stop_in_sub, "*.*", true, &calls));
  EXPECT_EQ(calls, 4);                      // three top files, then the first in Sub
  EXPECT_EQ(walker.GetLastErrorCode(), 0);  // stopped, not failed
  EXPECT_TRUE(walker.GetLastFailure().ok);
  EXPECT_FALSE(walker.WalkFiles(nullptr, stop_in_sub, "*.*", true, &calls));
}

TEST_F(DirectoryTest, WalkSubdirsReportsEachDirectoryBeforeItsChildren) {
  std::vector<std::string> dirs;
  CXDirEx walker;
  walker.dirList = &dirs;
  EXPECT_TRUE(walker.WalkSubdirs(tree_.c_str(), CollectDirs, "*.*", true, &walker));
  // The folder the walk starts from is not reported, and Sub comes before Sub/deep.
  EXPECT_EQ(Relative(dirs), (Names{"Sub", "Sub/deep"}));
  int calls = 0;
  const auto stop = [](const char*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
  };
  EXPECT_FALSE(walker.WalkSubdirs(tree_.c_str(), stop, "*.*", true, &calls));
  // The first answer of 0 ends the walk, so Sub/deep is not reached.
  EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryTest, CountsAndSizesLinksByThemselves) {
  CXDirEx dir;
  EXPECT_EQ(dir.CountFiles(tree_.c_str(), "*.*", true), 5u);
  EXPECT_FALSE(dir.HasNoFiles(tree_.c_str(), "*.txt"));
  EXPECT_TRUE(dir.HasNoFiles(tree_.c_str(), "*.xyz"));
  AddLinks();
  // The size of a link is the length of the target text it stores, here 10 + 21 = 31 bytes, and
  // not the size of what it points to.
  const std::uint64_t links = std::string("../outside").size() + std::string("../outside/secret.txt").size();
  EXPECT_EQ(dir.GetSize(tree_.c_str(), "*.*", true), 3u + 5 + 7 + 11 + 13 + links);
  EXPECT_EQ(dir.GetSize(tree_.c_str(), "*.*", false), 3u + 5 + 7 + links);
  // Unlike WalkFiles, the size goes down just into subfolders that match the mask, so Sub/c.TxT is
  // left out although its own name matches.
  EXPECT_EQ(dir.GetSize(tree_.c_str(), "*.txt", true), 3u + 5);  // "Sub" does not match the mask
  EXPECT_EQ(dir.GetSize(tmp.file("missing").c_str(), "*.*", true), 0u);
  // A size of 0 could also mean an empty folder; the error code tells the two apart.
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorPathNotFound);
}

TEST_F(DirectoryTest, AllocatedSizeRoundsUpToClusters) {
  CVDiskInfo disk;
  ASSERT_TRUE(disk.Query(tmp.path()));
  const std::uint64_t cluster = disk.ClusterSize();
  ASSERT_GT(cluster, 0u);
  tmp.write("sized/empty", "");
  // One and a half clusters have to be rounded up to two.
  tmp.write("sized/one_and_a_half", std::string(cluster + cluster / 2, 'x'));
  tmp.write("sized/dir/exact", std::string(cluster, 'y'));
  CXDirEx dir;
  // empty: 1, one and a half: 2, the directory: 1, exact: 1
  EXPECT_EQ(dir.GetAllocatedSize(tmp.file("sized").c_str(), "*.*", true), 5 * cluster);
  // Without recursion the subfolder itself still counts as one cluster, and just its content is
  // left out: 1 + 2 + 1 = 4.
  EXPECT_EQ(dir.GetAllocatedSize(tmp.file("sized").c_str(), "*.*", false), 4 * cluster);
}

TEST_F(DirectoryTest, RemoveTreeRemovesEverythingButWhatLinksPointTo) {
  AddLinks();
  CXDirEx dir;
  ASSERT_TRUE(dir.RemoveTree(tree_.c_str(), "*.*", true));
  EXPECT_EQ(dir.GetLastErrorCode(), 0);
  // symlink_status does not follow a link, so a link left at this path would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
  EXPECT_EQ(tmp.read("outside/secret.txt"), "sssssssssssssssss");
}

TEST_F(DirectoryTest, RemoveTreeWithAMaskMatchingNothingRemovesNothing) {
  CXDirEx dir;
  // A mask that matches nothing is a failure with its own code, different from the one for a
  // missing folder.
  EXPECT_FALSE(dir.RemoveTree(tree_.c_str(), "*.xyz", true));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFileNotFound);
  EXPECT_TRUE(fs::exists(tmp.file("tree/A.TXT")));
  EXPECT_FALSE(dir.RemoveTree(tmp.file("missing").c_str(), "*.*", true));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorPathNotFound);
}

TEST_F(DirectoryTest, DeleteFilesWithoutRecursionKeepsSubdirectories) {
  AddLinks();
  CXDirEx dir;
  ASSERT_TRUE(dir.DeleteFiles(tree_.c_str(), "*.*", false));
  // The helper expects a complete walk, and a walk fails on a link. That it succeeds shows that
  // both links are gone from the top folder, while Sub was kept.
  EXPECT_EQ(WalkFiles(tree_, "*.*", true), (Names{"Sub/c.TxT", "Sub/deep/d.bin"}));
  EXPECT_TRUE(fs::exists(tmp.file("outside/secret.txt")));
  tmp.write("only_dirs/x/f", "1");
  // There is no file to delete here, but the subfolder matches the mask, so this is a success and
  // not a failure to find something.
  EXPECT_TRUE(dir.DeleteFiles(tmp.file("only_dirs").c_str(), "*.*", false));
}

TEST_F(DirectoryTest, CopyTreeCopiesFiles) {
  CXDirEx dir;
  fs::create_directory(tmp.file("copy"));
  // The destination comes first and the source second, then the overwrite flag. The destination
  // folder is made beforehand; the subfolders in it are made by the copy.
  ASSERT_TRUE(dir.CopyTree(tmp.file("copy").c_str(), tree_.c_str(), false, "*.*"));
  EXPECT_EQ(tmp.read("copy/Sub/deep/d.bin"), "eeeeeeeeeeeee");
  EXPECT_EQ(tmp.read("copy/A.TXT"), "aaa");
  // The same copy now meets its own results: without overwriting it fails on a file that exists.
  EXPECT_FALSE(dir.CopyTree(tmp.file("copy").c_str(), tree_.c_str(), false, "*.*"));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFileExists);
  tmp.write("tree/A.TXT", "new");
  EXPECT_TRUE(dir.CopyTree(tmp.file("copy").c_str(), tree_.c_str(), true, "*.*"));
  EXPECT_EQ(tmp.read("copy/A.TXT"), "new");
}

TEST_F(DirectoryTest, FileCopyAndMoveReportWin32Errors) {
  CXDirEx dir;
  EXPECT_TRUE(dir.FileCopy(tmp.file("copied.txt").c_str(), tmp.file("tree/b.txt").c_str(), false));
  EXPECT_EQ(tmp.read("copied.txt"), "bbbbb");
  // The last argument allows overwriting. As it is false, the second copy is refused although the
  // content would be the same.
  EXPECT_FALSE(dir.FileCopy(tmp.file("copied.txt").c_str(), tmp.file("tree/b.txt").c_str(), false));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFileExists);
  EXPECT_FALSE(dir.FileCopy(tmp.file("x").c_str(), tmp.file("none").c_str(), true));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFileNotFound);
  // A move has no overwrite flag and refuses an existing destination, with a different code than
  // the copy uses.
  EXPECT_FALSE(dir.FileMove(tmp.file("copied.txt").c_str(), tmp.file("tree/A.TXT").c_str()));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorAlreadyExists);
  EXPECT_TRUE(dir.FileMove(tmp.file("moved.txt").c_str(), tmp.file("tree/A.TXT").c_str()));
  EXPECT_EQ(tmp.read("moved.txt"), "aaa");
}

TEST_F(DirectoryTest, MoveFilesNeedsAtLeastOneFile) {
  CXDirEx dir;
  fs::create_directory(tmp.file("dest"));
  EXPECT_TRUE(dir.MoveFiles(tmp.file("dest").c_str(), tree_.c_str(), "*.txt"));
  EXPECT_EQ(tmp.read("dest/A.TXT"), "aaa");
  EXPECT_EQ(tmp.read("dest/b.txt"), "bbbbb");
  // The first call moved both matching files away, so the second finds none, and that is reported
  // as an error.
  EXPECT_FALSE(dir.MoveFiles(tmp.file("dest").c_str(), tree_.c_str(), "*.txt"));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFileNotFound);
}

TEST_F(DirectoryTest, FileInfoOfFilesPatternsAndDirectories) {
  CXDirEx dir;
  FileInfo info;
  EXPECT_TRUE(dir.GetFileInfo(tmp.file("tree/noext").c_str(), &info));
  EXPECT_EQ(info.name, "noext");
  EXPECT_EQ(info.size, 7u);
  // With a pattern the record describes a single match, here A.TXT, although b.txt matches too.
  EXPECT_TRUE(dir.GetFileInfo((tree_ + "/*.txt").c_str(), &info));
  EXPECT_EQ(info.name, "A.TXT");
  // A directory is not a file, so the answer is false, but the code stays 0 because the entry was
  // found.
  EXPECT_FALSE(dir.GetFileInfo(tmp.file("tree/Sub").c_str(), &info));
  EXPECT_EQ(dir.GetLastErrorCode(), 0);
  EXPECT_FALSE(dir.GetFileInfo(tmp.file("tree/none").c_str(), nullptr));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFileNotFound);
}

TEST_F(DirectoryTest, CheckFilesOpensEveryFile) {
  CXDirEx dir;
  EXPECT_TRUE(dir.CheckFiles(tmp.file("tree/Sub").c_str(), "*.*", true));
  // Read permission alone does not satisfy the check, so the file fails it. Without recursion the
  // check passes again, as d.bin lies one folder deeper.
  ASSERT_EQ(::chmod(tmp.file("tree/Sub/deep/d.bin").c_str(), 0444), 0);
  EXPECT_FALSE(dir.CheckFiles(tmp.file("tree/Sub").c_str(), "*.*", true));
  EXPECT_TRUE(dir.CheckFiles(tmp.file("tree/Sub").c_str(), "*.*", false));
}

// One path to create, with the expected result and the expected value of the output flag.
struct CreatePathCase {
  const char* name;
  const char* path;  // below the test folder
  bool result;
  bool already_existed;
};

class CreatePathTest : public ::testing::Test, public ::testing::WithParamInterface<CreatePathCase> {
 protected:
  void SetUp() override {
    tmp.write("existing/file", "x");
    // The target is relative, so the link leads to the folder of that name beside it.
    fs::create_directory_symlink("existing", tmp.file("dirlink"));
  }

  tessera::testkit::TempDir tmp;
};

TEST_P(CreatePathTest, CreatesMissingDirectoriesOnly) {
  const CreatePathCase& c = GetParam();
  // Starts as the opposite of the expected value, so the row passes just when the call has set the
  // flag itself.
  bool already = !c.already_existed;
  EXPECT_EQ(create_path(tmp.file(c.path), &already), c.result);
  EXPECT_EQ(already, c.already_existed);
  if (c.result) {
    // The status of the path itself is asked for, so a link to a directory would not pass as one.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp.file(c.path))));
  }
}

// A link to a directory is refused as the last part of the path but accepted as a parent, as
// dirlink/new shows. A trailing separator changes the flag: "existing" is reported as there
// before, "existing/" is not, though both succeed.
INSTANTIATE_TEST_SUITE_P(Table, CreatePathTest,
                         ::testing::Values(CreatePathCase{"new_nested", "a/b/c", true, false},
                                           CreatePathCase{"new_with_dots", "a/./b/../c", true, false},
                                           CreatePathCase{"existing", "existing", true, true},
                                           CreatePathCase{"existing_trailing_slash", "existing/", true,
                                                          false},
                                           CreatePathCase{"existing_file", "existing/file", false, false},
                                           CreatePathCase{"below_a_file", "existing/file/sub", false, false},
                                           CreatePathCase{"link_to_directory", "dirlink", false, false},
                                           CreatePathCase{"below_a_link", "dirlink/new", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryTest, CreateDirRefusesExistingDirectories) {
  CXDirEx dir;
  EXPECT_TRUE(dir.CreateDir(tmp.file("fresh").c_str()));
  EXPECT_FALSE(dir.CreateDir(tmp.file("fresh").c_str()));
  // CreateDir makes a single level, so a missing parent is an error here, where CreatePath would
  // make the parents too.
  EXPECT_FALSE(dir.CreateDir(tmp.file("no/such/parent").c_str()));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorPathNotFound);
  EXPECT_FALSE(dir.CreatePath(tmp.file("tree/A.TXT").c_str()));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorAlreadyExists);
}

// The text functions: a flag and a text as "flag|text".
struct DirTextCase {
  const char* name;
  // The function under test is wrapped in a call without arguments, so functions with different
  // parameters fit into one table.
  std::function<std::string()> call;
  std::string expected;
};

std::string FlagAndText(bool flag, const std::string& text) { return (flag ? "true|" : "false|") + text; }

// The root starts as "(kept)", so the table shows whether the function wrote to it. A null path
// leaves it alone, while an empty path clears it.
std::string RootOf(const char* path) {
  std::string root = "(kept)";
  return FlagAndText(CVDiskInfo::DiskRoot(path, root), root);
}

// Also checks that nothing is written past size: the buffer is filled with x beforehand, and the
// bytes from size on must still be x. size must not exceed the 16 bytes of the buffer. The text is
// measured with strnlen, so a missing terminator cannot lead the read past size.
std::string CopiedDirName(const char* dir, std::size_t size) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  const bool fit = CVDirectory::CopyDirName(buffer, size, dir);
  EXPECT_EQ(std::string(buffer + size, sizeof buffer - size), std::string(sizeof buffer - size, 'x'));
  return FlagAndText(fit, std::string(buffer, ::strnlen(buffer, size)));
}

class DirectoryTextTest : public ::testing::TestWithParam<DirTextCase> {};

TEST_P(DirectoryTextTest, GivesTheExpectedText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// The flag of a root row is true for absolute paths; for relative ones it is false, but the first
// part of the path is still given, as "dir/" for dir/sub/f. A drive letter has no special meaning
// and a backslash does not separate, so C:\dir\x comes back whole.
const DirTextCase kDirTextCases[] = {
    {"root_of_absolute_path", [] { return RootOf("/home/user/f.txt"); }, "true|/"},
    {"root_of_root", [] { return RootOf("/"); }, "true|/"},
    {"root_of_doubled_leading_separator", [] { return RootOf("//server/share/f"); }, "true|/"},
    {"root_of_relative_path", [] { return RootOf("dir/sub/f"); }, "false|dir/"},
    {"root_of_bare_name", [] { return RootOf("name"); }, "false|name"},
    {"root_of_empty_path", [] { return RootOf(""); }, "false|"},
    {"root_of_drive_like_path", [] { return RootOf("D:/dir/x"); }, "false|D:/"},
    {"root_of_drive_like_name", [] { return RootOf("D:"); }, "false|D:"},
    {"root_of_backslash_path", [] { return RootOf("C:\\dir\\x"); }, "false|C:\\dir\\x"},
    {"root_of_no_path", [] { return RootOf(nullptr); }, "false|(kept)"},
    {"path_root_absolute",
     [] {
       std::string root;
       return FlagAndText(CVDirectory::GetPathRoot("/tmp/x", &root), root);
     },
     "true|/"},
    {"path_root_without_output", [] { return FlagAndText(CVDirectory::GetPathRoot("/tmp", nullptr), ""); },
     "false|"},
    {"path_root_without_path",
     [] {
       std::string root = "(kept)";
       return FlagAndText(CVDirectory::GetPathRoot(nullptr, &root), root);
     },
     "false|(kept)"},
    {"strip_dir_separator_one",
     [] {
       // The returned pointer and the output string are both compared. One separator is removed,
       // so one of the two at the end stays.
       std::string out;
       return std::string(CVDirectory::StripDirSeparator(&out, "/a/b//")) + "|" + out;
     },
     "/a/b/|/a/b/"},
    {"strip_dir_separator_none",
     [] {
       std::string out;
       return std::string(CVDirectory::StripDirSeparator(&out, "/a/b"));
     },
     "/a/b"},
    {"strip_dir_separator_root",
     [] {
       // The root consists of its separator alone, so nothing remains and the old text must be
       // gone.
       std::string out = "(old)";
       return std::string(CVDirectory::StripDirSeparator(&out, "/"));
     },
     ""},
    {"strip_dir_separator_no_dir",
     [] {
       std::string out = "(old)";
       return std::string(CVDirectory::StripDirSeparator(&out, nullptr));
     },
     ""},
    {"strip_dir_separator_no_output",
     [] { return FlagAndText(CVDirectory::StripDirSeparator(nullptr, "/a/") == nullptr, ""); }, "true|"},
    {"strip_leading_separators_all",
     [] {
       // At the front, unlike at the end, the whole run of separators goes; the one at the end
       // stays.
       std::string out;
       return std::string(CVDirectory::StripLeadingSeparators(&out, "///a/b/")) + "|" + out;
     },
     "a/b/|a/b/"},
    {"strip_leading_separators_backslash_kept",
     [] {
       std::string out;
       return std::string(CVDirectory::StripLeadingSeparators(&out, "\\a"));
     },
     "\\a"},
    {"strip_leading_separators_no_text",
     [] {
       std::string out = "(old)";
       return std::string(CVDirectory::StripLeadingSeparators(&out, nullptr));
     },
     ""},
    {"strip_leading_separators_no_output",
     [] { return FlagAndText(CVDirectory::StripLeadingSeparators(nullptr, "/a") == nullptr, ""); }, "true|"},
    {"build_path", [] { return CVDirectory::BuildPath("/a/b/", "c"); }, "/a/b/c"},
    {"build_path_in_root", [] { return CVDirectory::BuildPath("/", "tmp"); }, "/tmp"},
    {"copy_dir_name_drops_one_separator", [] { return CopiedDirName("/a/b//", 16); }, "true|/a/b/"},
    {"copy_dir_name_of_root", [] { return CopiedDirName("/", 16); }, "true|"},
    {"copy_dir_name_just_fits", [] { return CopiedDirName("abc/", 5); }, "true|abc"},
    {"copy_dir_name_cut", [] { return CopiedDirName("abcdef", 4); }, "false|abc"},
    {"copy_dir_name_no_dir", [] { return CopiedDirName(nullptr, 4); }, "false|"},
    {"copy_dir_name_no_buffer", [] { return FlagAndText(CVDirectory::CopyDirName(nullptr, 4, "a"), ""); },
     "false|"},
};

INSTANTIATE_TEST_SUITE_P(Table, DirectoryTextTest, ::testing::ValuesIn(kDirTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ListFilesCase {
  const char* name;
  const char* dir;  // below the tree; "{}" in output stands for the tree
  const char* mask;
  const char* quote;
  bool result;
  const char* output;
  int last_error;
};

class ListFilesTest : public DirectoryTest, public ::testing::WithParamInterface<ListFilesCase> {};

TEST_P(ListFilesTest, ListsTheMatchingFilesQuoted) {
  const ListFilesCase& c = GetParam();
  CXDirEx dir;
  // A code no row expects as its result: where last_error is 0, the call must have reset it.
  dir.SetLastErrorCode(99);
  std::string output = "(old)";
  const std::string path = tree_ + c.dir;
  EXPECT_EQ(dir.ListFiles(path.c_str(), &output, c.mask, c.quote), c.result);
  EXPECT_EQ(output, replace_all_string(c.output, "{}", tree_));
  EXPECT_EQ(dir.GetLastErrorCode(), c.last_error);
}

// A name stands between two quotes and is followed by a space, the last one too. When just
// directories match, as with S*, the result is true with an empty list; when nothing matches, it
// is false. A missing mask or quote is false as well, but leaves the code at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ListFilesTest,
    ::testing::Values(
        ListFilesCase{"everything_but_directories", "", "*.*", "\"", true,
                      "\"{}/A.TXT\" \"{}/b.txt\" \"{}/noext\" ", 0},
        ListFilesCase{"mask_and_trailing_separator", "/", "*.txt", "'", true, "'{}/A.TXT' '{}/b.txt' ", 0},
        ListFilesCase{"without_quotes", "/Sub", "*", "", true, "{}/Sub/c.TxT ", 0},
        ListFilesCase{"only_directories", "/Sub/..", "S*", "\"", true, "", 0},
        ListFilesCase{"nothing_matches", "", "*.xyz", "\"", false, "", win32::kErrorFileNotFound},
        ListFilesCase{"missing_directory", "/none", "*.*", "\"", false, "", win32::kErrorPathNotFound},
        ListFilesCase{"no_mask", "", nullptr, "\"", false, "", 0},
        ListFilesCase{"no_quote", "", "*.*", nullptr, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryTest, ListFilesNeedsAnOutputAndADirectory) {
  CXDirEx dir;
  std::string output = "(old)";
  EXPECT_FALSE(dir.ListFiles(tree_.c_str(), nullptr, "*.*", "\""));
  EXPECT_FALSE(dir.ListFiles(nullptr, &output, "*.*", "\""));
  // The output is cleared before the call gives up, so a caller does not take the old text for a
  // result.
  EXPECT_EQ(output, "");
  // PATH_MAX counts the terminator, so this many characters are one too many.
  const std::string too_long(PATH_MAX, 'd');
  EXPECT_FALSE(dir.ListFiles(too_long.c_str(), &output, "*.*", "\""));
  EXPECT_EQ(dir.GetLastErrorCode(), win32::kErrorFilenameExcedRange);
}

struct FindDirCase {
  const char* name;
  const char* dir;  // below the tree
  const char* mask;
  std::vector<std::string> found;  // empty: an invalid search
};

class FindDirTest : public DirectoryTest, public ::testing::WithParamInterface<FindDirCase> {
 protected:
  void SetUp() override {
    // The base has to run first: it makes Sub and sets tree_, which the rows build their paths on.
    DirectoryTest::SetUp();
    fs::create_directory(tmp.file("tree/Sub/Alpha"));
    fs::create_directory(tmp.file("tree/Sub/beta.d"));
  }
};

TEST_P(FindDirTest, FindsTheMatchingSubdirectoriesInOrder) {
  const FindDirCase& c = GetParam();
  CXDirEx dir;
  dir.SetLastErrorCode(99);
  FileInfo found;
  const std::unique_ptr<DirSearch> search = dir.FindFirstDir((tree_ + c.dir).c_str(), &found, c.mask);
  std::vector<std::string> names;
  // FindFirstDir has already filled the record with the first match, so the name is taken before
  // the search moves on.
  for (bool more = search != nullptr; more; more = dir.FindNextDir(search.get(), &found)) {
    names.push_back(found.name);
  }
  EXPECT_EQ(names, c.found);
  // A search exists just when there is a first match; otherwise the pointer is null and there is
  // nothing to step through.
  EXPECT_EQ(search != nullptr, !c.found.empty());
  EXPECT_EQ(dir.GetLastErrorCode(), 99);  // searches leave it alone
}

// Files are passed over even when they match, so "*.txt" finds nothing in a folder full of them.
// Alpha and deep show that "*.*" matches directory names without a dot as well.
INSTANTIATE_TEST_SUITE_P(
    Table, FindDirTest,
    ::testing::Values(FindDirCase{"all_without_files", "", "*", {"Sub"}},
                      FindDirCase{"trailing_separator", "/Sub/", "*.*", {"Alpha", "beta.d", "deep"}},
                      FindDirCase{"mask_without_case", "/Sub", "B*", {"beta.d"}},
                      FindDirCase{"mask_of_files_only", "", "*.txt", {}},
                      FindDirCase{"no_subdirectories", "/Sub/deep", "*", {}},
                      FindDirCase{"missing_directory", "/none", "*", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryTest, FindDirsNeedARecordAndAnOpenSearch) {
  FileInfo found;
  EXPECT_EQ(CVDirectory::FindFirstDir(tree_.c_str(), nullptr, "*"), nullptr);
  EXPECT_EQ(CVDirectory::FindFirstDir(nullptr, &found, "*"), nullptr);
  EXPECT_FALSE(CVDirectory::FindNextDir(nullptr, &found));
  const std::unique_ptr<DirSearch> search = CVDirectory::FindFirstDir((tree_ + "/Sub").c_str(), &found, "*");
  ASSERT_NE(search, nullptr);
  // Without a record the step is refused; the next call with one reports the end.
  EXPECT_FALSE(CVDirectory::FindNextDir(search.get(), nullptr));
  EXPECT_FALSE(CVDirectory::FindNextDir(search.get(), &found));  // "deep" was the only one
  // The failed step has left the last match in the record.
  EXPECT_EQ(found.name, "deep");
}

// The files and folders that already take names, the name asked for and the name expected.
struct ShortNameCase {
  const char* name;
  std::vector<std::string> taken;  // files, or directories when ending in '/'
  const char* given;
  bool accept_existing;
  const char* result;  // nullptr: no name, the given one kept
};

class MakeShortNameTest : public ::testing::TestWithParam<ShortNameCase> {
 protected:
  tessera::testkit::TempDir tmp;
};

TEST_P(MakeShortNameTest, GivesTheFirstFreeName) {
  const ShortNameCase& c = GetParam();
  for (const std::string& entry : c.taken) {
    if (entry.back() == '/')
      fs::create_directories(tmp.file(entry));
    else
      tmp.write(entry, "x");
  }
  CXDirEx dir;
  // The name goes in and comes out in the same string, and a failure must leave it as it was.
  std::string name = c.given;
  EXPECT_EQ(dir.MakeShortName((tmp.path() + "/").c_str(), &name, c.accept_existing), c.result != nullptr);
  EXPECT_EQ(name, c.result != nullptr ? c.result : c.given);
}

// The stem is cut or filled with '_' to seven characters, followed by the counter, a dot and up to
// three characters of the extension: "report.html" becomes report_1.htm. An extension counts when
// its dot lies within the first twelve characters; that of longfilename.html comes right after
// them, so the name ends in a bare dot. The counter goes on in hexadecimal, from 9 to A. With
// accept_existing a file of that name will do, while a directory is still stepped over.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeShortNameTest,
    ::testing::Values(
        ShortNameCase{"short_stem_and_long_extension", {}, "report.html", false, "report_1.htm"},
        ShortNameCase{"dot_beyond_twelve_characters", {}, "longfilename.html", false, "longfil1."},
        ShortNameCase{"short_name_without_dot", {}, "ab", false, "ab_____1."},
        ShortNameCase{"last_dot_counts", {}, "a.b.cdef", false, "a.b____1.cde"},
        ShortNameCase{"empty_name", {}, "", false, "_______1."},
        ShortNameCase{"taken_names_skipped",
                      {"report_1.htm", "report_2.htm", "report_3.htm/"},
                      "report.html",
                      false,
                      "report_4.htm"},
        ShortNameCase{"counter_in_hexadecimal",
                      {"ab_____1.", "ab_____2.", "ab_____3.", "ab_____4.", "ab_____5.", "ab_____6.",
                       "ab_____7.", "ab_____8.", "ab_____9."},
                      "ab",
                      false,
                      "ab_____A."},
        ShortNameCase{"existing_file_accepted", {"report_1.htm"}, "report.html", true, "report_1.htm"},
        ShortNameCase{
            "existing_directory_never_accepted", {"report_1.htm/"}, "report.html", true, "report_2.htm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeShortNameEdgeTest, NeedsANameAndAFolderThatCanBeAsked) {
  tessera::testkit::TempDir tmp;
  CXDirEx dir;
  EXPECT_FALSE(dir.MakeShortName(tmp.path().c_str(), nullptr, false));
  std::string name = "report.html";
  EXPECT_FALSE(dir.MakeShortName(nullptr, &name, false));
  tmp.write("file", "x");
  // A name looked up below a plain file gives an error, and this must not be taken for a free
  // name.
  EXPECT_FALSE(dir.MakeShortName(tmp.file("file").c_str(), &name, false));  // no folder
  EXPECT_EQ(name, "report.html");
  fs::create_directory_symlink("report_1.htm", tmp.file("report_1.htm"));  // a dangling link
  // The link has no file behind it, but its name is taken, and accepting existing files does not
  // make it acceptable. The first name is therefore skipped.
  EXPECT_TRUE(dir.MakeShortName(tmp.path().c_str(), &name, true));
  EXPECT_EQ(name, "report_2.htm");
}

struct CopyBytesCase {
  const char* name;
  const char* file;  // copied from src/ to dst/
  bool result;
  const char* copied;  // what dst/<file> holds afterwards; nullptr: nothing there
};

const std::string kCopiedData = std::string(100000, 'd') + "end";  // more than one buffer

class CopyFileBytesTest : public ::testing::TestWithParam<CopyBytesCase> {
 protected:
  void SetUp() override {
    tmp.write("src/empty", "");
    tmp.write("src/data", kCopiedData);
    tmp.write("src/replaces", "new");
    // Longer than the text that replaces it, so a copy that did not truncate the file would leave
    // the old tail behind.
    tmp.write("dst/replaces", "the old and longer content");
    fs::create_directories(tmp.file("src/folder"));
    tmp.write("src/into_folder", "x");
    // A directory under the destination name, so the file cannot be opened for writing there.
    fs::create_directories(tmp.file("dst/into_folder"));
  }

  tessera::testkit::TempDir tmp;
};

TEST_P(CopyFileBytesTest, CopiesTheBytes) {
  const CopyBytesCase& c = GetParam();
  CXDirEx dir;
  dir.SetLastErrorCode(99);
  EXPECT_EQ(dir.CopyFileBytes(tmp.file("dst/").c_str(), tmp.file("src").c_str(), c.file), c.result);
  // This copy reports through its result alone: the code set before must survive success and
  // failure alike.
  EXPECT_EQ(dir.GetLastErrorCode(), 99);
  if (c.copied == nullptr) {
    // Asks for a regular file and not for existence, because in the into_folder row a directory of
    // that name is there from the start.
    EXPECT_FALSE(fs::is_regular_file(tmp.file(std::string("dst/") + c.file)));
  } else {
    EXPECT_EQ(tmp.read(std::string("dst/") + c.file), c.copied);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyFileBytesTest,
    ::testing::Values(CopyBytesCase{"empty_file", "empty", true, ""},
                      CopyBytesCase{"larger_than_a_buffer", "data", true, kCopiedData.c_str()},
                      CopyBytesCase{"replaces_the_old_file", "replaces", true, "new"},
                      CopyBytesCase{"missing_source", "none", false, nullptr},
                      CopyBytesCase{"source_is_a_directory", "folder", false, nullptr},
                      CopyBytesCase{"destination_is_a_directory", "into_folder", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyFileBytesEdgeTest, NeedsEveryArgument) {
  CXDirEx dir;
  EXPECT_FALSE(dir.CopyFileBytes(nullptr, "/tmp", "x"));
  EXPECT_FALSE(dir.CopyFileBytes("/tmp", nullptr, "x"));
  EXPECT_FALSE(dir.CopyFileBytes("/tmp", "/tmp", nullptr));
}

TEST_F(DirectoryTest, WalksFromTheRootJoinPathsWithOneSeparator) {
  std::vector<std::string> dirs;
  CXDirEx walker;
  walker.dirList = &dirs;
  // Plain joining with '/' would give "//tmp" here. The walk does not recurse, and the mask keeps
  // the rest of the root folder out of the list.
  ASSERT_TRUE(walker.WalkSubdirs("/", CollectDirs, "tmp", false, &walker));
  EXPECT_EQ(dirs, (Names{"/tmp"}));
}

// What one walk gave of a folder: its result, the paths it reported (for CopyTree, the files
// it copied, as the source paths they came from) and the failure it named.
struct WalkOutcome {
  bool result = false;
  Names paths;
  Result failure = Result::Success();
};

// Copies the failure out of the directory object, which is local to the caller and gone once the
// caller returns.
WalkOutcome Outcome(bool result, Names paths, const CVDirectory& dir) {
  return {result, std::move(paths), dir.GetLastFailure()};
}

// The second parameter is unused, but the table needs one signature for its walks, and CopyTreeOf
// needs a scratch folder.
WalkOutcome WalkFilesOf(const std::string& dir, const std::string&) {
  Names paths;
  CXDirEx walker;
  walker.fileList = &paths;
  const bool result = walker.WalkFiles(dir.c_str(), Collect, "*.*", true, &walker);
  return Outcome(result, paths, walker);
}

// Takes in the files of the one folder and does not go down into subfolders.
WalkOutcome WalkFilesInOf(const std::string& dir, const std::string&) {
  Names paths;
  CXDirEx walker;
  walker.fileList = &paths;
  const bool result = walker.WalkFilesIn(dir.c_str(), Collect, "*.*", &walker);
  return Outcome(result, paths, walker);
}

WalkOutcome WalkSubdirsOf(const std::string& dir, const std::string&) {
  Names paths;
  CXDirEx walker;
  walker.dirList = &paths;
  const bool result = walker.WalkSubdirs(dir.c_str(), CollectDirs, "*.*", true, &walker);
  return Outcome(result, paths, walker);
}

WalkOutcome ListFilesOf(const std::string& dir, const std::string&) {
  std::string output;
  CXDirEx lister;
  const bool result = lister.ListFiles(dir.c_str(), &output, "*.*", "");
  Names paths;
  // With an empty quote the list is separated by spaces alone, so it can be taken apart as long as
  // no path holds a space. Tokens count from 1.
  for (int i = 1; i <= string_token_count(output, " ", true); ++i)
    paths.push_back(string_token(output, " ", i, true));
  return Outcome(result, paths, lister);
}

WalkOutcome FindDirsOf(const std::string& dir, const std::string&) {
  FileInfo found;
  std::unique_ptr<DirSearch> search;
  // The search has no walker to keep its failure in, so this variant returns it; search stays null
  // when nothing was found or the search failed.
  Result result = CVDirectory::FindFirstDirResult(dir.c_str(), &found, "*.*", search);
  Names paths;
  for (bool more = search != nullptr; more; more = CVDirectory::FindNextDir(search.get(), &found))
    paths.push_back(CVDirectory::BuildPath(dir, found.name));
  const bool ok = result.ok;
  return {ok, paths, std::move(result)};
}

WalkOutcome CopyTreeOf(const std::string& dir, const std::string& scratch) {
  // The destination must exist before the copy. It lies beside the folder being copied, so the
  // copy does not meet its own output.
  fs::create_directories(scratch);
  CXDirEx copier;
  const bool result = copier.CopyTree(scratch.c_str(), dir.c_str(), false, "*.*");
  Names paths;
  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    if (entry.is_regular_file())
      paths.push_back(CVDirectory::BuildPath(dir, fs::relative(entry.path(), scratch).string()));
  }
  // The iterator promises no order, while the expected lists are sorted.
  std::sort(paths.begin(), paths.end());
  return Outcome(result, paths, copier);
}

// One walk over one folder of the fixture. failed and reason go together: both are null when no
// failure is expected.
struct WalkCase {
  const char* name;
  WalkOutcome (*walk)(const std::string& dir, const std::string& scratch);
  const char* dir;  // below the test folder, as every path here
  bool result;
  Names paths;
  const char* failed;  // nullptr: no failure named
  const char* reason;
};

// A firmware folder shared through a link (link -> real) and folders holding links, among
// them one back up the tree, and entries that cannot be examined.
class WalkRuleTest : public ::testing::TestWithParam<WalkCase> {
 protected:
  void SetUp() override {
    tmp.write("real/app.bin", "a");
    tmp.write("real/sub/deep.txt", "d");
    fs::create_directory_symlink("real", tmp.file("link"));
    tmp.write("inside/a.txt", "a");
    fs::create_symlink("a.txt", tmp.file("inside/file_link"));
    tmp.write("loop/a.txt", "a");
    tmp.write("loop/sub/b.txt", "b");
    // Leads from loop/sub back to loop. Following it would reach loop/sub again, and so on without
    // end.
    fs::create_directory_symlink("..", tmp.file("loop/sub/up"));
    // Can be listed but not entered: the status of its entries cannot be read.
    tmp.write("guarded/ok.txt", "o");
    // The file is written before the permissions are taken away, as an ordinary user could not
    // create it afterwards.
    tmp.write("guarded/locked/a.bin", "a");
    ASSERT_EQ(::chmod(tmp.file("guarded/locked").c_str(), 0600), 0);
    // Can be neither listed nor entered.
    tmp.write("sealed/ok.txt", "o");
    tmp.write("sealed/closed/a.bin", "a");
    ASSERT_EQ(::chmod(tmp.file("sealed/closed").c_str(), 0), 0);
  }

  // Searching backward from position 0 tests whether the path starts with the folder. Other texts,
  // such as an empty one, come back unchanged.
  std::string Below(const std::string& path) const {
    return path.rfind(tmp.path() + "/", 0) == 0 ? path.substr(tmp.path().size() + 1) : path;
  }

  tessera::testkit::TempDir tmp;
};

TEST_P(WalkRuleTest, FollowsTheGivenFolderAndNamesWhatItRefuses) {
  const WalkCase& c = GetParam();
  // Stays in force until the test ends and so covers the walk. A process that may override
  // permissions would read the locked folders, and the rows expecting kDenied would not hold.
  const WithoutPermissionOverride as_any_user;
  const WalkOutcome outcome = c.walk(tmp.file(c.dir), tmp.file("scratch"));
  // The result and the failure are checked apart, because a missing folder gives true and still
  // names itself.
  EXPECT_EQ(outcome.result, c.result);
  Names paths;
  for (const std::string& path : outcome.paths) paths.push_back(Below(path));
  EXPECT_EQ(paths, c.paths);
  if (c.failed == nullptr) {
    EXPECT_TRUE(outcome.failure.ok) << outcome.failure.text;
  } else {
    EXPECT_FALSE(outcome.failure.ok);
    // failed holds the path alone; text holds the path, a colon and the reason.
    EXPECT_EQ(Below(outcome.failure.failed), c.failed);
    EXPECT_EQ(outcome.failure.text, outcome.failure.failed + ": " + c.reason);
  }
}

constexpr const char* kNotFollowed = "Symbolic link, not followed";
constexpr const char* kDenied = "Permission denied";

// A walk looks at the whole folder before it reports from it: inside/a.txt sorts before the link,
// yet no path is given. What was reported from a parent folder stays, such as loop/a.txt, while
// b.txt beside the link is not. A subfolder is reported before the walk enters it, so
// guarded/locked appears although reading it fails. The copy of guarded gives nothing, as locked
// sorts before ok.txt, while loop/a.txt is copied before loop/sub fails.
INSTANTIATE_TEST_SUITE_P(
    Table, WalkRuleTest,
    ::testing::Values(
        // The folder given through a link is walked whole, with or without a trailing '/'.
        WalkCase{"files_of_a_linked_folder",
                 WalkFilesOf,
                 "link",
                 true,
                 {"link/app.bin", "link/sub/deep.txt"},
                 nullptr,
                 nullptr},
        WalkCase{"files_of_a_linked_folder_given_with_a_separator",
                 WalkFilesOf,
                 "link/",
                 true,
                 {"link/app.bin", "link/sub/deep.txt"},
                 nullptr,
                 nullptr},
        WalkCase{"files_in_a_linked_folder", WalkFilesInOf, "link", true, {"link/app.bin"}, nullptr, nullptr},
        WalkCase{"subdirs_of_a_linked_folder", WalkSubdirsOf, "link", true, {"link/sub"}, nullptr, nullptr},
        WalkCase{"list_of_a_linked_folder", ListFilesOf, "link", true, {"link/app.bin"}, nullptr, nullptr},
        WalkCase{"search_of_a_linked_folder", FindDirsOf, "link", true, {"link/sub"}, nullptr, nullptr},
        WalkCase{"copy_of_a_linked_folder",
                 CopyTreeOf,
                 "link",
                 true,
                 {"link/app.bin", "link/sub/deep.txt"},
                 nullptr,
                 nullptr},
        // A link inside a walk is refused by every walk, named.
        WalkCase{"files_refuse_a_link", WalkFilesOf, "inside", false, {}, "inside/file_link", kNotFollowed},
        WalkCase{
            "files_in_refuse_a_link", WalkFilesInOf, "inside", false, {}, "inside/file_link", kNotFollowed},
        WalkCase{
            "subdirs_refuse_a_link", WalkSubdirsOf, "inside", false, {}, "inside/file_link", kNotFollowed},
        WalkCase{"list_refuses_a_link", ListFilesOf, "inside", false, {}, "inside/file_link", kNotFollowed},
        WalkCase{"search_refuses_a_link", FindDirsOf, "inside", false, {}, "inside/file_link", kNotFollowed},
        WalkCase{"copy_refuses_a_link", CopyTreeOf, "inside", false, {}, "inside/file_link", kNotFollowed},
        // A link back up the tree ends the walk there instead of looping.
        WalkCase{"files_stop_at_a_link_up",
                 WalkFilesOf,
                 "loop",
                 false,
                 {"loop/a.txt"},
                 "loop/sub/up",
                 kNotFollowed},
        WalkCase{"subdirs_stop_at_a_link_up",
                 WalkSubdirsOf,
                 "loop",
                 false,
                 {"loop/sub"},
                 "loop/sub/up",
                 kNotFollowed},
        WalkCase{"copy_stops_at_a_link_up",
                 CopyTreeOf,
                 "loop",
                 false,
                 {"loop/a.txt"},
                 "loop/sub/up",
                 kNotFollowed},
        WalkCase{"search_without_the_link", FindDirsOf, "loop", true, {"loop/sub"}, nullptr, nullptr},
        // What cannot be examined fails the walk, named, instead of going missing from it.
        WalkCase{"files_of_a_folder_not_entered",
                 WalkFilesOf,
                 "guarded",
                 false,
                 {"guarded/ok.txt"},
                 "guarded/locked/a.bin",
                 kDenied},
        WalkCase{"list_of_a_folder_not_entered",
                 ListFilesOf,
                 "guarded/locked",
                 false,
                 {},
                 "guarded/locked/a.bin",
                 kDenied},
        WalkCase{"subdirs_of_a_folder_not_entered",
                 WalkSubdirsOf,
                 "guarded",
                 false,
                 {"guarded/locked"},
                 "guarded/locked/a.bin",
                 kDenied},
        WalkCase{"copy_of_a_folder_not_entered",
                 CopyTreeOf,
                 "guarded",
                 false,
                 {},
                 "guarded/locked/a.bin",
                 kDenied},
        WalkCase{"search_of_a_folder_not_entered",
                 FindDirsOf,
                 "guarded/locked",
                 false,
                 {},
                 "guarded/locked/a.bin",
                 kDenied},
        WalkCase{"files_of_a_folder_not_listed",
                 WalkFilesOf,
                 "sealed",
                 false,
                 {"sealed/ok.txt"},
                 "sealed/closed",
                 kDenied},
        // Nothing there is nothing to walk: true, the folder still named.
        WalkCase{
            "files_of_a_missing_folder", WalkFilesOf, "none", true, {}, "none", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WalkRuleTest, DeletingNeverWorksThroughALinkItIsGiven) {
  CXDirEx dir;
  // The system would resolve a link with a trailing '/' to its target, so this spelling has to be
  // refused too. The failure names the path without the separator.
  EXPECT_FALSE(dir.RemoveTree(tmp.file("link/").c_str(), "*.*", true));
  EXPECT_EQ(dir.GetLastFailure().text, tmp.file("link") + ": " + kNotFollowed);
  EXPECT_FALSE(dir.RemoveTree(tmp.file("link").c_str(), "*.*", true));
  EXPECT_FALSE(dir.DeleteFiles(tmp.file("link/").c_str(), "*.*", false));
  // The walks follow a folder given through a link, but a deletion must not: the files behind it
  // and the link itself are still there.
  EXPECT_EQ(tmp.read("real/app.bin"), "a");
  EXPECT_EQ(tmp.read("real/sub/deep.txt"), "d");
  EXPECT_TRUE(fs::is_symlink(tmp.file("link")));
}

TEST_F(WalkRuleTest, ARecursiveDeleteRemovesALinkButNotWhatItLeadsTo) {
  // The folder now holds a link to a file and a link to a folder. Both are deleted as entries of
  // their own, which the walks would have refused.
  fs::create_directory_symlink("../real", tmp.file("inside/folder_link"));
  CXDirEx dir;
  ASSERT_TRUE(dir.RemoveTree(tmp.file("inside").c_str(), "*.*", true)) << dir.GetLastFailure().text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.file("inside"))));
  EXPECT_EQ(tmp.read("real/app.bin"), "a");
  EXPECT_EQ(tmp.read("real/sub/deep.txt"), "d");
}

TEST_F(WalkRuleTest, FailuresNameTheirPathAndASetCodeClearsIt) {
  CXDirEx dir;
  EXPECT_TRUE(dir.GetLastFailure().ok);
  EXPECT_FALSE(dir.FileCopy(tmp.file("copy").c_str(), tmp.file("none").c_str(), false));
  // The failure names the missing source, although the destination is the first argument.
  EXPECT_EQ(dir.GetLastFailure().failed, tmp.file("none"));
  dir.SetLastErrorCode(win32::kErrorAccessDenied);
  // A code set from outside belongs to no path, so the old path must not stay beside it. Setting 0
  // brings the failure back to a success.
  EXPECT_EQ(dir.GetLastFailure().failed, "");
  dir.SetLastErrorCode(0);
  EXPECT_TRUE(dir.GetLastFailure().ok);
}

}  // namespace
