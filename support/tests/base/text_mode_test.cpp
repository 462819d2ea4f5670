#include "support/text_mode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

struct LinesCase {
  const char* name;
  std::string bytes;  // the file on disk
  Lines lines;        // what a Windows text-mode stream delivers, line by line
};

const LinesCase kLinesCases[] = {
    {"CrLfIsOneLineBreak", "a=1\r\nb=2\r\n", {"a=1\n", "b=2\n"}},
    {"LfAloneBreaksTheLineToo", "a\nb\n", {"a\n", "b\n"}},
    {"LastLineWithoutLineBreak", "a\r\nb", {"a\n", "b"}},
    {"LoneCrStays", "a\rb\r\r\nc\r", {"a\rb\r\n", "c\r"}},
    {"CtrlZEndsTheData", "a\r\n\x1a"
                         "b\r\n",
     {"a\n"}},
    {"CtrlZBetweenCrAndLfLeavesTheCr", "a\r\x1a\n", {"a\r"}},
    {"EmptyFileHasNoLines", "", {}},
    {"BlankLinesCount", "\r\n\r\nx\r\n", {"\n", "\n", "x\n"}},
    {"NulStaysInItsLine", std::string("a\0b\r\nc", 6), {std::string("a\0b\n", 4), "c"}},
    {"LongLinesComeWhole", std::string(70000, 'x') + "\r\ny", {std::string(70000, 'x') + "\n", "y"}},
};

class TextModeLines : public ::testing::TestWithParam<LinesCase> {
 protected:
  tessera::testkit::TempDir dir;
};

TEST_P(TextModeLines, AsAWindowsTextModeStreamDeliversThem) {
  const LinesCase& c = GetParam();
  Lines lines = {"left over"};
  const Result result = read_text_mode_lines(dir.write("f.txt", c.bytes), lines);
  EXPECT_TRUE(result.ok) << result.failed;
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextModeLines, ::testing::ValuesIn(kLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
