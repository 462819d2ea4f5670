/*
 * Pins down how a file is read the way a Windows text-mode stream delivers it: CR LF becomes LF,
 * Ctrl-Z ends the data, and a lone CR or a NUL stays. Tables pair the bytes on disk with the
 * expected lines; the parameterized tests write the bytes to a temporary folder, read them back
 * and compare. Output variables start with old content, which has to be gone after a success and
 * after a failed open alike. Failures are compared word for word, as the operation, the path and
 * the system's error text.
 */
#include "support/text_mode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testkit/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

struct LinesCase {
  const char* name;
  std::string bytes;  // the file on disk
  Lines lines;        // what a Windows text-mode stream delivers, line by line
};

// The long rows are measured against a piece of 65536 bytes. With 65535 x's the CR is the last
// byte of the first piece and its LF the first of the second; with 65536 x's the LF opens the
// second piece. In "a\rb\r\r\nc\r" just the third CR pairs with an LF, so the two before it stay.
// Literals are split after \x1a because a following b or c would be read as part of the hex
// escape, and texts holding a NUL need an explicit length.
const LinesCase kLinesCases[] = {
    {"CrLfIsOneLineBreak", "a=1\r\nb=2\r\n", {"a=1\n", "b=2\n"}},
    {"LfAloneBreaksTheLineToo", "a\nb\n", {"a\n", "b\n"}},
    {"LastLineWithoutLineBreak", "a\r\nb", {"a\n", "b"}},
    {"LoneCrStays", "a\rb\r\r\nc\r", {"a\rb\r\n", "c\r"}},
    {"CtrlZEndsTheData",
     "a\r\n\x1a"
     "b\r\n",
     {"a\n"}},
    {"CtrlZBetweenCrAndLfLeavesTheCr", "a\r\x1a\n", {"a\r"}},
    {"EmptyFileHasNoLines", "", {}},
    {"BlankLinesCount", "\r\n\r\nx\r\n", {"\n", "\n", "x\n"}},
    {"NulStaysInItsLine", std::string("a\0b\r\nc", 6), {std::string("a\0b\n", 4), "c"}},
    {"LongLinesComeWhole", std::string(70000, 'x') + "\r\ny", {std::string(70000, 'x') + "\n", "y"}},
    // The file is read in pieces of 64 KiB: lines and line breaks that straddle them.
    {"CrLfAcrossPieces", std::string(65535, 'x') + "\r\ny", {std::string(65535, 'x') + "\n", "y"}},
    {"LfOpensAPiece", std::string(65536, 'x') + "\nz\r\n", {std::string(65536, 'x') + "\n", "z\n"}},
    {"LineOverThreePieces",
     "a\n" + std::string(140000, 'l') + "\r\n",
     {"a\n", std::string(140000, 'l') + "\n"}},
    {"CtrlZInALaterPiece",
     std::string(70000, 'x') + "\r\nb\x1a"
                               "c\r\n",
     {std::string(70000, 'x') + "\n", "b"}},
    {"LoneCrEndsTheFileAfterAPiece", std::string(65536, 'x') + "\r", {std::string(65536, 'x') + "\r"}},
};

class TextModeLines : public ::testing::TestWithParam<LinesCase> {
 protected:
  // The framework builds a new fixture object for each case, so no case sees the file of another.
  tessera::testkit::TempDir dir;
};

TEST_P(TextModeLines, AsAWindowsTextModeStreamDeliversThem) {
  const LinesCase& c = GetParam();
  // A reader that appended to the vector, or left it alone for an empty file, would keep this
  // entry.
  Lines lines = {"left over"};
  const Result result = read_text_mode_lines(dir.write("f.txt", c.bytes), lines);
  EXPECT_TRUE(result.ok) << result.failed;
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextModeLines, ::testing::ValuesIn(kLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextModeLines, LineThatReturnsFalseEndsTheReading) {
  tessera::testkit::TempDir dir;
  const std::string path = dir.write("f.txt", "a\r\nb\r\nc\r\n");
  Lines seen;
  // The visitor answers true after "a" (one line seen) and false after "b" (two seen), so "c" is
  // not delivered. Stopping early counts as not ok, which tells a caller that the file was not
  // read to its end.
  const Result result = for_each_text_mode_line(path, [&](std::string_view line) {
    seen.emplace_back(line);
    return seen.size() < 2;
  });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(seen, (Lines{"a\n", "b\n"}));
}

struct FirstLineCase {
  const char* name;
  std::string bytes;  // the file on disk
  std::string line;   // its first line as a Windows text-mode stream delivers it
};

// A blank first line comes back as "\n", while a file without any line gives an empty text; both
// are successes, so the text alone tells them apart. The \x1a that opens a file is a literal of
// its own, since the 4 after it would join the hex escape.
const FirstLineCase kFirstLineCases[] = {
    {"CrLfIsOneLineBreak", "4.30\r\nsecond\r\n", "4.30\n"},
    {"OnlyLineWithoutLineBreak", "4.30", "4.30"},
    {"LongLineComesWhole", std::string(70000, 'x') + "\r\ny", std::string(70000, 'x') + "\n"},
    {"BlankLineIsALine", "\r\n4.30\r\n", "\n"},
    {"CtrlZEndsTheData", "4.30\x1a\r\n", "4.30"},
    {"CtrlZFirstLeavesNone", std::string("\x1a") + "4.30\r\n", ""},
    {"EmptyFileHasNone", "", ""},
};

class TextModeFirstLine : public ::testing::TestWithParam<FirstLineCase> {
 protected:
  tessera::testkit::TempDir dir;
};

TEST_P(TextModeFirstLine, AsAWindowsTextModeStreamDeliversIt) {
  const FirstLineCase& c = GetParam();
  std::string line = "left over";
  const Result result = read_first_text_mode_line(dir.write("f.txt", c.bytes), line);
  EXPECT_TRUE(result.ok) << result.failed;
  EXPECT_EQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextModeFirstLine, ::testing::ValuesIn(kFirstLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextModeFirstLine, MissingFileIsAFailureNamingIt) {
  tessera::testkit::TempDir dir;
  const std::string path = dir.file("missing.txt");
  std::string line = "left over";
  const Result result = read_first_text_mode_line(path, line);
  // The error text names the failed step first, so a file that cannot be opened differs from one
  // that cannot be read.
  EXPECT_EQ(result.failed, "open " + path + ": " + std::strerror(ENOENT));
  EXPECT_TRUE(line.empty());
}

TEST(FileBytes, ComeAsOnDisk) {
  tessera::testkit::TempDir dir;
  // The second text has an explicit length of 9: eight bytes with a NUL among them, and the
  // closing NUL of the literal as the ninth. Nothing is translated here, so CR LF and Ctrl-Z must
  // come back untouched.
  for (const std::string& bytes :
       {std::string(), std::string("a\r\n\x1a\rb\0c", 9), std::string(200000, 'q') + "\r\n"}) {
    std::string read = "left over";
    const Result result = read_file_bytes(dir.write("f.bin", bytes), read);
    EXPECT_TRUE(result.ok) << result.failed;
    EXPECT_EQ(read, bytes);
  }
}

TEST(FileBytes, MissingFileOrFolderIsAFailure) {
  tessera::testkit::TempDir dir;
  std::string read = "left over";
  const std::string missing = dir.file("missing.bin");
  Result result = read_file_bytes(missing, read);
  EXPECT_EQ(result.failed, "open " + missing + ": " + std::strerror(ENOENT));
  EXPECT_TRUE(read.empty());
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  result = read_file_bytes(folder, read);
  // The folder gets past the open, so the failure names the read step instead.
  EXPECT_EQ(result.failed, "read " + folder + ": " + std::strerror(EISDIR));
}

TEST(TextModeLinesFailures, MissingFileIsAFailureNamingIt) {
  tessera::testkit::TempDir dir;
  const std::string path = dir.file("missing.txt");
  Lines lines = {"left over"};
  const Result result = read_text_mode_lines(path, lines);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failed, "open " + path + ": " + std::strerror(ENOENT));
  EXPECT_TRUE(lines.empty());
}

// A folder opens on Linux, but reading it fails.
TEST(TextModeLinesFailures, FileThatOpensButCannotBeReadIsAFailure) {
  tessera::testkit::TempDir dir;
  const std::string path = dir.file("folder");
  std::filesystem::create_directory(path);
  Lines lines;
  const Result result = read_text_mode_lines(path, lines);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failed, "read " + path + ": " + std::strerror(EISDIR));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
