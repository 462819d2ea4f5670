#include "support/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/tests/files/test_dir.h"

namespace {

namespace fs = std::filesystem;

class FileHelpersTest : public TestDir {};

TEST_F(FileHelpersTest, ExistenceAndSizes) {
  WriteFile("empty", "");
  WriteFile("data", "12345");
  fs::create_directory(Path("dir"));
  EXPECT_TRUE(is_existing_file(Path("data")));
  EXPECT_FALSE(is_existing_file(Path("dir")));
  EXPECT_TRUE(is_existing_dir(Path("dir")));
  EXPECT_FALSE(is_existing_dir(Path("missing")));
  std::uint64_t size = 99;
  EXPECT_TRUE(get_file_size(Path("empty"), &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(get_file_size(Path("missing"), &size));
  EXPECT_EQ(file_size(Path("missing")), 0u);
  EXPECT_EQ(file_size(Path("data")), 5u);
  EXPECT_EQ(file_size64(Path("data").c_str()), 5u);
}

TEST_F(FileHelpersTest, SearchPathSkipsRelativeEntries) {
  WriteFile("bin/tessera-probe", "#!/bin/sh\n");
  WriteFile("rel/other-probe", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(Path("bin/tessera-probe").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("rel/other-probe").c_str(), 0755), 0);
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", ("rel::" + Path("bin")).c_str(), 1);
  std::string found = "(kept)";
  EXPECT_TRUE(search_path("tessera-probe", found));
  EXPECT_EQ(found, Path("bin/tessera-probe"));
  found = "(kept)";
  EXPECT_FALSE(search_path("other-probe", found));
  EXPECT_EQ(found, "(kept)");
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(FileHelpersTest, ModuleDirectoryEndsWithASeparator) {
  const std::string dir = module_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir + fs::path(module_file_name()).filename().string(), module_file_name());
}

TEST_F(FileHelpersTest, DiskFreeSpace) {
  std::uint64_t free_to_caller = 0, total = 0, total_free = 0;
  ASSERT_TRUE(get_disk_free_space(root_, &free_to_caller, &total, &total_free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_to_caller, total_free);
  EXPECT_FALSE(get_disk_free_space(Path("missing"), nullptr, nullptr, nullptr));
}

TEST_F(FileHelpersTest, MoveTreeMovesFilesAndRemovesTheSource) {
  WriteFile("src/a", "1");
  WriteFile("src/x/b", "2");
  WriteFile("src/x/y/c", "3");
  fs::create_directory_symlink("/", Path("src/x/root_link"));
  ASSERT_EQ(move_tree(Path("src"), Path("dst"), 0), S_OK);
  EXPECT_FALSE(fs::exists(Path("src")));
  EXPECT_EQ(ReadFile("dst/x/y/c"), "3");
  EXPECT_TRUE(fs::is_symlink(Path("dst/x/root_link")));
}

TEST_F(FileHelpersTest, MoveTreeKeepsRootAndRefusesToReplaceUnlessAsked) {
  WriteFile("src/a", "new");
  WriteFile("dst/a", "old");
  EXPECT_EQ(move_tree_ex(Path("src"), Path("dst"), 0, true), hresult_from_error(183));
  EXPECT_EQ(ReadFile("dst/a"), "old");
  EXPECT_EQ(move_tree_ex(Path("src"), Path("dst"), kMoveReplaceExisting, true), S_OK);
  EXPECT_EQ(ReadFile("dst/a"), "new");
  EXPECT_TRUE(fs::is_directory(Path("src")));
  EXPECT_EQ(move_tree_ex(Path("src"), "", 0, false), E_INVALIDARG);
}

TEST(HresultTest, FromWin32Error) {
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_error(5)), 0x80070005u);
  EXPECT_EQ(hresult_from_error(0), 0);
  EXPECT_EQ(hresult_from_error(-7), -7);
}

TEST_F(FileHelpersTest, ReadDirectorySortsWithoutRegardToCase) {
  for (const char* name : {"b", "A", "a", "C"}) WriteFile(std::string("d/") + name, "");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(read_directory(Path("d"), entries));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "C"}));
}

}  // namespace
