/*
 * Runs the path and text helpers through tables of small cases, with an input and the exact result
 * wanted in each row. Two tables hold callables, so functions with different parameters share one
 * test body; relative paths, URLs and path equality have row types of their own because they are
 * checked through output arguments or operators. Several output arguments are filled with marker
 * values before the call, which tells an argument left alone from one set to empty.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>

namespace {

// One row for a function that returns text. The call is wrapped so that it runs inside the test
// and not while the table is built, and a failure is reported under the row's name.
struct TextCase {
  const char* name;
  std::function<std::string()> call;
  std::string expected;
};

class TextFunctionTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFunctionTest, GivesTheExpectedText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// A parent keeps its trailing separator, and one on the input is not taken as an empty last name,
// so /a/b/ and /a/b both give /a/. In radix 2 and 16 a negative value is written as its bit
// pattern: -10 becomes 2^32 - 10, fffffff6, and a short is widened to int first, which turns -1
// into eight f digits. Tokens count from 1. With the last argument false a||c has three fields,
// the second empty; with true the run of separators counts once, so c is second.
const TextCase kTextCases[] = {
    {"parent_of_root", [] { return parent_dir("/"); }, "/"},
    {"parent_of_bare_name", [] { return parent_dir("name"); }, ""},
    {"parent_with_trailing", [] { return parent_dir("/a/b/"); }, "/a/"},
    {"parent_without_trailing", [] { return parent_dir("/a/b"); }, "/a/"},
    {"parent_of_top_entry", [] { return parent_dir("/name"); }, "/"},
    {"parent_of_drive_path", [] { return parent_dir("D:/a/b"); }, "D:/a/"},
    {"file_name_of_dir", [] { return file_name_of("/a/"); }, ""},
    {"file_name_of_bare", [] { return file_name_of("name"); }, "name"},
    {"file_name_of_path", [] { return file_name_of("/a/b.txt"); }, "b.txt"},
    {"join_empty_first", [] { return join_path("", "x"); }, "x"},
    {"join_empty_second", [] { return join_path("x", ""); }, "x"},
    {"join_doubled_separators", [] { return join_path("/a//", "//b"); }, "/a/b"},
    {"join_root", [] { return join_path("/", "tmp"); }, "/tmp"},
    {"join_three", [] { return join_path3("/a", "b/", "c"); }, "/a/b/c"},
    {"root_unc_server_only", [] { return path_root("//server"); }, "//server"},
    {"root_unc_share", [] { return path_root("//server/share/dir/f"); }, "//server/share"},
    {"root_drive_without_separator", [] { return path_root("D:dir/x"); }, "D:dir"},
    {"root_drive", [] { return path_root("D:/dir/x"); }, "D:"},
    {"root_relative", [] { return path_root("dir/x"); }, ""},
    {"root_absolute", [] { return path_root("/dir/x"); }, ""},
    {"top_directory_drive", [] { return top_directory("D:/dir/sub/f"); }, "dir/"},
    {"top_directory_absolute", [] { return top_directory("/dir/sub/f"); }, "/dir/"},
    {"top_directory_single_name", [] { return top_directory("name"); }, "name"},
    {"base_name_three_dots", [] { return base_name("a.b.c"); }, "b"},
    {"base_name_plain", [] { return base_name("/x/file.txt"); }, "file"},
    {"base_name_without_dot", [] { return base_name("file"); }, "file"},
    {"extension_of_many", [] { return file_extension("x/a.b.c"); }, "c"},
    {"extension_none", [] { return file_extension("x/abc"); }, ""},
    {"strip_separators", [] { return strip_separators("//a/b//"); }, "a/b"},
    {"set_leading_separators", [] { return set_leading_separators("///a", 1); }, "/a"},
    {"set_trailing_separators", [] { return set_trailing_separators("a", 2); }, "a//"},
    {"strip_char", [] { return strip_char("xxaxbxx", 'x'); }, "axb"},
    {"set_trailing_char", [] { return set_trailing_char("a--", '-', 1); }, "a-"},
    {"to_upper", [] { return to_upper("aBc1"); }, "ABC1"},
    {"to_lower", [] { return to_lower("aBc1"); }, "abc1"},
    {"trim", [] { return trim(" \t a b \r\n"); }, "a b"},
    {"trim_left", [] { return trim_left("  a "); }, "a "},
    {"trim_right", [] { return trim_right("  a "); }, "  a"},
    {"int_radix_10_negative", [] { return int_to_string(-10, 10); }, "-10"},
    {"int_radix_16_negative_bit_pattern", [] { return int_to_string(-10, 16); }, "fffffff6"},
    {"int_radix_2_min", [] { return int_to_string(INT_MIN, 2); }, "1" + std::string(31, '0')},
    {"long_radix_2_min", [] { return long_to_string(LONG_MIN, 2); },
     "1" + std::string(sizeof(long) * 8 - 1, '0')},
    {"long_radix_10_min", [] { return long_to_string(LONG_MIN, 10); }, std::to_string(LONG_MIN)},
    {"ulong_radix_3_max", [] { return ulong_to_string(ULONG_MAX, 3); },
     ULONG_MAX == 0xFFFFFFFFFFFFFFFFul ? "11112220022122120101211020120210210211220" : ""},
    {"uint_radix_36", [] { return uint_to_string(35, 36); }, "z"},
    {"short_negative_hex_widened", [] { return short_to_string(-1, 16); }, "ffffffff"},
    {"ushort_zero", [] { return ushort_to_string(0, 10); }, "0"},
    {"radix_out_of_range", [] { return int_to_string(5, 1); }, ""},
    {"group_seven_digits", [] { return group_digits("1234567", ','); }, "1,234,567"},
    {"group_negative_six", [] { return group_digits("-123456", ','); }, "-123,456"},
    {"group_negative_four", [] { return group_digits("-1234", ','); }, "-1,234"},
    {"group_negative_three", [] { return group_digits("-123", ','); }, "-123"},
    {"group_short", [] { return group_digits("123", ','); }, "123"},
    {"token_field_empty", [] { return string_token("a||c", "|", 2, false); }, ""},
    {"token_field_third", [] { return string_token("a||c", "|", 3, false); }, "c"},
    {"token_runs_as_one", [] { return string_token("a||c", "|", 2, true); }, "c"},
    {"token_beyond_last", [] { return string_token("a|b", "|", 3, false); }, ""},
    {"token_zero", [] { return string_token("a|b", "|", 0, false); }, ""},
    {"token_empty_separator", [] { return string_token("a|b", "", 2, false); }, "a|b"},
    {"token_separator_is_sequence", [] { return string_token("x|y||z", "||", 2, false); }, "z"},
    {"token_long_text", [] { return string_token(std::string(5000, 'a') + "|b", "|", 1, false); },
     std::string(5000, 'a')},
    {"between", [] { return text_between("<a>x</a>", "<a>", "</a>"); }, "x"},
    {"between_no_close", [] { return text_between("<a>x", "<a>", "</a>"); }, ""},
    {"between_no_open", [] { return text_between("x</a>", "<a>", "</a>"); }, ""},
    {"replace_overlapping", [] { return replace_all_string("aaa", "aa", "b"); }, "ba"},
    {"replace_empty_pattern", [] { return replace_all_string("abc", "", "x"); }, "abc"},
    {"replace_not_rescanned", [] { return replace_all_string("ab", "a", "aa"); }, "aab"},
    {"enclose_strip_inner", [] { return enclose("\"x\"", '"', false); }, "\"x\""},
    {"enclose_keep_inner", [] { return enclose("\"x\"", '"', true); }, "\"\"x\"\""},
    {"quoted_next_first",
     [] {
       // Receives how many characters were used. In "a,b",c the field with its two quotes takes 5,
       // so the count ends before the comma that follows.
       std::size_t consumed = 0;
       std::string field = next_quoted_field("\"a,b\",c", ',', '"', &consumed);
       return field + "@" + std::to_string(consumed);
     },
     "a,b@5"},
    {"quoted_doubled_quote",
     [] {
       std::size_t consumed = 0;
       // A quote doubled inside a quoted field stands for one quote and does not end the field, so
       // the four characters between the outer quotes come back as three.
       return next_quoted_field("\"x\"\"y\"", ',', '"', &consumed);
     },
     "x\"y"},
    {"quoted_next_without_output", [] { return next_quoted_field("a,b", ',', '"', nullptr); }, ""},
    {"quoted_field_beyond", [] { return quoted_field("a,b", ',', 3, '"'); }, ""},
    {"quoted_field_second", [] { return quoted_field("a,b", ',', 2, '"'); }, "b"},
    {"quoted_field_spaces", [] { return quoted_field("a , \"b,c\" , d", ',', 2, '"'); }, "b,c"},
    {"quoted_field_junk_after_quote", [] { return quoted_field("\"a\"x,b", ',', 2, '"'); }, "b"},
};

// Uses the row's name as the test name. GoogleTest accepts only letters, digits and underscores
// there and wants each name once per table, so a new row needs a fresh name in that form.
INSTANTIATE_TEST_SUITE_P(Table, TextFunctionTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlagCase {
  const char* name;
  std::function<bool()> call;
  bool expected;
};

class FlagFunctionTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagFunctionTest, GivesTheExpectedFlag) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// An octet may have a leading zero but not exceed 255, the upper range limit is inclusive, and *.*
// wants a real dot, so README does not match it. A question mark stands for exactly one character,
// so ab? does not match ab. In abcbcd against a*bcd the attempt right after the a breaks at the
// second b, so the star has to grow to cover bc before the rest fits. The last flag of
// wildcard_match makes letter case count.
const FlagCase kFlagCases[] = {
    {"equals_nocase_length", [] { return equals_nocase("ab", "ABC"); }, false},
    {"equals_nocase_same", [] { return equals_nocase("aBc", "ABC"); }, true},
    {"starts_equal_two", [] { return starts_equal_nocase("ab", "ABC", 2); }, true},
    {"starts_equal_three", [] { return starts_equal_nocase("ab", "ABC", 3); }, false},
    {"starts_equal_zero", [] { return starts_equal_nocase("", "", 0); }, true},
    {"ip_octet_too_big", [] { return is_ip_address("192.168.1.256"); }, false},
    {"ip_empty_part", [] { return is_ip_address("1..2.3"); }, false},
    {"ip_leading_zero", [] { return is_ip_address("010.1.1.1"); }, true},
    {"ip_five_parts", [] { return is_ip_address("1.2.3.4.5"); }, false},
    {"ip_sign", [] { return is_ip_address("1.2.3.-4"); }, false},
    {"digits_empty", [] { return is_digits(""); }, false},
    {"digits_sign", [] { return is_digits("-1"); }, false},
    {"int_in_range", [] { return is_int_in_range("254", 1, 254); }, true},
    {"int_out_of_range", [] { return is_int_in_range("255", 1, 254); }, false},
    {"uint_in_range", [] { return is_uint_in_range("4000", 1, 65535); }, true},
    {"wild_star", [] { return wildcard_match("abc", "a*", false); }, true},
    {"wild_question_nocase", [] { return wildcard_match("ABC", "a?c", false); }, true},
    {"wild_question_not_end", [] { return wildcard_match("ab", "ab?", false); }, false},
    {"wild_case_sensitive", [] { return wildcard_match("ABC", "a?c", true); }, false},
    {"wild_star_dot_star_needs_dot", [] { return wildcard_match("README", "*.*", false); }, false},
    {"wild_star_dot_star", [] { return wildcard_match("a.txt", "*.*", false); }, true},
    {"wild_inner_star_backtracks", [] { return wildcard_match("abcbcd", "a*bcd", false); }, true},
    {"wild_star_empty_text", [] { return wildcard_match("", "*", false); }, true},
    {"ident_start_underscore", [] { return is_ident_start('_'); }, true},
    {"ident_start_digit", [] { return is_ident_start('1'); }, false},
    {"ident_char_digit", [] { return is_ident_char('1'); }, true},
    {"unc", [] { return is_unc_path("//srv/share"); }, true},
    {"drive", [] { return has_drive_letter("D:/x"); }, true},
    {"no_drive", [] { return has_drive_letter("/x:y"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Table, FlagFunctionTest, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tells whether path lies below base and what remains. Letter case is ignored in the comparison
// but kept in the remainder, so /Foo/Bar below /foo gives Bar.
struct RelativeCase {
  const char* path;
  const char* base;
  bool below;
  const char* rel;  // "(kept)" when rel must keep its earlier value
};

class RelativePathTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePathTest, ComparesWholeComponents) {
  const RelativeCase& c = GetParam();
  // The marker survives only if relative_path leaves its output alone, which is what a false
  // result requires.
  std::string rel = "(kept)";
  EXPECT_EQ(relative_path(c.path, c.base, rel), c.below) << c.path << " below " << c.base;
  EXPECT_EQ(rel, c.rel);
}

// A common prefix is not enough: /foobar starts with /foo, yet the match ends inside a name. A
// path equal to its base counts as below it, with an empty remainder. The base / takes absolute
// paths only, so x/y is refused.
INSTANTIATE_TEST_SUITE_P(Table, RelativePathTest,
                         ::testing::Values(RelativeCase{"/Foo/Bar", "/foo", true, "Bar"},
                                           RelativeCase{"/foo/bar", "/foo/", true, "bar"},
                                           RelativeCase{"/tmp/flash2/x", "/tmp/flash", false, "(kept)"},
                                           RelativeCase{"/foobar", "/foo", false, "(kept)"},
                                           RelativeCase{"/foo", "/foo", true, ""},
                                           RelativeCase{"/x/y", "/", true, "x/y"},
                                           RelativeCase{"x/y", "/", false, "(kept)"},
                                           RelativeCase{"/a", "/x", false, "(kept)"},
                                           RelativeCase{"D:/Foo/Bar", "d:/foo", true, "Bar"}));

TEST(SplitPathPartsTest, DrivePathAndAbsolutePath) {
  std::string root, dir, name;
  split_path_parts("D:/d/s/f.txt", &root, &dir, &name);
  EXPECT_EQ(root, "D:");
  EXPECT_EQ(dir, "/d/s/");
  EXPECT_EQ(name, "f.txt");
  // A null output means that this part is not wanted. Before this call root still holds D: from
  // the first one, so the empty result shows that it is overwritten.
  split_path_parts("/d/f.txt", &root, &dir, nullptr);
  EXPECT_EQ(root, "");
  EXPECT_EQ(dir, "/d/");
}

TEST(SplitAtTest, FoundAndNotFound) {
  std::string first, rest = "(kept)";
  // Splits at the first separator only: key=value=x leaves the second = inside the rest.
  EXPECT_TRUE(split_at(first, rest, "key=value=x", "="));
  EXPECT_EQ(first, "key");
  EXPECT_EQ(rest, "value=x");
  // Set back to the marker, because without a separator the whole text goes to first and rest must
  // stay as it was.
  rest = "(kept)";
  EXPECT_FALSE(split_at(first, rest, "novalue", "="));
  EXPECT_EQ(first, "novalue");
  EXPECT_EQ(rest, "(kept)");
}

TEST(QuotedFieldsTest, CountsSeparatorsOutsideQuotes) {
  // Empty text has no fields at all, not one empty field.
  EXPECT_EQ(count_quoted_fields("", ',', '"'), 0);
  // Of the three commas one lies inside quotes; the other two part the text into three fields.
  EXPECT_EQ(count_quoted_fields("\"a,b\",c,d", ',', '"'), 3);
}

TEST(ReplaceAllTest, WritesTheOutput) {
  std::string out;
  EXPECT_TRUE(replace_all(out, "a-b-c", "-", "+"));
  EXPECT_EQ(out, "a+b+c");
}

// One URL and its parts. A - or -1 in a row means that the part is absent and the output keeps the
// marker set before the call.
struct UrlCase {
  const char* url;
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  int port;
  const char* path;
};

class SplitUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SplitUrlTest, FillsOnlyThePartsPresent) {
  const UrlCase& c = GetParam();
  // A part missing from the URL must leave its variable as it is, so a caller can put defaults
  // there before the call.
  std::string scheme = "-", user = "-", password = "-", host = "-", path = "-";
  int port = -1;
  EXPECT_TRUE(split_url(c.url, scheme, user, password, host, port, path));
  EXPECT_EQ(scheme, c.scheme);
  EXPECT_EQ(user, c.user);
  EXPECT_EQ(password, c.password);
  EXPECT_EQ(host, c.host);
  EXPECT_EQ(port, c.port);
  EXPECT_EQ(path, c.path);
}

// In host:80 the colon has no // after it, so the text before it is the host and not a scheme. In
// the second row the user has no password and the host no port, so both markers stay, while the
// lone / is a path. A scheme keeps its colon but loses the slashes.
INSTANTIATE_TEST_SUITE_P(Table, SplitUrlTest,
                         ::testing::Values(UrlCase{"ftp://user:pw@127.0.0.2:2121/flash/x", "ftp:", "user",
                                                   "pw", "127.0.0.2", 2121, "/flash/x"},
                                           UrlCase{"http://admin@host/", "http:", "admin", "-", "host", -1,
                                                   "/"},
                                           UrlCase{"host:80", "-", "-", "-", "host", 80, "-"},
                                           UrlCase{"https://host", "https:", "-", "-", "host", -1, "-"}));

struct PathEqualityCase {
  const char* name;
  const char* path;
  // A std::string, so that a CVPath is compared with plain text, once on each side of the
  // operator.
  std::string other;
  bool equal;
};

class CVPathEqualityTest : public ::testing::TestWithParam<PathEqualityCase> {};

TEST_P(CVPathEqualityTest, ComparesBothSidesNormalised) {
  const PathEqualityCase& c = GetParam();
  CVPath path;
  path = c.path;
  EXPECT_EQ(path == c.other, c.equal);
  EXPECT_EQ(c.other == path, c.equal);
  EXPECT_EQ(path.Text(), c.path);  // the comparison changes nothing
}

// Letter case and trailing separators do not count, inner ones do. A lone / is kept as it is, but
// // loses both, which makes it equal to empty text and different from /. Stopping at one
// separator would turn // into / and fail two of these rows.
INSTANTIATE_TEST_SUITE_P(
    Table, CVPathEqualityTest,
    ::testing::Values(PathEqualityCase{"same", "/tmp/flash", "/tmp/flash", true},
                      PathEqualityCase{"letter_case", "/Tmp/FLASH", "/tmp/flash", true},
                      PathEqualityCase{"trailing_separators_left", "/tmp/flash//", "/TMP/flash", true},
                      PathEqualityCase{"trailing_separator_right", "/tmp/flash", "/tmp/flash/", true},
                      PathEqualityCase{"different", "/tmp/flash1", "/tmp/flash2", false},
                      PathEqualityCase{"one_separator_stays", "/", "/", true},
                      PathEqualityCase{"one_separator_is_not_empty", "/", "", false},
                      PathEqualityCase{"two_separators_are_empty", "//", "", true},
                      PathEqualityCase{"two_separators_are_not_one", "//", "/", false},
                      PathEqualityCase{"empty", "", "", true},
                      PathEqualityCase{"inner_separators_kept", "/a//b", "/a/b", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Assignment and output keep the text exactly, with its letter case and trailing separator;
// normalising belongs to the comparison alone.
TEST(CVPathTest, AssignsFromEveryFormAndWritesTheTextUnchanged) {
  CVPath path;
  EXPECT_EQ(path.Text(), "");
  path = std::string("/Tmp/Lookout00001/");
  EXPECT_EQ(path.Text(), "/Tmp/Lookout00001/");
  std::ostringstream out;
  out << path << '|';
  EXPECT_EQ(out.str(), "/Tmp/Lookout00001/|");
  CVPath copy;
  copy = path;
  EXPECT_EQ(copy.Text(), "/Tmp/Lookout00001/");
  // Assigning an object to itself must keep its text; clearing the target before copying would
  // lose it.
  CVPath& same = copy;
  copy = same;
  EXPECT_EQ(copy.Text(), "/Tmp/Lookout00001/");
  path = "relative/name";
  EXPECT_EQ(path.Text(), "relative/name");
  // The cast selects the const char* form. Null replaces the earlier text with empty text.
  path = static_cast<const char*>(nullptr);
  EXPECT_EQ(path.Text(), "");
}

}  // namespace
