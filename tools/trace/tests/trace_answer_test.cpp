/*
 * Runs classify_answer over a table of adapter answers, one test for each row. The kind is
 * compared in every row, number and text only for log messages, so what the other rows hold there
 * has no effect.
 */
#include "tools/trace/trace_answer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tesstrace {
namespace {

struct AnswerCase {
  const char* name;
  std::string_view answer;
  AnswerKind kind;
  int number;
  std::string_view text;
};

// Test names carry the case; the case itself prints as its name.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerClassification : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerClassification, ByBeginning) {
  const AnswerCase& c = GetParam();
  TraceAnswer a = classify_answer(c.answer);
  EXPECT_EQ(a.kind, c.kind);
  if (c.kind == AnswerKind::log_message) {
    EXPECT_EQ(a.number, c.number);
    EXPECT_EQ(a.text, c.text);
  }
}

// In a log message the number runs up to ">", and one character after that is skipped, whatever it
// is: "<LOG:7>|x" gives 7 and "x". Digits are read up to the first other character, so "4x" gives
// 4, and a number too large is held at 2147483647, the largest int. Without ">" the answer is no
// log message, even if a number can be read.
const AnswerCase kAnswerCases[] = {
    {"Empty", "", AnswerKind::empty, 0, ""},
    {"Log", "<LOG 12> hello\n", AnswerKind::log_message, 12, "hello\n"},
    {"LogSeparatorIsAnyCharacter", "<LOG:7>|x", AnswerKind::log_message, 7, "x"},
    {"LogWithoutText", "<LOG 3>", AnswerKind::log_message, 3, ""},
    {"LogWithOneByteAfterTheNumber", "<LOG 3> ", AnswerKind::log_message, 3, ""},
    {"LogNumberReadLikeAtoi", "<LOG 4x> t", AnswerKind::log_message, 4, "t"},
    {"LogNumberHeldWithinInt", "<LOG 99999999999999> t", AnswerKind::log_message, 2147483647, "t"},
    {"LogWithoutCloseHasNoNumber", "<LOG 12 text", AnswerKind::other, 0, ""},
    {"LogTooShort", "<LOG", AnswerKind::other, 0, ""},
    {"KeepAlive", "<TRKAA>", AnswerKind::keep_alive, 0, ""},
    {"TraceOk", "<OK_TRACE>", AnswerKind::trace_ok, 0, ""},
    {"Restart", "<TRB>", AnswerKind::restarted, 0, ""},
    {"Unsupported", "<UNSUPPORTED_COMMAND_ERROR>", AnswerKind::unsupported, 0, ""},
    {"Other", "<SOMETHING>", AnswerKind::other, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, AnswerClassification, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesstrace
