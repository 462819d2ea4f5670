/*
 * Checks the trace text functions against fixed strings and one fixed time, so that no result
 * depends on the clock. A table of cases runs through both conversions side by side, since console
 * and log treat the same control bytes differently. Separate tests pin down the timestamp prefix
 * and the log header character by character.
 */
#include "tools/trace/trace_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tesstrace {
namespace {

// tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026. The single-digit day,
// hour, minute and second show whether the output is zero-padded.
std::tm sample_time() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;  // March
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  return t;
}

// The texts are std::string because a case may hold a NUL byte, which a plain C string would end
// at.
struct TextCase {
  const char* name;
  std::string ansi;
  std::string console;
  std::string log;
};

// Test names carry the case; the case itself prints as its name.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, ForConsoleAndLog) {
  const TextCase& c = GetParam();
  EXPECT_EQ(console_text(c.ansi), c.console);
  EXPECT_EQ(log_text(c.ansi), c.log);
}

// A \x escape takes in as many hex digits as follow, so a literal is split where the next letter
// could be read as one, as in "\xdf" "e". The case with a NUL gives its length, 5, explicitly.
const TextCase kTextCases[] = {
    {"PlainText", "boot ok\n", "boot ok\n", "boot ok\n"},
    {"TabAndLineEndsReachTheConsole", "a\tb\r\nc", "a\tb\r\nc", "a\tb\nc"},
    {"EscapeSequenceKeptOnlyInTheLog", "x\x1b[2Jy", "x[2Jy", "x\x1b[2Jy"},
    {"OtherControlsDropped",
     std::string("\x07\x08\x00\x7f"
                 "z",
                 5),
     "z",
     std::string("\x07\x08\x00\x7f"
                 "z",
                 5)},
    {"Latin1Letters",
     "Gr\xfc\xdf"
     "e \xe9",
     "Gr\xc3\xbc\xc3\x9f"
     "e \xc3\xa9",
     "Gr\xc3\xbc\xc3\x9f"
     "e \xc3\xa9"},
    {"Windows1252Specials", "\x80 \x93q\x94", "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d",
     "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d"},
    // 0x9B would be the 8-bit control sequence introducer; Windows-1252 makes it a printable
    // angle quote, while its undefined bytes are C1 controls that must not reach the terminal.
    {"C1ControlsDropped",
     "a\x9b"
     "b\x81\x8d"
     "c",
     "a\xe2\x80\xba"
     "bc",
     "a\xe2\x80\xba"
     "b\xc2\x81\xc2\x8d"
     "c"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextConversion, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line feed at the very end also gets its prefix, ready for the message that continues the line.
TEST(Timestamps, EveryLineFeedGetsTheDateAndTime) {
  EXPECT_EQ(insert_timestamps("first\nsecond\n", sample_time()),
            "first\n03/07/26,09:05:03: second\n03/07/26,09:05:03: ");
  EXPECT_EQ(insert_timestamps("no line feed", sample_time()), "no line feed");
  // Each prefix is 20 characters long.
  EXPECT_EQ(insert_timestamps("\n", sample_time()).size(), 20u);
}

// The dashes are built here and not taken from dash_line(), so a changed width fails the test.
TEST(LogHeader, HasTheFixedLayout) {
  const std::string dashes(79, '-');
  EXPECT_EQ(log_header("tesstrace", sample_time(), "127.0.0.1", "trace.log"),
            dashes + "\nTESSTRACE log output\n" + dashes +
                "\nDate, starting time  : March 07, 2026 - 09:05:03\n"
                "Target system IP     : 127.0.0.1\n"
                "Name of this logfile : trace.log\n" +
                dashes + "\n");
  EXPECT_EQ(clock_time(sample_time()), "09:05:03");
}

}  // namespace
}  // namespace tesstrace
