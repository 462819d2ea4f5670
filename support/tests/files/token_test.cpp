/*
 * Checks how CVToken counts, reads and writes the fields of a text record that a separator of one
 * or more characters divides. Tables of cases drive counting, reading and writing, and each case
 * builds its own CVToken; the plain tests cover output bounds, number types, formatting and
 * trimming. Fields are numbered from 1, and getters and setters are expected to return 1 on
 * success and 0 on refusal. Reading a field that the record does not have counts as a success with
 * empty text.
 */
#include "support/token.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct CountCase {
  const char* separator;
  const char* record;
  int fields;
};

class TokenCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(TokenCountTest, EmptyFieldsCount) {
  CVToken token(GetParam().separator);
  EXPECT_EQ(token.Count(GetParam().record), GetParam().fields);
}

// An empty field counts even at the end, so "a|" has 2, but an empty record has 0 fields, not one
// empty one. A two-character separator matches only as a whole: "x|y" under "||" is a single
// field.
INSTANTIATE_TEST_SUITE_P(Table, TokenCountTest,
                         ::testing::Values(CountCase{"|", "a||c", 3}, CountCase{"|", "a|", 2},
                                           CountCase{"|", "", 0}, CountCase{"||", "x||y", 2},
                                           CountCase{"||", "x|y", 1}, CountCase{".", "4.25", 2},
                                           CountCase{"|", nullptr, 0}));

struct GetCase {
  const char* separator;
  const char* record;
  int n;
  const char* text;  // GetString without trim
  int number;        // GetInt
};

class TokenGetTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(TokenGetTest, ReadsTextAndNumber) {
  const GetCase& c = GetParam();
  CVToken token(c.separator);
  // Filled beforehand, as is number below, so that a getter that returns 1 without writing its
  // result fails the case.
  char out[64] = "junk";
  ASSERT_EQ(token.GetString(out, sizeof out, c.record, c.n), 1);
  EXPECT_STREQ(out, c.text);
  int number = -99;
  ASSERT_EQ(token.GetInt(&number, c.record, c.n), 1);
  EXPECT_EQ(number, c.number);
}

// Field 5 of three and field 0 both read as "" and 0. In " 12x " the text keeps its blanks, while
// the number skips the leading one and stops at the x, giving 12.
INSTANTIATE_TEST_SUITE_P(Table, TokenGetTest,
                         ::testing::Values(GetCase{"|", "a||c", 2, "", 0}, GetCase{"|", "1|2|3", 5, "", 0},
                                           GetCase{"|", "1|2|3", 0, "", 0},
                                           GetCase{"|", "x| 12x |y", 2, " 12x ", 12},
                                           GetCase{"|", "0|-7", 2, "-7", -7},
                                           GetCase{"||", "x||y", 2, "y", 0}));

TEST(TokenTest, StringIsBoundedByTheOutputSize) {
  CVToken token("|");
  char out[4];
  ASSERT_EQ(token.GetString(out, sizeof out, "abcdef", 1), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(token.GetString(nullptr, 4, "x", 1), 0);
  EXPECT_EQ(token.GetString(out, sizeof out, nullptr, 1), 0);
  ASSERT_EQ(token.GetString(out, sizeof out, " ab ", 1, true), 1);
  EXPECT_STREQ(out, "ab");
}

TEST(TokenTest, TypedGetters) {
  CVToken token(",");
  short s = 0;
  unsigned short us = 0;
  unsigned long ul = 0;
  double d = 0;
  float f = 0;
  // A number too large for the type is narrowed, not refused: 65537 becomes 1 in an unsigned short
  // of 16 bits.
  EXPECT_EQ(token.GetShort(&s, "70000", 1), 1);
  EXPECT_EQ(s, static_cast<short>(70000));
  EXPECT_EQ(token.GetUShort(&us, "x,65537", 2), 1);
  EXPECT_EQ(us, 1);
  EXPECT_EQ(token.GetDouble(&d, "1, 2.5 ", 2), 1);
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_EQ(token.GetFloat(&f, "1.5", 1), 1);
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_EQ(token.GetInt(nullptr, "1", 1), 0);
  char record[64] = "";
  // 3000000000 lies above the largest 32-bit signed value, so the round trip fails if either
  // direction goes through an int.
  ASSERT_EQ(token.SetULong(3000000000ul, record, sizeof record, 1), 1);
  ASSERT_EQ(token.GetULong(&ul, record, 1), 1);
  EXPECT_EQ(ul, 3000000000ul);
}

struct SetCase {
  const char* record;
  int n;
  const char* expected;
};

class TokenSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(TokenSetTest, PadsWithEmptyFields) {
  CVToken token("|");
  char record[64];
  std::snprintf(record, sizeof record, "%s", GetParam().record);
  ASSERT_EQ(token.SetString("X", record, sizeof record, GetParam().n), 1);
  EXPECT_STREQ(record, GetParam().expected);
}

// A field beyond the end is reached by adding empty ones: setting field 6 of "a|b|c" gives
// "a|b|c|||X". Field 0 appends behind the last field.
INSTANTIATE_TEST_SUITE_P(Table, TokenSetTest,
                         ::testing::Values(SetCase{"a|b|c", 2, "a|X|c"}, SetCase{"a|b|c", 4, "a|b|c|X"},
                                           SetCase{"a|b|c", 6, "a|b|c|||X"}, SetCase{"", 1, "X"},
                                           SetCase{"", 3, "||X"}, SetCase{"a||c", 2, "a|X|c"},
                                           SetCase{"a|b", 0, "a|b|X"}));

TEST(TokenTest, SettersFormatAndRefuseWhatDoesNotFit) {
  CVToken token(".");
  char record[16] = "1.2";
  ASSERT_EQ(token.SetFloat(1.5f, record, sizeof record, 2), 1);
  EXPECT_STREQ(record, "1.1.500000");
  ASSERT_EQ(token.SetInt(-4, record, sizeof record, 1), 1);
  EXPECT_STREQ(record, "-4.1.500000");
  // The result "-4.1.123456.000000" needs 18 characters and a terminator, more than the 16 bytes
  // of record. A refused set must leave the record as it was.
  EXPECT_EQ(token.SetDouble(123456.0, record, sizeof record, 3), 0);
  EXPECT_STREQ(record, "-4.1.500000");
  EXPECT_EQ(token.SetChar('x', nullptr, 0, 1), 0);
}

TEST(TokenTest, TrimTextCutsBothEnds) {
  char text[] = "  ab \t\n";
  EXPECT_STREQ(CVToken::TrimText(text), "ab");
  // The end is cut in the buffer itself, but the leading blanks stay there, so callers have to use
  // the returned pointer.
  EXPECT_STREQ(text, "  ab");
}

}  // namespace
