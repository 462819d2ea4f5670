#include "support/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win32_error.h"
#include "support/file_helpers.h"
#include "tests/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

int Collect(const char* path, void* user) {
  static_cast<CXDirEx*>(user)->fileList->push_back(path);
  return 1;
}

int CollectDirs(const char* path, void* user) {
  static_cast<CXDirEx*>(user)->dirList->push_back(path);
  return 1;
}

// A tree with names in mixed case and two symbolic links that lead outside it.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("tree/A.TXT", "aaa");
    tmp.write("tree/b.txt", "bbbbb");
    tmp.write("tree/noext", "ccccccc");
    tmp.write("tree/Sub/c.TxT", "ddddddddddd");
    tmp.write("tree/Sub/deep/d.bin", "eeeeeeeeeeeee");
    tmp.write("outside/secret.txt", "sssssssssssssssss");
    fs::create_directory_symlink("../outside", tmp.file("tree/link_to_outside"));
    fs::create_symlink("../outside/secret.txt", tmp.file("tree/file_link"));
    tree_ = tmp.file("tree");
  }

  std::vector<std::string> WalkFiles(const std::string& dir, const char* mask, bool recursive) {
    std::vector<std::string> files;
    CXDirEx walker;
    walker.fileList = &files;
    EXPECT_TRUE(walker.WalkFiles(dir.c_str(), Collect, mask, recursive, &walker));
    return Relative(files);
  }

  std::vector<std::string> Relative(const std::vector<std::string>& paths) const {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(p.substr(tree_.size() + 1));
    return out;
  }

  std::string tree_;

  tessera::testkit::TempDir tmp;
};

using Names = std::vector<std::string>;

TEST_F(DirectoryTest, WalkFilesVisitsTopFilesFirstInSortedOrderWithoutFollowingLinks) {
  EXPECT_EQ(WalkFiles(tree_, "*.*", true), (Names{"A.TXT", "b.txt", "file_link", "link_to_outside", "noext",
                                                  "Sub/c.TxT", "Sub/deep/d.bin"}));
  EXPECT_EQ(WalkFiles(tree_ + "/", "*.txt", true), (Names{"A.TXT", "b.txt", "Sub/c.TxT"}));
  EXPECT_EQ(WalkFiles(tree_, "?.TXT", false), (Names{"A.TXT", "b.txt"}));
  EXPECT_EQ(WalkFiles(tree_, "*.bin", true), (Names{"Sub/deep/d.bin"}));
  EXPECT_EQ(WalkFiles(tree_, "*", false), (Names{"A.TXT", "b.txt", "file_link", "link_to_outside", "noext"}));
}

TEST_F(DirectoryTest, WalkStopsWhenTheCallbackSaysSo) {
  int calls = 0;
  CXDirEx walker;
  const auto stop_in_sub = [](const char* path, void* user) {
    ++*static_cast<int*>(user);
    return std::string(path).find("/Sub/") == std::string::npos ? 1 : 0;
  };
  EXPECT_FALSE(walker.WalkFiles(tree_.c_str(), stop_in_sub, "*.*", true, &calls));
  EXPECT_EQ(calls, 6);  // five top entries, then the first in Sub
  EXPECT_FALSE(walker.WalkFiles(nullptr, stop_in_sub, "*.*", true, &calls));
}

TEST_F(DirectoryTest, WalkSubdirsReportsEachDirectoryBeforeItsChildren) {
  std::vector<std::string> dirs;
  CXDirEx walker;
  walker.dirList = &dirs;
  EXPECT_TRUE(walker.WalkSubdirs(tree_.c_str(), CollectDirs, "*.*", true, &walker));
  EXPECT_EQ(Relative(dirs), (Names{"Sub", "Sub/deep"}));
  int calls = 0;
  const auto stop = [](const char*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
  };
  EXPECT_FALSE(walker.WalkSubdirs(tree_.c_str(), stop, "*.*", true, &calls));
  EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryTest, CountsAndSizesLinksByThemselves) {
  CXDirEx dir;
  EXPECT_EQ(dir.CountFiles(tree_.c_str(), "*.*", true), 7u);
  EXPECT_FALSE(dir.HasNoFiles(tree_.c_str(), "*.txt"));
  EXPECT_TRUE(dir.HasNoFiles(tree_.c_str(), "*.xyz"));
  const std::uint64_t links = std::string("../outside").size() + std::string("../outside/secret.txt").size();
  EXPECT_EQ(dir.GetSize(tree_.c_str(), "*.*", true), 3u + 5 + 7 + 11 + 13 + links);
  EXPECT_EQ(dir.GetSize(tree_.c_str(), "*.*", false), 3u + 5 + 7 + links);
  EXPECT_EQ(dir.GetSize(tree_.c_str(), "*.txt", true), 3u + 5);  // "Sub" does not match the mask
  EXPECT_EQ(dir.GetSize(tmp.file("missing").c_str(), "*.*", true), 0u);
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorPathNotFound);
}

TEST_F(DirectoryTest, AllocatedSizeRoundsUpToClusters) {
  CVDiskInfo disk;
  ASSERT_TRUE(disk.Query(tmp.path()));
  const std::uint64_t cluster = disk.ClusterSize();
  ASSERT_GT(cluster, 0u);
  tmp.write("sized/empty", "");
  tmp.write("sized/one_and_a_half", std::string(cluster + cluster / 2, 'x'));
  tmp.write("sized/dir/exact", std::string(cluster, 'y'));
  CXDirEx dir;
  // empty: 1, one and a half: 2, the directory: 1, exact: 1
  EXPECT_EQ(dir.GetAllocatedSize(tmp.file("sized").c_str(), "*.*", true), 5 * cluster);
  EXPECT_EQ(dir.GetAllocatedSize(tmp.file("sized").c_str(), "*.*", false), 4 * cluster);
}

TEST_F(DirectoryTest, RemoveTreeRemovesEverythingButWhatLinksPointTo) {
  CXDirEx dir;
  ASSERT_TRUE(dir.RemoveTree(tree_.c_str(), "*.*", true));
  EXPECT_EQ(dir.GetLastErrorCode(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
  EXPECT_EQ(tmp.read("outside/secret.txt"), "sssssssssssssssss");
}

TEST_F(DirectoryTest, RemoveTreeWithAMaskMatchingNothingRemovesNothing) {
  CXDirEx dir;
  EXPECT_FALSE(dir.RemoveTree(tree_.c_str(), "*.xyz", true));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorFileNotFound);
  EXPECT_TRUE(fs::exists(tmp.file("tree/A.TXT")));
  EXPECT_FALSE(dir.RemoveTree(tmp.file("missing").c_str(), "*.*", true));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorPathNotFound);
}

TEST_F(DirectoryTest, DeleteFilesWithoutRecursionKeepsSubdirectories) {
  CXDirEx dir;
  ASSERT_TRUE(dir.DeleteFiles(tree_.c_str(), "*.*", false));
  EXPECT_EQ(WalkFiles(tree_, "*.*", true), (Names{"Sub/c.TxT", "Sub/deep/d.bin"}));
  EXPECT_TRUE(fs::exists(tmp.file("outside/secret.txt")));
  tmp.write("only_dirs/x/f", "1");
  EXPECT_TRUE(dir.DeleteFiles(tmp.file("only_dirs").c_str(), "*.*", false));
}

TEST_F(DirectoryTest, CopyTreeCopiesFilesAndLinksAsLinks) {
  CXDirEx dir;
  fs::create_directory(tmp.file("copy"));
  ASSERT_TRUE(dir.CopyTree(tmp.file("copy").c_str(), tree_.c_str(), false, "*.*"));
  EXPECT_EQ(tmp.read("copy/Sub/deep/d.bin"), "eeeeeeeeeeeee");
  EXPECT_EQ(tmp.read("copy/A.TXT"), "aaa");
  EXPECT_TRUE(fs::is_symlink(tmp.file("copy/link_to_outside")));
  EXPECT_EQ(fs::read_symlink(tmp.file("copy/file_link")), "../outside/secret.txt");
  EXPECT_FALSE(dir.CopyTree(tmp.file("copy").c_str(), tree_.c_str(), false, "*.*"));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorFileExists);
  tmp.write("tree/A.TXT", "new");
  EXPECT_TRUE(dir.CopyTree(tmp.file("copy").c_str(), tree_.c_str(), true, "*.*"));
  EXPECT_EQ(tmp.read("copy/A.TXT"), "new");
}

TEST_F(DirectoryTest, FileCopyAndMoveReportWin32Errors) {
  CXDirEx dir;
  EXPECT_TRUE(dir.FileCopy(tmp.file("copied.txt").c_str(), tmp.file("tree/b.txt").c_str(), false));
  EXPECT_EQ(tmp.read("copied.txt"), "bbbbb");
  EXPECT_FALSE(dir.FileCopy(tmp.file("copied.txt").c_str(), tmp.file("tree/b.txt").c_str(), false));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorFileExists);
  EXPECT_FALSE(dir.FileCopy(tmp.file("x").c_str(), tmp.file("none").c_str(), true));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorFileNotFound);
  EXPECT_FALSE(dir.FileMove(tmp.file("copied.txt").c_str(), tmp.file("tree/A.TXT").c_str()));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorAlreadyExists);
  EXPECT_TRUE(dir.FileMove(tmp.file("moved.txt").c_str(), tmp.file("tree/A.TXT").c_str()));
  EXPECT_EQ(tmp.read("moved.txt"), "aaa");
}

TEST_F(DirectoryTest, MoveFilesNeedsAtLeastOneFile) {
  CXDirEx dir;
  fs::create_directory(tmp.file("dest"));
  EXPECT_TRUE(dir.MoveFiles(tmp.file("dest").c_str(), tree_.c_str(), "*.txt"));
  EXPECT_EQ(tmp.read("dest/A.TXT"), "aaa");
  EXPECT_EQ(tmp.read("dest/b.txt"), "bbbbb");
  EXPECT_FALSE(dir.MoveFiles(tmp.file("dest").c_str(), tree_.c_str(), "*.txt"));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorFileNotFound);
}

TEST_F(DirectoryTest, FileInfoOfFilesPatternsAndDirectories) {
  CXDirEx dir;
  FileInfo info;
  EXPECT_TRUE(dir.GetFileInfo(tmp.file("tree/noext").c_str(), &info));
  EXPECT_EQ(info.name, "noext");
  EXPECT_EQ(info.size, 7u);
  EXPECT_TRUE(dir.GetFileInfo((tree_ + "/*.txt").c_str(), &info));
  EXPECT_EQ(info.name, "A.TXT");
  EXPECT_FALSE(dir.GetFileInfo(tmp.file("tree/Sub").c_str(), &info));
  EXPECT_EQ(dir.GetLastErrorCode(), 0);
  EXPECT_FALSE(dir.GetFileInfo(tmp.file("tree/none").c_str(), nullptr));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorFileNotFound);
}

TEST_F(DirectoryTest, CheckFilesOpensEveryFile) {
  CXDirEx dir;
  EXPECT_TRUE(dir.CheckFiles(tmp.file("tree/Sub").c_str(), "*.*", true));
  ASSERT_EQ(::chmod(tmp.file("tree/Sub/deep/d.bin").c_str(), 0444), 0);
  EXPECT_FALSE(dir.CheckFiles(tmp.file("tree/Sub").c_str(), "*.*", true));
  EXPECT_TRUE(dir.CheckFiles(tmp.file("tree/Sub").c_str(), "*.*", false));
}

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
    fs::create_directory_symlink("existing", tmp.file("dirlink"));
  }

  tessera::testkit::TempDir tmp;
};

TEST_P(CreatePathTest, CreatesMissingDirectoriesOnly) {
  const CreatePathCase& c = GetParam();
  bool already = !c.already_existed;
  EXPECT_EQ(create_path(tmp.file(c.path), &already), c.result);
  EXPECT_EQ(already, c.already_existed);
  if (c.result) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp.file(c.path))));
  }
}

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
  EXPECT_FALSE(dir.CreateDir(tmp.file("no/such/parent").c_str()));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorPathNotFound);
  EXPECT_FALSE(dir.CreatePath(tmp.file("tree/A.TXT").c_str()));
  EXPECT_EQ(dir.GetLastErrorCode(), platform::kErrorAlreadyExists);
}

}  // namespace
