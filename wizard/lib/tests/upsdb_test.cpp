/*
 * Checks how model lines are found, cached, read and parsed, and what happens to lines that are
 * incomplete or too long. The tests on ModelDatabase work on a database file opened by the
 * fixture, while the cut-line test writes files of its own. The parser tests need no file: they
 * put one field under test into an otherwise complete line of 14 fields, so that field alone
 * decides the result. The last tests cover the helpers below the reader, which split text into
 * fields and turn hexadecimal digits into numbers.
 */
#include "wizard/lib/upsdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/debug_report.h"
#include "tests/testkit/scrambled_file.h"
#include "tests/testkit/temp_dir.h"
#include "wizard/lib/hex_to_int.h"
#include "wizard/lib/tests/upsdb_fixture.h"
#include "wizard/lib/upsdb_util.h"

namespace {

using tessera::testkit::kTestScrambleTable;

// Longer than the 31 characters a record's name can hold, so it shows both that the search
// compares whole names and that the record cuts them.
const std::string kFortyCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD";

// The edge-case database.
class ModelDatabase : public UpsdbFixture {
 protected:
  ModelDatabase() : UpsdbFixture("wizard/lib/tests/data/models.ups.txt") {}
};

struct FindCase {
  const char* name;
  int line;
};

// Quotes around a stored name are dropped before the comparison, but blanks in the name asked for
// count, as does its full length. An empty name is a name like any other and has its own line. The
// second case is answered from the cache, which the first one has just filled.
TEST_F(ModelDatabase, FindsModelsByNameWithoutRegardToCase) {
  const FindCase cases[] = {
      {"AX Station 1000", 0},
      {"ax station 1000", 0},
      {"Quoted Model", 1},
      {"Thirteen", 2},
      {"abcdefghijklmnopqrstuvwxyz0123456789abcd", 3},
      {"", 4},
      {"Long Model", 6},
      {"Quoted", -1},
      {"AX Station 1000 ", -1},
      {"Missing", -1},
  };
  for (const FindCase& c : cases) EXPECT_EQ(_find_ups_model(db, c.name), c.line) << c.name;
}

TEST_F(ModelDatabase, SecondSearchIsAnsweredFromTheCache) {
  ASSERT_EQ(_find_ups_model(db, "thirteen"), 2);
  EXPECT_EQ(db->last_model, "thirteen");
  EXPECT_EQ(db->last_model_line, 2);
  // Without its file the handle can only answer from the cache.
  PROFILE* file = db->profile;
  // The handle still counts as valid, so a search runs, but without a file no line can be read and
  // every name outside the cache gives -1.
  db->profile = nullptr;
  EXPECT_EQ(_find_ups_model(db, "THIRTEEN"), 2);
  EXPECT_EQ(_find_ups_model(db, "AX Station 1000"), -1);
  // The file must go back before TearDown, which closes it through the handle.
  db->profile = file;
}

TEST_F(ModelDatabase, ReadsModelLinesIntoRecords) {
  UPSMODEL model;
  ASSERT_EQ(_read_ups_model_by_name(db, &model, "ax STATION 1000"), 1);
  EXPECT_EQ(model.number, 1);
  EXPECT_EQ(model.letter, 'A');
  EXPECT_EQ(model.value3, 10);
  EXPECT_EQ(model.value4, 20);
  EXPECT_STREQ(model.name, "AX Station 1000");
  EXPECT_EQ(model.model_number, 0x1a2b);
  EXPECT_EQ(model.value6, 6);
  const double numbers[7] = {1.5, 2, 3, 4, 5, 6, 7.25};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(model.numbers[i], numbers[i]) << i;

  // The 40-character name arrives cut to 31; the model number keeps its low 16 bits; a
  // letter above 127 keeps its sign.
  ASSERT_EQ(_read_ups_model_by_name(db, &model, kFortyCharacters.c_str()), 1);
  EXPECT_EQ(std::string(model.name), kFortyCharacters.substr(0, 31));
  EXPECT_EQ(model.model_number, 0xfff1);
  // The letter is read as a signed character: a byte of 233 gives 233 - 256 = -23.
  EXPECT_EQ(model.letter, -23);
}

TEST_F(ModelDatabase, IncompleteModelLinesAreRejected) {
  UPSMODEL model;
  // Field 5 without 0x: found, but not read.
  EXPECT_EQ(_find_ups_model(db, "quoted model"), 1);
  EXPECT_EQ(_read_ups_model_by_name(db, &model, "Quoted Model"), 0);
  // Thirteen fields are rejected as a whole; the record stays zero.
  EXPECT_EQ(_read_ups_model_by_name(db, &model, "Thirteen"), 0);
  // Too few fields are noticed before the first value is stored, so the record is as it was
  // cleared. A bad single field is found later, when other values may already be in place.
  EXPECT_EQ(model.number, 0);
  EXPECT_STREQ(model.name, "");
  EXPECT_EQ(_read_ups_model_by_name(db, &model, "Missing"), 0);
  EXPECT_EQ(_read_ups_model(db, &model, 99), 0);
}

TEST_F(ModelDatabase, SectionsAndLines) {
  EXPECT_EQ(_upsdb_section_size(db, "EV1"), 5);
  EXPECT_EQ(_upsdb_section_size(db, "ev1"), 5);
  EXPECT_EQ(_upsdb_section_size(db, "BIG"), 13);
  EXPECT_EQ(_upsdb_section_size(db, "NONE"), 0);
  EXPECT_EQ(_upsdb_section_size(db, "UPS"), 7);
  std::string line;
  ASSERT_EQ(_read_upsdb_line(db, line, "BIG", 12), 1);
  EXPECT_EQ(line, "row 12");
  EXPECT_EQ(_read_upsdb_line(db, line, "BIG", 13), 0);
  // The line that ends the section holds no hidden key of its own.
  std::string direct;
  ASSERT_EQ(_read_profile(db->profile, "BIG", "@$tmp_key$@00012", direct, nullptr), 1);
  EXPECT_EQ(direct, line);
  EXPECT_EQ(_read_upsdb_line(nullptr, line, "BIG", 0), 0);
  EXPECT_EQ(_upsdb_section_size(nullptr, "BIG"), 0);
}

TEST_F(ModelDatabase, LongLineIsReadWhole) {
  std::string line;
  ASSERT_EQ(_read_upsdb_line(db, line, "UPS", 6), 1);
  EXPECT_EQ(line.size(), 540u);
  EXPECT_TRUE(upsdb_line_fits(line));
  UPSMODEL model;
  EXPECT_EQ(_read_ups_model(db, &model, 6), 1);
  EXPECT_STREQ(model.name, "Long Model");
}

// A line longer than the store gives back in one piece arrives cut (and, scrambled, garbles
// what follows it): the piece is known as cut even when the trimmed read would shorten it.
TEST(CutModelLine, MatchesNothing) {
  tessera::testkit::TempDir dir;
  setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1);
  profile_set_scramble_table(kTestScrambleTable);
  for (const std::string& tail : {std::string(8200, 'x'), std::string(8300, ' ') + "end"}) {
    const std::string line = "M|1|A|1|2|0x10|3|1|1|1|1|1|1|1|" + tail;
    const std::string path =
        dir.write("upstyp.ups", tessera::testkit::scramble_lines("[UPS]\n" + line + "\n"));
    UPSDB* db = _open_upsdb(path.c_str());
    ASSERT_NE(db, nullptr);
    std::string read;
    ASSERT_EQ(_read_upsdb_line(db, read, "UPS", 0), 1);
    // One character over the limit is the sign of a cut line, and it holds for both tails because
    // the raw piece replaces the trimmed one.
    EXPECT_EQ(read.size(), UPSDB_MAX_LINE + 1);
    EXPECT_FALSE(upsdb_line_fits(read));
    EXPECT_EQ(_find_ups_model(db, "M"), -1);
    UPSMODEL model;
    EXPECT_EQ(_read_ups_model(db, &model, 0), 0);
    std::string text;
    _upsdb_section_text(db, "UPS", text);
    // The section text leaves the cut line out, so its first 100 characters must not turn up in
    // it.
    EXPECT_EQ(text.find(read.substr(0, 100)), std::string::npos);
    _close_upsdb(db);
  }
}

TEST_F(ModelDatabase, MissingFileGivesNoHandle) {
  EXPECT_EQ(_open_upsdb(dir.file("none.ups").c_str()), nullptr);
  _close_upsdb(nullptr);
}

TEST_F(ModelDatabase, StaticDatabaseServesTheHandlelessTwins) {
  // The functions without a handle work on this second opening of the file. Once it is closed they
  // answer as for a missing database: size 0 and line -1.
  ASSERT_EQ(_open_static_upsdb(path.c_str()), 1);
  EXPECT_EQ(_find_ups_model("THIRTEEN"), 2);
  EXPECT_EQ(_upsdb_section_size("EV1"), 5);
  UPSMODEL model;
  EXPECT_EQ(_read_ups_model_by_name(&model, "AX Station 1000"), 1);
  EXPECT_EQ(_upsdb_valid(), 33);
  _close_static_upsdb();
  EXPECT_EQ(_upsdb_section_size("EV1"), 0);
  EXPECT_EQ(_find_ups_model("THIRTEEN"), -1);
}

// ---- fields of a model line ------------------------------------------------------------

struct FieldCase {
  const char* first;  // field 0 of an otherwise complete model line
  int result;
  const char* name;
};

class ModelLineField : public testing::TestWithParam<FieldCase> {};

// The name is compared only when the parse succeeds, so the empty names of the rejected cases are
// never looked at.
TEST_P(ModelLineField, NameRules) {
  const FieldCase& c = GetParam();
  const std::string line = std::string(c.first) + "|1|A|1|2|0x10|3|1|1|1|1|1|1|1";
  UPSMODEL model{};
  EXPECT_EQ(_parse_ups_model(&model, line.c_str()), c.result);
  if (c.result == 1) {
    EXPECT_STREQ(model.name, c.name);
  }
}

// Blanks around the field go first, then a quote at either end. An empty name is accepted only
// when it is written as two quotes; a lone quote, blanks or nothing are refused. Tabs and quotes
// inside the name stay.
INSTANTIATE_TEST_SUITE_P(Cases, ModelLineField,
                         testing::Values(FieldCase{"  \"Quoted\"  ", 1, "Quoted"}, FieldCase{"\"\"", 1, ""},
                                         FieldCase{"   ", 0, ""}, FieldCase{"\"", 0, ""},
                                         FieldCase{" \" ", 0, ""}, FieldCase{"x\"", 1, "x"},
                                         FieldCase{"\tTab\t", 1, "\tTab\t"}, FieldCase{"a\"b", 1, "a\"b"},
                                         FieldCase{"", 0, ""}));

TEST(ModelLine, HexadecimalFieldNeedsItsPrefix) {
  UPSMODEL model{};
  EXPECT_EQ(_parse_ups_model(&model, "M|1|A|1|2|0X00ff|3|1|1|1|1|1|1|1"), 1);
  EXPECT_EQ(model.model_number, 0xff);
  EXPECT_EQ(_parse_ups_model(&model, "M|1|A|1|2|ff|3|1|1|1|1|1|1|1"), 0);
  // Other text in a number field reads as far as its digits go.
  EXPECT_EQ(_parse_ups_model(&model, "M|12ab|A|-7|70000|0x1|3|2.5e1|x|1|1|1|1|1"), 1);
  EXPECT_EQ(model.number, 12);
  EXPECT_EQ(model.value3, -7);
  // The value keeps its low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(model.value4, static_cast<std::int16_t>(70000));
  EXPECT_DOUBLE_EQ(model.numbers[0], 25.0);
  EXPECT_DOUBLE_EQ(model.numbers[1], 0.0);
}

// A real field reads as a decimal number as far as one goes; text that starts with none is 0.
struct RealCase {
  const char* field;
  double value;
};

class ModelLineReal : public testing::TestWithParam<RealCase> {};

TEST_P(ModelLineReal, ReadsAsFarAsANumberGoes) {
  const RealCase& c = GetParam();
  const std::string line = std::string("M|1|A|1|2|0x10|3|") + c.field + "|1|1|1|1|1|1";
  UPSMODEL model{};
  ASSERT_EQ(_parse_ups_model(&model, line.c_str()), 1);
  EXPECT_DOUBLE_EQ(model.numbers[0], c.value);
}

// One sign is allowed and must be followed by the number, so "+-5" starts with no number and gives
// 0, while a leading tab is skipped and the "x" after 2.5 ends the reading.
INSTANTIATE_TEST_SUITE_P(Cases, ModelLineReal,
                         testing::Values(RealCase{"5", 5}, RealCase{"+5", 5}, RealCase{"-5", -5},
                                         RealCase{"+-5", 0}, RealCase{"-+5", 0}, RealCase{"++5", 0},
                                         RealCase{"+.5", 0.5}, RealCase{"\t+2.5x", 2.5}, RealCase{"x", 0}));

// The database splits its lines only through its utility module, which hands every call on
// to the character-text utilities as it is.
struct SplitCase {
  const char* text;
  const char* sep;
  // Counts from 1; 0 gives an empty field.
  int n;
  // The room in the buffer with its terminator: size 4 turns "name" into "nam".
  int size;
  const char* field;
  int fields;
  int tokens;
};

class UtilitySplit : public testing::TestWithParam<SplitCase> {};

TEST_P(UtilitySplit, AnswersAsTheTextUtilities) {
  const SplitCase& c = GetParam();
  // Filled beforehand, so an expected empty field proves that the call wrote to the buffer.
  char field[16] = "untouched";
  EXPECT_EQ(util_get_field(field, c.size, c.text, c.sep, c.n), field);
  EXPECT_STREQ(field, c.field);
  EXPECT_EQ(util_count_fields(c.text, c.sep), c.fields);
  EXPECT_EQ(util_count_tokens(c.text, c.sep), c.tokens);
}

// Fields count the empty pieces between separators and tokens do not: ",,a,,b,," has 7 fields and
// 2 tokens. The separator is taken as a whole string, so "a;;;b" split at ";;" gives "a" and ";b".
// An empty separator leaves the text in one piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtilitySplit,
    testing::Values(SplitCase{"a,,b", ",", 2, 16, "", 3, 2}, SplitCase{"a,,b", ",", 3, 16, "b", 3, 2},
                    SplitCase{",,a,,b,,", ",", 3, 16, "a", 7, 2}, SplitCase{"a;;;b", ";;", 2, 16, ";b", 2, 2},
                    SplitCase{"M|1|A", "|", 0, 16, "", 3, 3}, SplitCase{"name|x", "|", 1, 4, "nam", 2, 2},
                    SplitCase{"a|b", "", 1, 16, "a|b", 1, 1}, SplitCase{"", "|", 1, 16, "", 0, 0}));

// The second argument is the number of characters used, so 2 of "1A2b" give 0x1a. A character that
// is no digit counts as 0, and of nine digits the first falls out of the 32-bit result.
TEST(HexToInt, DigitsFromTheEnd) {
  EXPECT_EQ(hex_to_int("1A2b", 4), 0x1a2bu);
  EXPECT_EQ(hex_to_int("1A2b", 2), 0x1au);
  EXPECT_EQ(hex_to_int("g1", 2), 0x01u);
  EXPECT_EQ(hex_to_int("123456789", 9), 0x23456789u);
  EXPECT_EQ(hex_to_int("", 0), 0u);
}

}  // namespace
