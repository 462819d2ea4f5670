/*
 * Pins down the bounded text functions: fields, tokens and words, padded and trimmed copies,
 * comparison, alignment, picture templates, numbers and dates. The cases share one pattern: a
 * function gets an output buffer and its size, and the text it leaves is compared. Apart from the
 * padding copies, a size counts the terminator, so a size of 4 leaves room for three characters.
 */
#include "support/text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// A field is what stands between two separators, even when empty, while a token is a field that is
// not empty.
struct SepCase {
  const char* text;
  const char* sep;
  int fields;
  int tokens;
};

class SeparatorCounts : public ::testing::TestWithParam<SepCase> {};

TEST_P(SeparatorCounts, CountFieldsAndTokens) {
  const SepCase& c = GetParam();
  EXPECT_EQ(count_fields(c.text, c.sep), c.fields);
  EXPECT_EQ(count_tokens(c.text, c.sep), c.tokens);
}

// ",,a,,b,," has six separators and so seven fields, but two tokens. "a;;;b" is split at the first
// ";;", which leaves "a" and ";b". An empty separator splits nothing, and an empty text has no
// field at all.
INSTANTIATE_TEST_SUITE_P(Cases, SeparatorCounts,
                         ::testing::Values(SepCase{"a,,b", ",", 3, 2}, SepCase{"a,", ",", 2, 1},
                                           SepCase{"", ",", 0, 0}, SepCase{",,a,,b,,", ",", 7, 2},
                                           SepCase{",,,", ",", 4, 0}, SepCase{"a;;;b", ";;", 2, 2},
                                           SepCase{"abc", "", 1, 1}));

// n counts from 1; 0 or a number past the end gives an empty text. For "a,,b" the second field is
// empty but the second token is "b", and the third field is "b" while there is no third token.
struct GetCase {
  const char* text;
  const char* sep;
  int n;
  int size;
  const char* field;
  const char* token;
};

class SeparatorGetters : public ::testing::TestWithParam<GetCase> {};

TEST_P(SeparatorGetters, GetFieldAndToken) {
  const GetCase& c = GetParam();
  char out[64] = "junk";
  EXPECT_STREQ(get_field(out, c.size, c.text, c.sep, c.n), c.field);
  EXPECT_STREQ(get_token(out, c.size, c.text, c.sep, c.n), c.token);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorGetters,
    ::testing::Values(GetCase{"a,,b", ",", 2, 64, "", "b"}, GetCase{"a,,b", ",", 3, 64, "b", ""},
                      GetCase{",,a,,b,,", ",", 2, 64, "", "b"}, GetCase{",,,", ",", 1, 64, "", ""},
                      GetCase{"abcdef,x", ",", 1, 4, "abc", "abc"}, GetCase{"a,b", ",", 0, 64, "", ""},
                      GetCase{"a;;;b", ";;", 2, 64, ";b", ";b"}, GetCase{"a,b", "", 2, 64, "a,b", "a,b"}));

TEST(Words, CountAndGet) {
  char out[16];
  EXPECT_EQ(count_words("  one\ttwo \r\nthree "), 3);
  EXPECT_STREQ(get_word(out, sizeof out, "  one\ttwo three", 2), "two");
  // Size 3 leaves room for two characters and the terminator, so "three" is cut to "th".
  EXPECT_STREQ(get_word(out, 3, "  one\ttwo three", 3), "th");
  EXPECT_STREQ(get_word(out, sizeof out, "one", 2), "");
  // Here whatever is not a letter separates: the digit and the two dashes leave ab, cd and e.
  EXPECT_EQ(count_letter_words("ab1cd--e"), 3);
  EXPECT_STREQ(get_letter_word(out, sizeof out, "ab1cd--e", 2), "cd");
  EXPECT_STREQ(copy_letters(out, sizeof out, "ab1cd"), "ab");
}

TEST(Copies, BoundedPaddedTrimmed) {
  char out[16];
  EXPECT_STREQ(copy_bounded(out, "abcdef", 4), "abc");
  EXPECT_STREQ(copy_until_space(out, "ab cd", sizeof out), "ab");
  char pad[8] = "zzzzzzz";
  // -1 reports that "abcdef" did not fit into four bytes. The blank-padding copy writes exactly
  // those four and no terminator, so the z behind them stays.
  EXPECT_EQ(copy_pad_blanks(pad, "abcdef", 4), -1);
  EXPECT_EQ(std::string(pad, 5), "abcdz");
  EXPECT_EQ(copy_pad_blanks(pad, "ab", 4), 0);
  EXPECT_EQ(std::string(pad, 5), "ab  z");
  EXPECT_EQ(copy_pad_nul(pad, "ab", 4), 0);
  // The NUL-padding copy also writes a terminator behind its four bytes: the fifth byte is now
  // NUL, and the sixth is still z.
  EXPECT_EQ(std::string(pad, 6), std::string("ab\0\0\0z", 6));
  EXPECT_STREQ(copy_trimmed(out, sizeof out, "  a\tb  "), "a\tb");
  char text[] = "abc \t\r\n";
  EXPECT_STREQ(cut_trailing_blanks(text), "abc");
  EXPECT_STREQ(copy_upper(out, sizeof out, "aBc1"), "ABC1");
}

// A size below 1 leaves the buffer as it was: nothing there is terminated.
TEST(Copies, UpperCopyBoundedBySize) {
  const std::pair<int, std::string> cases[] = {
      {-1, "xyz"}, {0, "xyz"}, {1, std::string("\0yz", 3)}, {3, std::string("AB\0", 3)}};
  for (const auto& [size, expected] : cases) {
    // The buffer ends right after the three bytes and may hold no terminator, so it is compared by
    // length and not as a C string.
    auto out = std::make_unique<char[]>(3);
    std::memcpy(out.get(), "xyz", 3);
    EXPECT_EQ(copy_upper(out.get(), size, "aBc1"), out.get());
    EXPECT_EQ(std::string(out.get(), 3), expected) << size;
  }
}

TEST(Compare, SignedDifferenceAndWithin) {
  EXPECT_EQ(text_compare("abc", "abd"), -1);
  // The result is the difference of the first unequal characters. Here the shorter text has
  // reached its terminator, and 0 - 'c' remains.
  EXPECT_EQ(text_compare("ab", "abc"), -'c');
  EXPECT_EQ(text_compare("same", "same"), 0);
  // Characters compare as signed, so 0x80 counts as -128 and sorts before the terminator.
  EXPECT_LT(text_compare("a\x80", "a"), 0);
  EXPECT_EQ(text_icmp("ABC", "abc"), 0);
  // The match must lie wholly within the limit: "abc" ends at the fifth character, so 5 finds it
  // and 4 does not.
  EXPECT_EQ(contains_within("xxabc", "abc", 5), 1);
  EXPECT_EQ(contains_within("xxabc", "abc", 4), 0);
}

struct AlignCase {
  int mode;
  int width;
  const char* text;
  const char* expected;
};

class Align : public ::testing::TestWithParam<AlignCase> {};

TEST_P(Align, Modes) {
  char buffer[32];
  copy_bounded(buffer, GetParam().text, sizeof buffer);
  EXPECT_STREQ(align_text(buffer, GetParam().width, '*', GetParam().mode), GetParam().expected);
}

// Centring "abc" in 6 leaves three fill characters, of which one goes left and two go right. When
// the text is wider than the width, left and right alignment keep it whole, while centring cuts
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Align,
    ::testing::Values(AlignCase{ALIGN_RIGHT, 6, "abc", "***abc"}, AlignCase{ALIGN_CENTRE, 6, "abc", "*abc**"},
                      AlignCase{ALIGN_LEFT, 6, "abc", "abc***"}, AlignCase{ALIGN_LEFT, 2, "abc", "abc"},
                      AlignCase{ALIGN_RIGHT, 2, "abc", "abc"}, AlignCase{ALIGN_CENTRE, 2, "abc", "ab"}));

TEST(Template, PicturesFillPositions) {
  char out[16];
  // The last picture names the characters of the input, the one before it lays out the result: h
  // stands for 0 and 9, m for 3 and 0, and the colon is copied. In the next call x falls under y,
  // which the layout does not use, so it is dropped.
  EXPECT_STREQ(fill_template(out, sizeof out, "0930", "hh:mm", "hhmm"), "09:30");
  EXPECT_STREQ(fill_template(out, sizeof out, "x0930", "hh:mm", "yhhmm"), "09:30");
}

TEST(Numbers, RadixAndSign) {
  char out[72];
  EXPECT_STREQ(ulong_to_text(255, out, sizeof out, 16), "ff");
  // In base 16 a negative int appears as its 32-bit two's complement, 2^32 - 10 = fffffff6; the
  // minus sign is seen with base 10.
  EXPECT_STREQ(int_to_text(-10, out, sizeof out, 16), "fffffff6");
  EXPECT_STREQ(int_to_text(-10, out, sizeof out, 10), "-10");
  EXPECT_STREQ(long_to_text(-7, out, sizeof out, 10), "-7");
  EXPECT_STREQ(int_to_text(12345, out, 4, 10), "123");
  number_to_text(5, out, sizeof out, 2, 0);
  EXPECT_STREQ(out, "101");
}

TEST(DateTime, FormatsWithFlags) {
  // The value is built with timegm, so the zone must be UTC for a local-time conversion to give
  // back the same hour.
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm when {};
  when.tm_year = 109;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  const time_t value = timegm(&when);
  char date[16];
  char time_text[16];
  date_time_text(value, date, sizeof date, time_text, sizeof time_text, 0);
  EXPECT_STREQ(date, "05.03.2009");
  EXPECT_STREQ(time_text, "07:08");
  // Flag 3 shortens the year and adds the seconds; the test below shows that flag 1 shortens the
  // year.
  date_time_text(value, date, sizeof date, time_text, sizeof time_text, 3);
  EXPECT_STREQ(date, "05.03.09");
  EXPECT_STREQ(time_text, "07:08:09");
}

TEST(DateTime, ShortYearIsTheLastTwoDigits) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::pair<int, const char*> cases[] = {{2009, "31.12.09"},  {1999, "31.12.99"}, {2100, "31.12.00"},
                                               {571, "31.12.71"},   {5, "31.12.05"},    {0, "31.12.00"},
                                               {10000, "31.12.00"}, {12345, "31.12.45"}};
  for (const auto& [year, expected] : cases) {
    struct tm when {};
    // tm_year counts from 1900 and goes negative for early years: 571 becomes -1329, and its short
    // form is still 71.
    when.tm_year = year - 1900;
    when.tm_mon = 11;
    when.tm_mday = 31;
    char date[16];
    date_time_text(timegm(&when), date, sizeof date, nullptr, 0, 1);
    EXPECT_STREQ(date, expected) << year;
  }
}

TEST(Blank, Characters) {
  // Blank is not what isspace means: NUL and Ctrl-Z (26) count, vertical tab (11) and form feed
  // (12) do not.
  for (int c : {0, 9, 10, 13, 26, 32}) EXPECT_TRUE(is_blank(c)) << c;
  for (int c : {int{'a'}, 11, 12, 255}) EXPECT_FALSE(is_blank(c)) << c;
}

}  // namespace
