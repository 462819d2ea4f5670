/*
 * Checks the conversion of a file from one character set to another in place. The result is 1 when
 * the file was converted; otherwise it is 0 and the file keeps its old bytes. The tests write a
 * file into a temporary folder, convert it, and compare its content, its permissions and the
 * number of folder entries, which shows whether a helper file stayed behind.
 */
#include "support/charset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/testkit/temp_dir.h"

namespace {

class CharsetTest : public ::testing::Test {
 protected:
  // Entries of the test folder besides the one file under test.
  std::size_t EntryCount() const {
    // The count includes the file under test, so 1 means that nothing else lies there.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  }

  tessera::testkit::TempDir dir;
};

struct ConversionCase {
  const char* name;
  std::string input;
  const char* from;
  const char* to;
  int result;
  std::string output;  // the file afterwards
};

// CharsetTest brings the folder and EntryCount, the second base brings the table row.
class CharsetConversionTest : public CharsetTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(CharsetConversionTest, ConvertsOrLeavesTheFileAsItWas) {
  const ConversionCase& c = GetParam();
  dir.write("voltkeep.cfg", c.input);
  EXPECT_EQ(convert_file_charset(dir.file("voltkeep.cfg").c_str(), c.from, c.to), c.result);
  EXPECT_EQ(dir.read("voltkeep.cfg"), c.output);
  EXPECT_EQ(EntryCount(), 1u) << "a temporary file was left behind";
}

// After 4095 a's a two-byte UTF-8 character has its first byte at the end of the first 4096 bytes
// and its second byte beyond them. The other text doubles when converted, since E4 becomes C3 A4:
// 4096 bytes grow to 8192.
const std::string kA4095(4095, 'a');
const std::string kHigh4096(4096, '\xE4');

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Rows with result 0 expect their input back unchanged, even when 4096 good bytes come before the
// invalid one. An empty file also gives 0, as there is nothing to convert.
INSTANTIATE_TEST_SUITE_P(
    Table, CharsetConversionTest,
    ::testing::Values(ConversionCase{"sequence_across_chunk_border", kA4095 + "\xC3\xA4" + "b", "UTF-8",
                                     "ISO-8859-1", 1, kA4095 + "\xE4" + "b"},
                      ConversionCase{"doubles_across_output_buffers", kHigh4096 + "z", "ISO-8859-1", "UTF-8",
                                     1, Repeat("\xC3\xA4", 4096) + "z"},
                      ConversionCase{"cut_sequence_at_end", "ab\xC3", "UTF-8", "ISO-8859-1", 0, "ab\xC3"},
                      ConversionCase{"invalid_sequence_after_border", kA4095 + "x\xFF" + "y", "UTF-8",
                                     "ISO-8859-1", 0, kA4095 + "x\xFF" + "y"},
                      ConversionCase{"unmappable_character", "\xE2\x82\xAC", "UTF-8", "ISO-8859-1", 0,
                                     "\xE2\x82\xAC"},
                      ConversionCase{"empty_file", "", "UTF-8", "ISO-8859-1", 0, ""},
                      ConversionCase{"unknown_charset", "abc", "UTF-8", "NO-SUCH-CHARSET", 0, "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CharsetTest, KeepsTheFilesPermissions) {
  dir.write("cellora.ini", "x=\xE4\n");
  ASSERT_EQ(::chmod(dir.file("cellora.ini").c_str(), 0640), 0);
  ASSERT_EQ(convert_file_charset(dir.file("cellora.ini").c_str(), "ISO-8859-1", "UTF-8"), 1);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("cellora.ini").c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission bits. The converted file
  // must not fall back to the default mode of a new file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.read("cellora.ini"), "x=\xC3\xA4\n");
}

TEST_F(CharsetTest, MissingFileOrArgumentGivesZero) {
  EXPECT_EQ(convert_file_charset(dir.file("none").c_str(), "UTF-8", "ISO-8859-1"), 0);
  EXPECT_EQ(convert_file_charset(nullptr, "UTF-8", "ISO-8859-1"), 0);
  EXPECT_EQ(EntryCount(), 0u);
}

}  // namespace
