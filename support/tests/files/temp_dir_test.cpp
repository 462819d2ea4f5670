/*
 * Checks how unique directories are made under a base directory: a number of five digits follows
 * the prefix, and an object remembers its last prefix and number, so later calls go on from there.
 * Names already taken are passed over, whatever kind of entry holds them. The results are checked
 * on disk, including the mode 0700 that keeps other users out.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class TempDirTest : public ::testing::Test {
 protected:
  std::string Create(CXTempDir& temp, const char* prefix, const char* extension = nullptr) {
    std::string name = "(none)";
    EXPECT_TRUE(temp.CreateUnique(dir.path().c_str(), prefix, extension, name));
    return name;
  }
  unsigned Mode(const std::string& name) {
    struct stat st {};
    // lstat does not follow links, so a link in place of the new directory would show its own
    // mode.
    EXPECT_EQ(::lstat(dir.file(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  tessera::testkit::TempDir dir;
};

TEST_F(TempDirTest, NumbersAdvancePastEveryCandidate) {
  CXTempDir temp(10000);
  EXPECT_EQ(Create(temp, "lookout"), "lookout00001");
  // Freeing number 1 must not bring it back: the object goes on with 2.
  fs::remove(dir.file("lookout00001"));
  EXPECT_EQ(Create(temp, "lookout"), "lookout00002");
  EXPECT_EQ(Mode("lookout00002"), 0700u);
}

TEST_F(TempDirTest, ExistingEntriesOfAnyKindAreNeverTaken) {
  fs::create_directory(dir.file("flash00001"));
  dir.write("flash00002", "planted file");
  fs::create_directory(dir.file("elsewhere"));
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("flash00003"));
  CXTempDir temp(10000);
  EXPECT_EQ(Create(temp, "flash"), "flash00004");
  EXPECT_EQ(Mode("flash00004"), 0700u);
  // Nothing was created through the link that held number 3.
  EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

TEST_F(TempDirTest, PrefixExtensionAndRestarts) {
  CXTempDir temp(10000);
  EXPECT_EQ(Create(temp, "lookout", "tmp"), "lookout00001.tmp");
  // A null prefix keeps the count running, and so does a prefix that differs only in letter case;
  // another prefix starts at 1.
  EXPECT_EQ(Create(temp, nullptr), "00002");
  EXPECT_EQ(Create(temp, "LOOKOUT"), "LOOKOUT00003");
  EXPECT_EQ(Create(temp, "other"), "other00001");
}

TEST_F(TempDirTest, RunningOutFailsAndTheNextCallStartsAgain) {
  std::string name = "(kept)";
  // The limit itself is excluded, so with 1 there is no number to try.
  CXTempDir never(1);
  EXPECT_FALSE(never.CreateUnique(dir.path().c_str(), "x", nullptr, name));
  EXPECT_EQ(name, "(kept)");

  CXTempDir temp(4);  // numbers 1 to 3
  for (const char* taken : {"x00001", "x00002", "x00003"}) fs::create_directory(dir.file(taken));
  EXPECT_FALSE(temp.CreateUnique(dir.path().c_str(), "x", nullptr, name));
  EXPECT_EQ(name, "(kept)");
  // After running out the count is back at 1, which is free again now, while 2 and 3 stay taken.
  fs::remove(dir.file("x00001"));
  EXPECT_EQ(Create(temp, "x"), "x00001");
}

TEST_F(TempDirTest, PlainNameFirstThenNumbers) {
  CXTempDir2 temp(10000);
  std::string name = "(kept)", full_path;
  ASSERT_TRUE(temp.CreateUnique2(dir.path().c_str(), "flash", nullptr, name, full_path, true));
  EXPECT_EQ(full_path, dir.file("flash"));
  // When the plain name is free only full_path is written; name changes once a number was needed.
  EXPECT_EQ(name, "(kept)");
  EXPECT_EQ(Mode("flash"), 0700u);
  ASSERT_TRUE(temp.CreateUnique2(dir.path().c_str(), "flash", nullptr, name, full_path, true));
  EXPECT_EQ(name, "flash00001");
  EXPECT_EQ(full_path, dir.file("flash00001"));
  ASSERT_TRUE(temp.CreateUnique2(dir.path().c_str(), "flash", nullptr, name, full_path, false));
  EXPECT_EQ(name, "flash00002");
}

TEST_F(TempDirTest, MissingBaseIsCreated) {
  CXTempDir temp(10000);
  std::string name;
  ASSERT_TRUE(temp.CreateUnique(dir.file("a/b").c_str(), "flash", nullptr, name));
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/flash00001")));
}

// $TMPDIR often names a link to the real temporary folder; the user chose it, so it is used.
TEST_F(TempDirTest, BaseThatIsALinkToADirectoryIsUsed) {
  fs::create_directory(dir.file("real_tmp"));
  fs::create_directory_symlink(dir.file("real_tmp"), dir.file("tmp_link"));
  CXTempDir temp(10000);
  std::string name;
  ASSERT_TRUE(temp.CreateUnique(dir.file("tmp_link").c_str(), "lookout", nullptr, name));
  EXPECT_EQ(name, "lookout00001");
  EXPECT_TRUE(fs::is_directory(dir.file("real_tmp/lookout00001")));
  CXTempDir2 temp2(10000);
  std::string full_path;
  ASSERT_TRUE(temp2.CreateUnique2(dir.file("tmp_link").c_str(), "flash", nullptr, name, full_path, true));
  EXPECT_EQ(full_path, dir.file("tmp_link/flash"));
  EXPECT_TRUE(fs::is_directory(dir.file("real_tmp/flash")));
}

TEST_F(TempDirTest, BaseDirectoryComesFromTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  // Copied, because setenv and unsetenv may invalidate the pointer from getenv.
  const std::string old = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(temp_base_directory(), dir.path());
  ::setenv("TMPDIR", dir.file("missing").c_str(), 1);
  EXPECT_EQ(temp_base_directory(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(temp_base_directory(), "/tmp");
  // The variable belongs to the whole process, so later tests would see the change. If it was
  // unset before, the unsetenv above has already restored that.
  if (saved != nullptr) ::setenv("TMPDIR", old.c_str(), 1);
}

}  // namespace
