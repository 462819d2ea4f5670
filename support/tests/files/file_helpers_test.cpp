/*
 * Checks the file helpers against a real file system: size and type queries, PATH lookup,
 * directory reading and tree moves. The fixture tests build small trees in a temporary directory,
 * call a helper, then inspect both its result and what is left on disk. GoogleTest constructs a
 * new fixture for each test, so no tree carries over. PATH is process-wide, however, and the
 * search test must put it back itself.
 */
#include "support/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "support/tests/files/without_permission_override.h"
#include "tests/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FileHelpersTest : public ::testing::Test {
 protected:
  tessera::testkit::TempDir dir;
};

TEST_F(FileHelpersTest, ExistenceAndSizes) {
  dir.write("empty", "");
  dir.write("data", "12345");
  fs::create_directory(dir.file("dir"));
  EXPECT_TRUE(is_existing_file(dir.file("data")));
  EXPECT_FALSE(is_existing_file(dir.file("dir")));
  EXPECT_TRUE(is_existing_dir(dir.file("dir")));
  EXPECT_FALSE(is_existing_dir(dir.file("missing")));
  // Starts at a nonzero value so that reading 0 for the empty file proves the call wrote the size.
  std::uint64_t size = 99;
  EXPECT_TRUE(get_file_size(dir.file("empty"), &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(get_file_size(dir.file("missing"), &size));
  EXPECT_EQ(file_size(dir.file("missing")), 0u);
  EXPECT_EQ(file_size(dir.file("data")), 5u);
  EXPECT_EQ(file_size64(dir.file("data").c_str()), 5u);
}

TEST_F(FileHelpersTest, SearchPathSkipsRelativeEntries) {
  dir.write("bin/tessera-probe", "#!/bin/sh\n");
  dir.write("rel/other-probe", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(dir.file("bin/tessera-probe").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.file("rel/other-probe").c_str(), 0755), 0);
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", ("rel::" + dir.file("bin")).c_str(), 1);
  // The marker text shows whether a failed search touches its output; it must stay as it was.
  std::string found = "(kept)";
  // Expectations rather than assertions from here on, because a failed assertion would return
  // before PATH is restored.
  EXPECT_TRUE(search_path("tessera-probe", found));
  EXPECT_EQ(found, dir.file("bin/tessera-probe"));
  found = "(kept)";
  EXPECT_FALSE(search_path("other-probe", found));
  EXPECT_EQ(found, "(kept)");
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(FileHelpersTest, ModuleDirectoryEndsWithASeparator) {
  // This local string hides the fixture's directory of the same name.
  const std::string dir = module_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir + fs::path(module_file_name()).filename().string(), module_file_name());
}

TEST_F(FileHelpersTest, DiskFreeSpace) {
  std::uint64_t free_to_caller = 0, total = 0, total_free = 0;
  ASSERT_TRUE(get_disk_free_space(dir.path(), &free_to_caller, &total, &total_free));
  EXPECT_GT(total, 0u);
  // A file system may reserve blocks for privileged users, so the caller's share can be smaller
  // than the total free space.
  EXPECT_LE(free_to_caller, total_free);
  EXPECT_FALSE(get_disk_free_space(dir.file("missing"), nullptr, nullptr, nullptr));
}

TEST_F(FileHelpersTest, MoveTreeMovesFilesAndRemovesTheSource) {
  dir.write("src/a", "1");
  dir.write("src/x/b", "2");
  dir.write("src/x/y/c", "3");
  // A move that followed this link would walk the whole root file system; the link itself has to
  // arrive as a link.
  fs::create_directory_symlink("/", dir.file("src/x/root_link"));
  ASSERT_EQ(move_tree(dir.file("src"), dir.file("dst"), 0), S_OK);
  EXPECT_FALSE(fs::exists(dir.file("src")));
  EXPECT_EQ(dir.read("dst/x/y/c"), "3");
  EXPECT_TRUE(fs::is_symlink(dir.file("dst/x/root_link")));
}

TEST_F(FileHelpersTest, MoveTreeKeepsRootAndRefusesToReplaceUnlessAsked) {
  dir.write("src/a", "new");
  dir.write("dst/a", "old");
  EXPECT_EQ(move_tree_ex(dir.file("src"), dir.file("dst"), 0, true), hresult_from_error(183));
  EXPECT_EQ(dir.read("dst/a"), "old");
  // Relies on the refused move having left src/a in place, since its "new" is what now replaces
  // "old".
  EXPECT_EQ(move_tree_ex(dir.file("src"), dir.file("dst"), kMoveReplaceExisting, true), S_OK);
  EXPECT_EQ(dir.read("dst/a"), "new");
  EXPECT_TRUE(fs::is_directory(dir.file("src")));
  EXPECT_EQ(move_tree_ex(dir.file("src"), "", 0, false), E_INVALIDARG);
}

TEST(HresultTest, FromWin32Error) {
  // Code 5 lands in the low bits under 0x80070000; the cast is needed because the result is signed
  // and negative. Zero and negative inputs come back unchanged.
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_error(5)), 0x80070005u);
  EXPECT_EQ(hresult_from_error(0), 0);
  EXPECT_EQ(hresult_from_error(-7), -7);
}

TEST_F(FileHelpersTest, ReadDirectorySortsWithoutRegardToCase) {
  // Plain byte order would give A, C, a, b. Ignoring case puts b before C, and the tie between A
  // and a is settled with the capital first.
  for (const char* name : {"b", "A", "a", "C"}) dir.write(std::string("d/") + name, "");
  std::vector<DirEntry> entries;
  std::string failed;
  ASSERT_TRUE(read_directory(dir.file("d"), FolderLink::kRefuse, entries, failed));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "C"}));
}

TEST_F(FileHelpersTest, ReadDirectoryTakesALinkedFolderOnlyWhenToldAndNamesWhatItCannotExamine) {
  dir.write("real/a", "");
  fs::create_directory_symlink("real", dir.file("link"));
  std::vector<DirEntry> entries;
  std::string failed;
  EXPECT_TRUE(read_directory(dir.file("link/"), FolderLink::kFollow, entries, failed));
  EXPECT_EQ(entries.size(), 1u);
  // A trailing slash normally makes the system resolve the link, so refusal has to work despite
  // it, and the reported path comes back without the slash.
  bool read = read_directory(dir.file("link/"), FolderLink::kRefuse, entries, failed);
  // Saved at once, because the expectations that follow may change errno.
  int err = errno;
  EXPECT_FALSE(read);
  EXPECT_EQ(err, ELOOP);
  EXPECT_EQ(failed, dir.file("link"));
  // Without search permission the name "a" can be read but not examined, so the failure names
  // real/a rather than the folder.
  ASSERT_EQ(::chmod(dir.file("real").c_str(), 0600), 0);  // listed, not entered
  const WithoutPermissionOverride as_any_user;
  read = read_directory(dir.file("real"), FolderLink::kRefuse, entries, failed);
  err = errno;
  EXPECT_FALSE(read);
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(failed, dir.file("real/a"));
}

TEST_F(FileHelpersTest, MoveTreeNeverEmptiesAFolderThroughALink) {
  dir.write("real/a", "1");
  fs::create_directory_symlink("real", dir.file("link"));
  // The slash again points through the link; the move must fail with both the target's file and
  // the link intact.
  EXPECT_NE(move_tree(dir.file("link/"), dir.file("dst"), 0), S_OK);
  EXPECT_EQ(dir.read("real/a"), "1");
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
}

}  // namespace
