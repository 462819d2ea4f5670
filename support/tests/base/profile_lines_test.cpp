/*
 * Pins how single profile lines are understood: whether a line opens a section, which name its
 * brackets hold, how that name is normalised for the index, and where a key ends. Tables of mostly
 * odd lines run through parameterised tests, because the profile store's section and key rules
 * show at such edges.
 */
#include "support/profile_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace profile_lines;

struct HeaderCase {
  const char* line;
  bool header;
  bool bracket;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, HeaderAndBracketLine) {
  EXPECT_EQ(is_section_header(GetParam().line), GetParam().header) << GetParam().line;
  EXPECT_EQ(is_bracket_line(GetParam().line), GetParam().bracket) << GetParam().line;
}

// The answers differ for "[]", "[a[b]" and "[a", which are bracket lines but no headers. A ';' or
// a ']' ahead of the first '[' makes a line neither.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderTest,
                         ::testing::Values(HeaderCase{"[a]\n", true, true}, HeaderCase{"x[a]", true, true},
                                           HeaderCase{"[]", false, true}, HeaderCase{";[a]", false, false},
                                           HeaderCase{"[a[", true, true}, HeaderCase{"[a[b]", false, true},
                                           HeaderCase{"[a", false, true}, HeaderCase{"key=[x]\n", true, true},
                                           HeaderCase{"a]=[b]", false, false},
                                           HeaderCase{"k=v ; [c]", false, false},
                                           HeaderCase{"", false, false}));

TEST(BracketName, UpToClosingBracketWithoutFurtherOpenings) {
  for (const auto& [text, name] :
       {std::pair{"[Sect]\n", "Sect"}, {"key=[a[b]c\n", "ab"}, {"[open\n", "open"}}) {
    EXPECT_EQ(bracket_name(text), name) << text;
    EXPECT_TRUE(has_bracket_name(text, name)) << text;
  }
  // The comparison takes the whole name and its case, so neither "sect" nor the shorter "Sec"
  // matches.
  EXPECT_FALSE(has_bracket_name("[Sect]\n", "sect"));
  EXPECT_FALSE(has_bracket_name("[Sect]\n", "Sec"));
  EXPECT_FALSE(has_bracket_name("[Sect]\n", "Sect]"));
  EXPECT_FALSE(has_bracket_name("[Sect]\n", "Sect\n"));
  EXPECT_FALSE(has_bracket_name("[a[b]", "a[b"));
  EXPECT_TRUE(has_bracket_name("[]", ""));
}

TEST(IndexName, DropsBracketsAndBlanksAndUpperCases) {
  EXPECT_EQ(index_name("[ my sect ]\n"), "MYSECT");
  EXPECT_EQ(index_name("[mySect]"), "MYSECT");
  // Text after the closing bracket stays in the index name, so "[a] ;note" and "[a]" are indexed
  // apart.
  EXPECT_EQ(index_name("[a] ;note\n"), "A;NOTE");
}

struct KeyCase {
  const char* line;
  // A raw key runs up to the '=', as in "two words"; otherwise it ends at the first blank, as in
  // "two".
  bool raw;
  const char* key;
  bool well_formed;
};

class KeyLine : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLine, KeyAndWellFormedness) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(std::string(line_key(c.line, c.raw)), c.key) << c.line;
  EXPECT_EQ(is_well_formed_key_line(c.line), c.well_formed) << c.line;
}

// A well-formed line needs an '=', a letter in the key and no blank inside it: "123" fails, "1a"
// passes. A ';' ends the key, so "key;c=v" has the key "key".
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLine,
    ::testing::Values(KeyCase{"key=value\n", false, "key", true}, KeyCase{"  key = v\n", false, "key", true},
                      KeyCase{"\tkey\t=v", false, "key", true}, KeyCase{"123=v\n", false, "123", false},
                      KeyCase{"two words=v\n", false, "two", false},
                      KeyCase{"two words = v\n", true, "two words", false},
                      KeyCase{"a.b  =v\n", false, "a.b", true}, KeyCase{"no equals\n", false, "no", false},
                      KeyCase{"a-b_c.d=v\n", false, "a-b_c.d", true}, KeyCase{"ke$y=v", false, "ke$y", true},
                      KeyCase{"; comment=x\n", false, "", false}, KeyCase{"key;c=v", false, "key", true},
                      KeyCase{"=v\n", false, "", false}, KeyCase{"1a=v", false, "1a", true}));

}  // namespace
