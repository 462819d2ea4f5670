/*
 * Checks the two classes that hold a profile open for the length of a scope. The typed tests run
 * the same steps on both: open in the constructor, read and write by section and key, then save by
 * an explicit close or at the end of the scope. A closed holder refuses reads and writes, and just
 * the explicit close can tell whether the save worked. The last test covers what one holder object
 * per file allows: two profiles open at once.
 */
#include "support/profile_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/debug_report.h"
#include "tests/testkit/temp_dir.h"

namespace {

// What the two holders share: the scope opens the file and closes it, and an explicit close
// tells whether the writes were saved.
template <typename Holder>
class ProfileScope : public ::testing::Test {
 protected:
  // Save failures are reported; keep any system-wide debug configuration out of the test.
  void SetUp() override { setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1); }

  tessera::testkit::TempDir dir;
};

using Holders = ::testing::Types<GlobalProfileScope, ProfileFile>;
TYPED_TEST_SUITE(ProfileScope, Holders);

TYPED_TEST(ProfileScope, ReadsTheFileItOpened) {
  const std::string path = this->dir.write("r.ini", "top=0\r\n[S]\r\na= 1 \r\nempty=\r\n");
  TypeParam ini(path, PROFILE_READ);
  ASSERT_TRUE(ini.open());
  std::string value;
  EXPECT_TRUE(ini.read("S", "a", value));
  EXPECT_EQ(value, "1");
  // A key with nothing after the '=' is found and gives an empty string, unlike a missing key.
  EXPECT_TRUE(ini.read("S", "empty", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(ini.read(PROFILE_HIDDEN_SECTION, "top", value));
  EXPECT_EQ(value, "0");
  value = "untouched";
  EXPECT_FALSE(ini.read("S", "missing", value));
  EXPECT_FALSE(ini.read("T", "a", value));
  // Failed reads leave the caller's string alone, so a default put there beforehand survives.
  EXPECT_EQ(value, "untouched");
  EXPECT_FALSE(ini.write("S", "a", "2")) << "opened read-only";
}

TYPED_TEST(ProfileScope, CloseSavesTheWritesAndMayComeAgain) {
  const std::string path = this->dir.write("w.ini", "[S]\r\na=1\r\n");
  TypeParam ini(path, PROFILE_WRITE);
  ASSERT_TRUE(ini.open());
  EXPECT_TRUE(ini.write("S", "a", "2"));
  EXPECT_TRUE(ini.write("T", "b", "3"));
  const Result closed = ini.close();
  EXPECT_TRUE(closed.ok) << closed.failed;
  EXPECT_FALSE(ini.open());
  EXPECT_EQ(this->dir.read("w.ini"), "[S]\r\na=2\r\n\r\n[T]\r\nb=3\r\n");
  std::string value;
  EXPECT_FALSE(ini.read("S", "a", value));
  EXPECT_FALSE(ini.write("S", "a", "4"));
  // Closing again succeeds with nothing left to save; the refused write of "4" does not reach the
  // file.
  EXPECT_TRUE(ini.close().ok);
  EXPECT_EQ(this->dir.read("w.ini"), "[S]\r\na=2\r\n\r\n[T]\r\nb=3\r\n");
}

TYPED_TEST(ProfileScope, ScopeEndSavesTheWrites) {
  const std::string path = this->dir.write("w.ini", "[S]\r\na=1\r\n");
  {
    TypeParam ini(path, PROFILE_WRITE);
    // No close here: the destructor at the end of the block has to save.
    ASSERT_TRUE(ini.write("S", "a", "2"));
  }
  EXPECT_EQ(this->dir.read("w.ini"), "[S]\r\na=2\r\n");
}

TYPED_TEST(ProfileScope, FailedSaveIsReported) {
  std::filesystem::create_directory(this->dir.file("sub"));
  const std::string path = this->dir.file("sub/x.ini");
  TypeParam ini(path, PROFILE_WRITE);
  ASSERT_TRUE(ini.write("S", "k", "v"));
  // The directory goes after the open and the write, so that the save is the one step that can
  // fail.
  std::filesystem::remove_all(this->dir.file("sub"));
  const Result closed = ini.close();
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.failed, "save " + path);
  // The holder is closed even though its save failed, so the writes cannot be saved by a second
  // close.
  EXPECT_FALSE(ini.open());
}

TYPED_TEST(ProfileScope, FileThatDoesNotOpenHasNothingToReadOrSave) {
  TypeParam ini(this->dir.file("missing.ini"), PROFILE_READ);
  EXPECT_FALSE(ini.open());
  std::string value = "untouched";
  EXPECT_FALSE(ini.read("S", "a", value));
  EXPECT_EQ(value, "untouched");
  // Nothing was opened, so there is no save that could fail.
  EXPECT_TRUE(ini.close().ok);
}

// A holder of its own serves two files at once, and the store's own functions on its profile.
TEST(ProfileFile, TwoAtOnceAndTheStoresFunctions) {
  tessera::testkit::TempDir dir;
  setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1);
  const std::string path = dir.write("both.ini", "[S]\r\na=1\r\n");
  // Declared outside the block so that it outlives the input; its write stays in memory until the
  // close below.
  ProfileFile output(path, PROFILE_WRITE);
  {
    ProfileFile input(path, PROFILE_READ);
    ASSERT_TRUE(output.open());
    ASSERT_TRUE(input.open());
    ASSERT_EQ(_write_profile(output.get(), "S", "a", "2", nullptr), 1);
    std::string value;
    EXPECT_TRUE(input.read("S", "a", value));
    EXPECT_EQ(value, "1") << "the input is the file as it was";
  }
  EXPECT_TRUE(output.close().ok);
  EXPECT_EQ(dir.read("both.ini"), "[S]\r\na=2\r\n");
}

}  // namespace
