/*
 * Tests the profile store by comparing the bytes of saved files and the values read back, over its
 * plain, scrambled, numbered, raw and conf modes. Tables describe a file, the writes and the
 * expected file; a shared fixture opens the profile, applies the writes and closes it, which is
 * when the file is saved. The helpers build the expected bytes separately from the store: plain
 * lines, scrambled lines and key lines as a given mode writes them. Later tests cover refused
 * writes, failing saves, file permissions, links and several open profiles.
 */
#include "support/profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "support/debug_report.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Given to the store in SetUp and used by scramble(), so both sides work with the same table.
const unsigned char kTestTable[8] = {0x13, 0x37, 0xc0, 0xde, 0x42, 0x99, 0x01, 0xfe};

// Scrambles lines the way the format lays them out: each line's bytes, then CR LF, the
// table index restarting at every line.
std::string scramble(const std::vector<std::string>& lines) {
  // The line break is scrambled with its line. Since the table has eight bytes, the ninth byte of
  // a line meets the first table byte again.
  std::string out;
  for (const std::string& line : lines) {
    const std::string with_break = line + "\r\n";
    for (std::size_t i = 0; i < with_break.size(); ++i)
      out.push_back(static_cast<char>(with_break[i] ^ kTestTable[i % 8]));
  }
  return out;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Shared by the read cases of all modes. The hidden key numbers expected in read_cases() count the
// lines of a section, so a line added here can shift them.
const std::vector<std::string> kSample = {"; sample",         "top=1",   "[S]", "key=value", "free text",
                                          "123=digits",       "a b=two", "",    "[T]",       "x = y # c",
                                          "t\tab = \tv a\t ", "[R]",     "k=1", "K=2"};

class ProfileTest : public ::testing::Test {
 protected:
  // Sets the table before any test opens a scrambled file.
  void SetUp() override {
    profile_set_scramble_table(kTestTable);
    // Save failures are reported; keep any system-wide debug configuration out of the test.
    setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1);
  }
  // Closes what a failed ASSERT left open. On a profile that is already closed the call just
  // answers 0.
  void TearDown() override { _close_profile(&profile_); }
  PROFILE profile_{};

  tessera::testkit::TempDir dir;
};

// ---- reads in every mode -------------------------------------------------------------

struct ReadCase {
  int mode;
  const char* section;
  const char* key;
  bool found;
  const char* value;
  // The text as it stands after the '=', where `value` has its ends trimmed and its tabs dropped:
  // the raw "t\tab = \tv a\t " reads as "tab = v a".
  const char* raw_value;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case in place of
// the raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " [" << c.section << "] " << c.key;
}

class ModeReads : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ModeReads, FindsWhatTheModeExposes) {
  const ReadCase& c = GetParam();
  // Must name the same modes as the store does, or the sample would be laid out in the wrong form
  // for the mode under test.
  const bool scrambled = c.mode == 3 || c.mode == 4 || c.mode == 9 || c.mode == 10 || c.mode >= 13;
  dir.write("sample.ini", scrambled ? scramble(kSample) : crlf(kSample));
  ASSERT_EQ(_open_profile(&profile_, dir.file("sample.ini").c_str(), c.mode), 1);
  // The marker shows that a read which finds nothing leaves the buffer as it was.
  char buffer[64] = "untouched";
  EXPECT_EQ(_read_profile(&profile_, c.section, c.key, buffer, sizeof buffer, nullptr), c.found ? 1 : 0);
  EXPECT_STREQ(buffer, c.found ? c.value : "untouched");
  std::string raw;
  if (c.found) {
    ASSERT_EQ(_read_profile_raw(&profile_, c.section, c.key, raw, nullptr), 1);
    EXPECT_EQ(raw, c.raw_value);
  }
}

constexpr const char* kHiddenTopic = "@$tmp_topic$@";
// Builds the expectations by groups of modes that expose the same lines under the same names, so a
// rule is stated once and checked in each mode of its group.
std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> cases;
  // Plain, numbered and raw behaviour, each in its plain and scrambled form.
  for (int mode : {1, 2, 3, 4}) {
    cases.push_back({mode, kHiddenTopic, "top", true, "1", "1"});
    cases.push_back({mode, "S", "key", true, "value", "value"});
    cases.push_back({mode, "s", "KEY", true, "value", "value"});
    // A line without a usable key gets a hidden key, numbered within its section. In [S] "free
    // text", "123=digits" and "a b=two" take 00000 to 00002, while "key=value" keeps its own key
    // and uses up no number.
    cases.push_back({mode, "S", "@$tmp_key$@00000", true, "free text", "free text"});
    cases.push_back({mode, "S", "123", false, "", ""});
    cases.push_back({mode, "S", "@$tmp_key$@00001", true, "123=digits", "123=digits"});
    cases.push_back({mode, "S", "@$tmp_key$@00002", true, "a b=two", "a b=two"});
    cases.push_back({mode, "T", "x", true, "y # c", " y # c"});
    cases.push_back({mode, "T", "t", false, "", ""});
    cases.push_back({mode, "T", "@$tmp_key$@00000", true, "tab = v a", "t\tab = \tv a\t "});
    cases.push_back({mode, "Missing", "key", false, "", ""});
    // Of a key's lines, whatever their case, the first one counts.
    cases.push_back({mode, "R", "K", true, "1", "1"});
    cases.push_back({mode, "R", "k", true, "1", "1"});
  }
  // Here key lines are numbered as well, so "key=value" is 00000 and "a b=two" is 00003, and no
  // key is found by its name. The opening comment takes no number, which makes "top=1" the first
  // line of the hidden section.
  for (int mode : {7, 8, 9, 10}) {
    cases.push_back({mode, "S", "key", false, "", ""});
    cases.push_back({mode, "S", "@$tmp_key$@00000", true, "key=value", "key=value"});
    cases.push_back({mode, "S", "@$tmp_key$@00003", true, "a b=two", "a b=two"});
    cases.push_back({mode, kHiddenTopic, "@$tmp_key$@00000", true, "top=1", "top=1"});
    cases.push_back({mode, "R", "@$tmp_key$@00001", true, "K=2", "K=2"});
  }
  // These modes have no hidden names. The top line cannot be reached, and a line without '=' is
  // itself a key with an empty value.
  for (int mode : {11, 12, 13, 14}) {
    cases.push_back({mode, kHiddenTopic, "top", false, "", ""});
    cases.push_back({mode, "S", "@$tmp_key$@00000", false, "", ""});
    cases.push_back({mode, "S", "123", true, "digits", "digits"});
    cases.push_back({mode, "S", "a b", true, "two", "two"});
    cases.push_back({mode, "S", "free text", true, "", ""});
    cases.push_back({mode, "T", "x", true, "y # c", " y # c"});
    cases.push_back({mode, "R", "K", true, "1", "1"});
  }
  // Section and key names are case-sensitive here, so "K" and "k" in [R] are two keys, and a '#'
  // ends the value.
  for (int mode : {5, 6}) {
    cases.push_back({mode, "T", "x", true, "y", " y "});
    cases.push_back({mode, "t", "x", false, "", ""});
    cases.push_back({mode, "S", "KEY", false, "", ""});
    cases.push_back({mode, "S", "key", true, "value", "value"});
    cases.push_back({mode, "S", "a b", true, "two", "two"});
    cases.push_back({mode, "R", "K", true, "2", "2"});
    cases.push_back({mode, "R", "k", true, "1", "1"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllModes, ModeReads, ::testing::ValuesIn(read_cases()));

// ---- writes and saves, byte for byte -------------------------------------------------

struct Write {
  const char* section;
  const char* key;
  const char* value;
  // 1 for a write that must be accepted, 0 for one that must be refused.
  int result;
};

struct WriteCase {
  const char* name;
  int mode;
  std::string before;
  // Applied in order to one open profile, so a later write sees the lines as the earlier ones left
  // them.
  std::vector<Write> writes;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ModeWrites : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

// The file is compared after the close, since the close does the saving. A refused write must
// leave no trace in the bytes either.
TEST_P(ModeWrites, SavedBytesMatch) {
  const WriteCase& c = GetParam();
  dir.write("w.ini", c.before);
  ASSERT_EQ(_open_profile(&profile_, dir.file("w.ini").c_str(), c.mode), 1);
  for (const Write& w : c.writes) {
    EXPECT_EQ(_write_profile(&profile_, w.section, w.key, w.value, nullptr), w.result)
        << "[" << w.section << "] " << w.key << "=" << w.value;
  }
  EXPECT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("w.ini"), c.after);
}

// The blank line and the comment at the end of [S] show where an inserted key goes and how far a
// deleted section reaches.
const std::string kBase = crlf({"top=1", "[S]", "a=1", "free text", "b=2", "", "; note", "[T]", "x=9"});

// Line-break mixes, comments, empty and repeated sections, a repeated key, lines longer than
// a load piece and than the 64 KiB that a file is read in, and no final line break.
const std::string kOddLines = "; head\r\n[Empty]\r\n\r\n[B]\nk=1\r\nk=2\n  # note\r\nfree\r\r\n" +
                              std::string(9000, 'L') + "\r\nv=" + std::string(70000, 'V') + "\n[Empty]\r\n" +
                              "[B]\r\nk=3\r\n; end";
// Differs from kOddLines in the lone line feeds, which become CR LF. The extra CR after "free"
// stays, and the last line still has no break.
const std::string kOddLinesSaved = "; head\r\n[Empty]\r\n\r\n[B]\r\nk=1\r\nk=2\r\n  # note\r\nfree\r\r\n" +
                                   std::string(9000, 'L') + "\r\nv=" + std::string(70000, 'V') +
                                   "\r\n[Empty]\r\n[B]\r\nk=3\r\n; end";

// An empty value deletes the key, and an empty key with an empty value deletes the section up to
// the next header. Deleting a missing key, or giving a value without a key, answers 0. A new key
// goes behind the section's last entry but ahead of the blank line that closes it: "c=3" lands
// between "b=2" and the blank line. A new section goes to the end of the file after a blank line.
std::vector<WriteCase> write_cases() {
  const std::string long_line(9000, 'L');
  // Several cases write the old value again, or add a key and delete it, to get a save without a
  // change of content. They show what loading and saving alone do to the bytes: line feeds become
  // CR LF, a line of 9000 characters survives, and a 0x1a byte ends the plain file.
  return {
      {"UnchangedCrLf", 2, kBase, {{"S", "a", "1", 1}}, kBase},
      {"ReplaceValue",
       2,
       kBase,
       {{"S", "a", "new value", 1}},
       crlf({"top=1", "[S]", "a=new value", "free text", "b=2", "", "; note", "[T]", "x=9"})},
      {"DeleteKey",
       2,
       kBase,
       {{"S", "b", "", 1}},
       crlf({"top=1", "[S]", "a=1", "free text", "", "; note", "[T]", "x=9"})},
      {"InsertBeforeBlankLine",
       2,
       kBase,
       {{"S", "c", "3", 1}},
       crlf({"top=1", "[S]", "a=1", "free text", "b=2", "c=3", "", "; note", "[T]", "x=9"})},
      {"InsertIntoHiddenSection",
       2,
       kBase,
       {{"@$tmp_topic$@", "k", "v", 1}},
       crlf({"top=1", "k=v", "[S]", "a=1", "free text", "b=2", "", "; note", "[T]", "x=9"})},
      {"DeleteSection", 2, kBase, {{"S", "", "", 1}}, crlf({"top=1", "[T]", "x=9"})},
      {"DeleteFirstSectionKeepsNextReachable",
       2,
       crlf({"[A]", "a=1", "[B]", "b=1"}),
       {{"A", "", "", 1}, {"B", "c", "2", 1}},
       crlf({"[B]", "b=1", "c=2"})},
      {"HiddenSectionAheadOfFirstHeader",
       2,
       crlf({"[A]", "a=1"}),
       {{"@$tmp_topic$@", "k", "v", 1}},
       crlf({"k=v", "[A]", "a=1"})},
      {"HiddenSectionAtEndWithoutHeader",
       2,
       crlf({"; c"}),
       {{"@$tmp_topic$@", "k", "v", 1}},
       crlf({"; c", "", "k=v"})},
      {"NewSectionAtEnd",
       2,
       kBase,
       {{"U", "k", "v", 1}},
       crlf({"top=1", "[S]", "a=1", "free text", "b=2", "", "; note", "[T]", "x=9", "", "[U]", "k=v"})},
      {"ReplaceFreeLineThroughHiddenKey",
       2,
       kBase,
       {{"S", "@$tmp_key$@00000", "replaced", 1}},
       crlf({"top=1", "[S]", "a=1", "replaced", "b=2", "", "; note", "[T]", "x=9"})},
      {"Refusals",
       2,
       kBase,
       {{"S", "missing", "", 0},
        {"S", "", "v", 0},
        {"Nope", "", "v", 0},
        {"Nope", "k", "", 0},
        {"S", "a", "1", 1}},
       kBase},
      {"KeyBetweenHeadersOnLastLine", 2, "[A]\r\n[B]", {{"A", "k", "v", 1}}, "[A]\r\nk=v\r\n[B]"},
      {"InsertAfterLineWithoutBreak", 2, "[A]\r\na=1", {{"A", "b", "2", 1}}, "[A]\r\na=1\r\nb=2\r\n"},
      {"NoFinalLineBreakUnchanged", 2, "[A]\r\na=1\r\nz", {{"A", "a", "1", 1}}, "[A]\r\na=1\r\nz"},
      {"LongLineUnchanged",
       2,
       "[A]\r\n" + long_line + "\r\na=1\r\n",
       {{"A", "a", "1", 1}},
       "[A]\r\n" + long_line + "\r\na=1\r\n"},
      {"LongValueLineUnchanged",
       2,
       "[A]\r\nk=" + long_line + "\r\n",
       {{"A", "x", "1", 1}, {"A", "x", "", 1}},
       "[A]\r\nk=" + long_line + "\r\n"},
      {"LfBecomesCrLf", 2, "[A]\na=1\n", {{"A", "a", "1", 1}}, "[A]\r\na=1\r\n"},
      {"OddLinesUnchanged", 2, kOddLines, {{"B", "k", "changed", 1}, {"B", "k", "1", 1}}, kOddLinesSaved},
      {"LoneCrKept", 2, "[A]\r\na=1\r\r\n", {{"A", "t", "1", 1}, {"A", "t", "", 1}}, "[A]\r\na=1\r\r\n"},
      {"CtrlZEndsRead", 2, "[A]\r\na=1\r\n\x1a[B]\r\n", {{"A", "a", "1", 1}}, "[A]\r\na=1\r\n"},
      {"NewFileGetsHeaderComment",
       2,
       "",
       {{"S", "k", "v", 1}},
       std::string(profile_header_comment()) + "\r\n[S]\r\nk=v\r\n"},
      {"ConfKeepsComment",
       6,
       crlf({"[T]", "x = y   # the comment", "z = 1"}),
       {{"T", "x", "new", 1}, {"T", "w", "2", 1}},
       crlf({"[T]", "x = new          # the comment", "z = 1", "w = 2"})},
      // The comment a new value carries over holds a '[' that the old value's ';' kept from
      // opening a section; after the new value it would end the section at the next load.
      {"ConfRefusesValueWhoseCarriedCommentOpensASection",
       6,
       crlf({"[T]", "x = a;b   # see [net]", "z = 1"}),
       {{"T", "x", "new", 0}, {"T", "z", "2", 1}},
       crlf({"[T]", "x = a;b   # see [net]", "z = 2"})},
      {"ConfIsCaseSensitive",
       6,
       crlf({"[T]", "x = y"}),
       {{"t", "x", "v", 1}},
       crlf({"[T]", "x = y", "", "[t]", "x = v"})},
      {"NumberedWritesHiddenKey",
       8,
       crlf({"[A]", "k=v", "j=w"}),
       {{"A", "@$tmp_key$@00001", "j=changed", 1}},
       crlf({"[A]", "k=v", "j=changed"})},
      // Each write finds its key line again after the writes before it, whatever they
      // changed: the line it replaces shows which one it found.
      {"RepeatedKeyFirstLineCounts",
       2,
       crlf({"[S]", "k=1", "K=2", "k=3"}),
       {{"S", "k", "x", 1}, {"S", "K", "y", 1}, {"S", "k", "z", 1}},
       crlf({"[S]", "k=z", "K=2", "k=3"})},
      {"RepeatedKeyCaseSensitive",
       6,
       crlf({"[S]", "k = 1", "K = 2", "k = 3"}),
       {{"S", "K", "y", 1}, {"S", "k", "x", 1}, {"S", "K", "w", 1}},
       crlf({"[S]", "k = x", "K = w", "k = 3"})},
      {"DeletedKeyLineHandsOverToTheNext",
       2,
       crlf({"[S]", "a=1", "b=2", "a=3", "", "[T]", "x=9"}),
       {{"S", "a", "x", 1}, {"S", "a", "", 1}, {"S", "a", "y", 1}, {"S", "a", "", 1}, {"S", "a", "", 0}},
       crlf({"[S]", "b=2", "", "[T]", "x=9"})},
      {"InsertedKeyFoundAgain",
       2,
       crlf({"[S]", "a=1", "", "[T]", "x=9"}),
       {{"S", "a", "2", 1}, {"S", "a", "", 1}, {"S", "c", "3", 1}, {"S", "a", "4", 1}, {"S", "c", "5", 1}},
       crlf({"[S]", "c=5", "a=4", "", "[T]", "x=9"})},
      {"RemovedFirstSectionLeavesNoKeysBehind",
       2,
       crlf({"[S]", "a=1", "[T]", "a=2"}),
       {{"S", "a", "x", 1}, {"S", "", "", 1}, {"T", "a", "y", 1}, {"S", "a", "", 0}, {"S", "a", "z", 1}},
       crlf({"[T]", "a=y", "", "[S]", "a=z"})},
      {"RemovedSectionHandsOverToTheNextOfItsName",
       2,
       crlf({"[S]", "a=1", "[T]", "a=2", "[S]", "a=3"}),
       {{"S", "a", "x", 1}, {"S", "", "", 1}, {"S", "a", "y", 1}},
       crlf({"[T]", "a=2", "[S]", "a=y"})},
      {"RawKeepsPrefixesAndTopLines",
       12,
       crlf({"x y=1", "[A]", "k=v"}),
       {{"A", "k", "w", 1}},
       crlf({"x y=1", "[A]", "k=w"})},
  };
}

// The names become part of the test names, where GoogleTest wants them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Golden, ModeWrites, ::testing::ValuesIn(write_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- scrambled files -----------------------------------------------------------------

TEST_F(ProfileTest, ScrambledRoundTrip) {
  const std::string file = dir.file("s.ups");
  ASSERT_EQ(_write_profile_file_scrambled("Model", "name", "UPS 3000", file.c_str()), 1);
  ASSERT_EQ(_write_profile_file_scrambled("Model", "watts", "2700", file.c_str()), 1);
  const std::string bytes = dir.read("s.ups");
  EXPECT_EQ(bytes.find("UPS 3000"), std::string::npos);
  // The file was created by the first write, so its first line must be the header comment in
  // scrambled form.
  EXPECT_EQ(bytes.substr(0, scramble({profile_header_comment()}).size()),
            scramble({profile_header_comment()}));
  char value[32];
  ASSERT_EQ(_read_profile_file_scrambled("Model", "name", value, sizeof value, file.c_str()), 1);
  EXPECT_STREQ(value, "UPS 3000");
  std::string watts;
  // Section and key are found whatever their case, as in the plain form.
  ASSERT_EQ(_read_profile_file_scrambled("model", "WATTS", watts, file.c_str()), 1);
  EXPECT_EQ(watts, "2700");
  // The plain reader sees no header in the scrambled bytes and so finds nothing.
  EXPECT_EQ(_read_profile_file("Model", "name", value, sizeof value, file.c_str()), 0);
}

TEST_F(ProfileTest, ScrambledUnchangedIsByteExact) {
  // The 0x1a byte and the lone CR are ordinary content in a scrambled line; in a plain file the
  // first would end the reading.
  const std::string original = scramble({"[Model]", "name=UPS", "free", "x\ty=\x1a\r"});
  dir.write("s.ups", original);
  ASSERT_EQ(_open_profile(&profile_, dir.file("s.ups").c_str(), PROFILE_WRITE_SCRAMBLED), 1);
  ASSERT_EQ(_write_profile(&profile_, "Model", "name", "UPS", nullptr), 1);
  // The line written anew carries its own LF, which the scrambled format keeps in the line.
  ASSERT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("s.ups"), scramble({"[Model]", "name=UPS\n", "free", "x\ty=\x1a\r"}));
  dir.write("s.ups", original);
  ASSERT_EQ(_open_profile(&profile_, dir.file("s.ups").c_str(), PROFILE_WRITE_SCRAMBLED), 1);
  // Adding a key and deleting it again causes a save with no loaded line written anew, so the
  // original bytes must come back exactly.
  ASSERT_EQ(_write_profile(&profile_, "Model", "tmp", "1", nullptr), 1);
  ASSERT_EQ(_write_profile(&profile_, "Model", "tmp", "", nullptr), 1);
  ASSERT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("s.ups"), original);
}

// ---- writes that would not read back, and loaded lines, in every writing mode ----------

constexpr int kWritingModes[] = {PROFILE_WRITE,
                                 PROFILE_WRITE_SCRAMBLED,
                                 PROFILE_WRITE_CONF,
                                 PROFILE_WRITE_NUMBERED,
                                 PROFILE_WRITE_NUMBERED_SCRAMBLED,
                                 PROFILE_WRITE_RAW,
                                 PROFILE_WRITE_RAW_SCRAMBLED};

// Knows the writing modes alone, which have the even numbers; the reading modes are sorted out in
// ModeReads.
bool scrambled_mode(int mode) { return mode == 4 || mode == 10 || mode == 14; }
bool spaced_mode(int mode) { return mode == PROFILE_WRITE_CONF; }
bool numbered_mode(int mode) { return mode == 8 || mode == 10; }
// The lines ahead of the first header make up the hidden section.
bool top_section_mode(int mode) { return mode == 2 || mode == 4 || mode == 8 || mode == 10; }

// Lays out a whole expected file. Lines that the store itself wrote must first pass through
// written() or key_line(), or the scrambled modes would lack their line feed.
std::string file_of(int mode, const std::vector<std::string>& lines) {
  return scrambled_mode(mode) ? scramble(lines) : crlf(lines);
}

// A line the store wrote: the scrambled modes keep its line feed ahead of the CR LF.
std::string written(int mode, const std::string& text) { return text + (scrambled_mode(mode) ? "\n" : ""); }

// For "k" and "v" this gives "k=v", in conf mode "k = v", and in the scrambled modes "k=v" with a
// line feed behind it.
std::string key_line(int mode, const std::string& key, const std::string& value) {
  return written(mode, key + (spaced_mode(mode) ? " = " : "=") + value);
}

// What the raw read gives back for a value the mode wrote.
std::string raw_value(int mode, const std::string& value) { return (spaced_mode(mode) ? " " : "") + value; }

// Sets bit n for mode n: modes 2 and 4 give 4 + 16 = 20.
constexpr unsigned modes_mask(std::initializer_list<int> modes) {
  unsigned mask = 0;
  for (int mode : modes) mask |= 1u << mode;
  return mask;
}
constexpr unsigned kEveryMode = modes_mask({2, 4, 6, 8, 10, 12, 14});
constexpr unsigned kConfMode = modes_mask({6});
constexpr unsigned kHiddenKeyModes = modes_mask({2, 4, 8, 10});  // keys end at a blank
constexpr unsigned kPlainKeyModes = modes_mask({2, 4});          // keys need a letter

struct RoundTripCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  // Modes, as bits of modes_mask(), in which the write must be refused; 0 means that it is
  // accepted in all of them.
  unsigned refused_in;
};

// A write is refused where its line would load as something else. CR, LF and 0x1a would end the
// line or the reading, and a '[' would open a section unless a ']' stands before it, which is why
// "a]b[" passes. A '#' matters inside a value in conf mode alone, and the key "12" is refused just
// where a key needs a letter.
const RoundTripCase kRoundTrips[] = {
    {"PlainValue", "S", "k", "v", 0},
    {"NewSection", "New", "k", "v", 0},
    {"TopLine", kHiddenTopic, "k", "v", 0},
    {"ValueCr", "S", "k", "x\ry", kEveryMode},
    {"ValueLf", "S", "k", "x\ny", kEveryMode},
    {"ValueInjectsSection", "S", "k", "new\n[Settings]\nFtpPassword=injected", kEveryMode},
    {"ValueCtrlZ", "S", "k", "x\x1ay", kEveryMode},
    {"ValueOpensBracket", "S", "k", "[x", kEveryMode},
    {"ValueIsHeader", "S", "k", "[x]", kEveryMode},
    {"ValueBracketInside", "S", "k", "a[b", kEveryMode},
    {"ValueClosingBracketFirst", "S", "k", "a]b[", 0},
    {"ValueHashFirst", "S", "k", "#x", kConfMode},
    {"ValueHashAfterBlank", "S", "k", " #x", kConfMode},
    {"ValueHashInside", "S", "k", "a#b", kConfMode},
    {"ValueHashLast", "S", "k", "v #", kConfMode},
    {"KeyIsHeader", "S", "[X]", "v", kEveryMode},
    {"KeyEquals", "S", "a=b", "v", kEveryMode},
    {"KeySemicolon", "S", "a;b", "v", kEveryMode},
    {"KeyLeadingSemicolon", "S", ";a", "v", kEveryMode},
    {"KeyLeadingHash", "S", "#a", "v", kEveryMode},
    {"KeyHashInside", "S", "a#b", "v", kConfMode},
    {"KeyBlankInside", "S", "a b", "v", kHiddenKeyModes},
    {"KeyTabInside", "S", "a\tb", "v", kHiddenKeyModes},
    {"KeyLeadingBlank", "S", " a", "v", kEveryMode},
    {"KeyTrailingBlank", "S", "a ", "v", kEveryMode},
    {"KeyNoLetter", "S", "12", "v", kPlainKeyModes},
    {"KeyLf", "S", "a\nb", "v", kEveryMode},
    {"KeyCtrlZ", "S", "a\x1a", "v", kEveryMode},
    {"HiddenKeyValueIsHeader", "S", "@$tmp_key$@00000", "[x]", kEveryMode},
    {"HiddenKeyValueIsComment", "S", "@$tmp_key$@00000", ";VoltValue", kHiddenKeyModes},
    {"HiddenKeyValueIsBlank", "S", "@$tmp_key$@00000", " ", kHiddenKeyModes},
    {"SectionClosingBracket", "A]B", "k", "v", kEveryMode},
    {"SectionOpeningBracket", "A[B", "k", "v", kEveryMode},
    {"SectionEmpty", "", "k", "v", kEveryMode},
    {"SectionLf", "A\nB", "k", "v", kEveryMode},
    {"SectionCr", "A\r", "k", "v", kEveryMode},
};

class RoundTrip : public ProfileTest, public ::testing::WithParamInterface<std::tuple<int, RoundTripCase>> {};

// A refused write changes nothing, in memory or on disk; an accepted one changes its own
// line only; either way the saved file loads and saves again to the same bytes.
TEST_P(RoundTrip, FileHoldsExactlyWhatReadsBack) {
  const auto& [mode, c] = GetParam();
  const bool refused = (c.refused_in & (1u << mode)) != 0;
  const std::vector<std::string> base = {"; head", "[S]", "a=1", "", "[T]", "b=2"};
  // Becomes the expected file in the order of its lines, not in the order of the writes.
  std::vector<std::string> expected = base;
  // The other modes have no hidden section, so there the reserved name is written as an ordinary
  // new section at the end.
  const bool top = std::string(c.section) == kHiddenTopic && top_section_mode(mode);
  // Index 3 is behind "a=1" and ahead of the blank line; index 1 is behind "; head", at the end of
  // the lines above the first header.
  if (!refused && (std::string(c.section) == "S" || top))
    expected.insert(expected.begin() + (top ? 1 : 3), key_line(mode, c.key, c.value));
  expected.push_back(key_line(mode, "ctl", "1"));
  // A new section stands behind the "ctl" line although it was written first: "ctl" is inserted
  // into [T], which comes before it. The blank line between them is the store's own, hence
  // written().
  if (!refused && std::string(c.section) != "S" && !top) {
    expected.insert(expected.end(), {written(mode, ""), written(mode, std::string("[") + c.section + "]"),
                                     key_line(mode, c.key, c.value)});
  }
  const std::string file = dir.write("r.ini", file_of(mode, base));

  ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode), 1);
  EXPECT_EQ(_write_profile(&profile_, c.section, c.key, c.value, nullptr), refused ? 0 : 1);
  // Accepted in every case, so that there is something to save even after a refused write.
  ASSERT_EQ(_write_profile(&profile_, "T", "ctl", "1", nullptr), 1);
  ASSERT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("r.ini"), file_of(mode, expected));

  ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode), 1);
  std::string back;
  if (!refused && !numbered_mode(mode)) {  // the numbered modes give every line a hidden key
    EXPECT_EQ(_read_profile_raw(&profile_, c.section, c.key, back, nullptr), 1);
    EXPECT_EQ(back, raw_value(mode, c.value));
  }
  EXPECT_EQ(_read_profile_raw(&profile_, "S", "a", back, nullptr), numbered_mode(mode) ? 0 : 1);
  ASSERT_EQ(_write_profile(&profile_, "T", "gone", "1", nullptr), 1);  // a save that changes nothing
  ASSERT_EQ(_write_profile(&profile_, "T", "gone", "", nullptr), 1);
  ASSERT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("r.ini"), file_of(mode, expected));
}

INSTANTIATE_TEST_SUITE_P(WritingModes, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kWritingModes),
                                            ::testing::ValuesIn(kRoundTrips)),
                         [](const auto& info) {
                           // The case name repeats for each mode, so the mode number is needed to
                           // keep the test names unique.
                           return std::string(std::get<1>(info.param).name) + "_Mode" +
                                  std::to_string(std::get<0>(info.param));
                         });

// Outside the numbered modes a key line saved as a hidden key's value alone would load under
// its own key, and the hidden key would name another line or none.
TEST_F(ProfileTest, HiddenKeyValueThatIsAKeyLineIsRefused) {
  // The numbered modes are left out because they accept such a value, as the case
  // NumberedWritesHiddenKey shows.
  for (int mode : {PROFILE_WRITE, PROFILE_WRITE_SCRAMBLED}) {
    const std::vector<std::string> base = {"[S]", "free text"};
    const std::string file = dir.write("k.ini", file_of(mode, base));
    ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode), 1);
    EXPECT_EQ(_write_profile(&profile_, "S", "@$tmp_key$@00000", "a=b", nullptr), 0);
    ASSERT_EQ(_close_profile(&profile_), 1);
    EXPECT_EQ(dir.read("k.ini"), file_of(mode, base));
  }
}

struct Read {
  const char* section;
  const char* key;
  const char* value;  // trimmed
};

struct LoadedCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<Write> writes;
  // Given to file_of(), so loaded lines stand here as they were and written ones come from
  // key_line() or written().
  std::vector<std::string> after;
  std::vector<Read> reads;  // the same before the save and after the reload
};

// Files whose own lines look like the store's, or that a lookup could take for another
// section; `case_sensitive` for the mode that finds sections only by scanning.
std::vector<LoadedCase> loaded_cases(int mode) {
  // Once the first [S] is deleted, this mode takes "[S]T" for S, because it goes by the name
  // inside the brackets, and puts the new key there. The other modes index the whole header, "ST"
  // in that case, and go on to the next [S].
  const bool case_sensitive = mode == PROFILE_WRITE_CONF;
  const std::string ctl = key_line(mode, "ctl", "1");
  const std::string d = key_line(mode, "d", "4");
  // "[s t]" and "[ST]" share the index name "ST", so after the first is deleted a write to "s t"
  // goes to the second; the case-sensitive mode adds a new section. A line holding a NUL keeps the
  // text ahead of it and its line break, so "b=2" stays a line of its own.
  return {
      {"TopLineAheadOfLeadingHeader",
       {"[S]", "a=1", "[T]", "b=2"},
       {{kHiddenTopic, "k", "v", 1}},
       top_section_mode(mode)
           ? std::vector<std::string>{key_line(mode, "k", "v"), "[S]", "a=1", "[T]", "b=2"}
           : std::vector<std::string>{"[S]", "a=1", "[T]", "b=2", written(mode, ""),
                                      written(mode, "[@$tmp_topic$@]"), key_line(mode, "k", "v")},
       {{kHiddenTopic, "k", "v"}, {"S", "a", "1"}, {"T", "b", "2"}}},
      {"ReservedNamesSavedAsRead",
       {"top=1", "[@$tmp_topic$@]", "@$tmp_key$@00000=lit", "free", "[S]", "a=1"},
       {{"S", "ctl", "1", 1}},
       {"top=1", "[@$tmp_topic$@]", "@$tmp_key$@00000=lit", "free", "[S]", "a=1", ctl},
       {{"S", "a", "1"}}},
      {"NulInALineKeepsItsBreak",
       {"[S]", std::string("a=1\0junk", 8), "b=2"},
       {{"S", "ctl", "1", 1}},
       {"[S]", "a=1", "b=2", ctl},
       {{"S", "a", "1"}, {"S", "b", "2"}}},
      {"DeletedSectionReAddedToTheNextOfItsName",
       {"[S]", "a=1", "", "[T]", "b=2", "", "[S]", "c=3"},
       {{"S", "", "", 1}, {"S", "d", "4", 1}},
       {"[T]", "b=2", "", "[S]", "c=3", d},
       {{"S", "c", "3"}, {"S", "d", "4"}}},
      {"DeletedSectionBesideAHeaderWithTextAfterIt",
       {"[S]", "a=1", "[S]T", "x=1", "[S]", "c=3"},
       {{"S", "", "", 1}, {"S", "d", "4", 1}},
       case_sensitive ? std::vector<std::string>{"[S]T", "x=1", d, "[S]", "c=3"}
                      : std::vector<std::string>{"[S]T", "x=1", "[S]", "c=3", d},
       {{"S", "d", "4"}}},
      {"DeletedHeaderHandsOnItsIndexName",
       {"[s t]", "a=1", "[ST]", "b=2"},
       {{"s t", "", "", 1}, {"s t", "c", "3", 1}},
       case_sensitive ? std::vector<std::string>{"[ST]", "b=2", written(mode, ""), written(mode, "[s t]"),
                                                 key_line(mode, "c", "3")}
                      : std::vector<std::string>{"[ST]", "b=2", key_line(mode, "c", "3")},
       {{"s t", "c", "3"}}},
  };
}

class LoadedFiles : public ProfileTest, public ::testing::WithParamInterface<int> {
 protected:
  // The numbered modes give every line a hidden key: nothing reads by its name there.
  void expect_reads(const LoadedCase& c, const char* when) {
    if (numbered_mode(GetParam())) return;
    for (const Read& r : c.reads) {
      // Fresh for each read, so a failed one is compared as an empty string and not with the value
      // before it.
      std::string value;
      EXPECT_EQ(_read_profile(&profile_, r.section, r.key, value, nullptr), 1)
          << when << " [" << r.section << "] " << r.key;
      EXPECT_EQ(value, r.value) << when << " [" << r.section << "] " << r.key;
    }
  }
};

TEST_P(LoadedFiles, OnlyTheWrittenLinesChange) {
  const int mode = GetParam();
  // The expected lines depend on the mode, so the cases run in a loop inside one test and
  // SCOPED_TRACE names the one that failed. They share profile_, which has to be closed before the
  // next case opens it.
  for (const LoadedCase& c : loaded_cases(mode)) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("l.ini", file_of(mode, c.before));
    ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode), 1);
    for (const Write& w : c.writes)
      EXPECT_EQ(_write_profile(&profile_, w.section, w.key, w.value, nullptr), w.result);
    expect_reads(c, "before the save");
    ASSERT_EQ(_close_profile(&profile_), 1);
    EXPECT_EQ(dir.read("l.ini"), file_of(mode, c.after));
    ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode), 1);
    // Reading the same values as before the save shows that the lines in memory and those in the
    // file agree on where each key belongs.
    expect_reads(c, "after the reload");
    ASSERT_EQ(_close_profile(&profile_), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(WritingModes, LoadedFiles, ::testing::ValuesIn(kWritingModes),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

// ---- the line limit ------------------------------------------------------------------

struct LimitCase {
  int mode;
  std::size_t longest;  // key length plus value length that still reads back whole
};

class LineLimit : public ProfileTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LineLimit, LongestAcceptedWriteReadsBackWhole) {
  const int mode = GetParam().mode;
  const std::string key = "key";
  // The key takes three characters of the limit: for 8189 the value has 8186.
  const std::string value(GetParam().longest - key.size(), 'v');
  const std::string file = dir.file("limit.ini");
  ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode), 1);
  // One character more is refused, and the shorter value below is then accepted by the same
  // profile.
  EXPECT_EQ(_write_profile(&profile_, "S", key.c_str(), (value + "v").c_str(), nullptr), 0);
  ASSERT_EQ(_write_profile(&profile_, "S", key.c_str(), value.c_str(), nullptr), 1);
  // A line cut or split at loading would disturb what follows it, so the next key is read back
  // too.
  ASSERT_EQ(_write_profile(&profile_, "S", "after", "1", nullptr), 1);
  ASSERT_EQ(_close_profile(&profile_), 1);
  // Each writing mode has its reading partner one number below.
  ASSERT_EQ(_open_profile(&profile_, file.c_str(), mode - 1), 1);
  std::string back;
  ASSERT_EQ(_read_profile(&profile_, "S", key.c_str(), back, nullptr), 1);
  EXPECT_EQ(back, value);
  ASSERT_EQ(_read_profile(&profile_, "S", "after", back, nullptr), 1);
  EXPECT_EQ(back, "1");
}

// Key, separator and value make 8190 characters in each mode, two below _profile_max_line(): 8189
// + 1 for "=", 8187 + 3 for " = ", and 8188 + 1 plus the line feed that a scrambled line keeps.
INSTANTIATE_TEST_SUITE_P(Modes, LineLimit,
                         ::testing::Values(LimitCase{PROFILE_WRITE, 8189},
                                           LimitCase{PROFILE_WRITE_CONF, 8187},
                                           LimitCase{PROFILE_WRITE_SCRAMBLED, 8188}));

TEST_F(ProfileTest, OverTheFormatLimitIsRefused) {
  ASSERT_EQ(_open_profile(&profile_, dir.file("limit.ini").c_str(), PROFILE_WRITE), 1);
  EXPECT_EQ(_profile_max_line(), 8192);
  // The value alone is as long as the limit, so no key could make it fit.
  const std::string value(8192, 'v');
  EXPECT_EQ(_write_profile(&profile_, "S", "k", value.c_str(), nullptr), 0);
}

// ---- opening, closing, saving --------------------------------------------------------

TEST_F(ProfileTest, OpenRules) {
  EXPECT_EQ(_open_profile(&profile_, dir.file("missing.ini").c_str(), PROFILE_READ), 0);
  EXPECT_EQ(profile_.open, 0);
  // Modes run from 1 to 14; 0 and 15 are the first numbers outside.
  EXPECT_EQ(_open_profile(&profile_, dir.file("x.ini").c_str(), 0), 0);
  EXPECT_EQ(_open_profile(&profile_, dir.file("x.ini").c_str(), 15), 0);
  EXPECT_EQ(_open_profile(nullptr, dir.file("x.ini").c_str(), 1), 0);
  // A writing mode creates a missing file and puts the header comment in it at once, while a
  // reading mode fails on it.
  ASSERT_EQ(_open_profile(&profile_, dir.file("new.ini").c_str(), PROFILE_WRITE), 1);
  EXPECT_EQ(dir.read("new.ini"), profile_header_comment());
  // Opening the same file again answers 1 and leaves the profile in its writing mode, as the
  // accepted write below shows. Another file is refused as long as this one is open.
  EXPECT_EQ(_open_profile(&profile_, dir.file("new.ini").c_str(), PROFILE_READ), 1);
  // File names are case-sensitive here: another spelling is another file.
  EXPECT_EQ(_open_profile(&profile_, dir.file("NEW.INI").c_str(), PROFILE_READ), 0);
  EXPECT_EQ(_open_profile(&profile_, dir.file("other.ini").c_str(), PROFILE_WRITE), 0);
  EXPECT_EQ(_write_profile(&profile_, "S", "k", "v", nullptr), 1);
  EXPECT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(_close_profile(&profile_), 0);
  EXPECT_EQ(dir.read("new.ini"), std::string(profile_header_comment()) + "\r\n[S]\r\nk=v\r\n");
  // Odd modes read and even modes write.
  for (int mode = 1; mode <= 14; ++mode) EXPECT_EQ(_profile_is_readonly_mode(mode), mode % 2) << mode;
}

TEST_F(ProfileTest, ReadOnlyProfileRefusesWritesAndIsNeverSaved) {
  dir.write("r.ini", kBase);
  ASSERT_EQ(_open_profile(&profile_, dir.file("r.ini").c_str(), PROFILE_READ), 1);
  EXPECT_EQ(_write_profile(&profile_, "S", "a", "2", nullptr), 0);
  // The close succeeds although the write was refused, because a read-only profile has nothing to
  // save.
  EXPECT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("r.ini"), kBase);
}

TEST_F(ProfileTest, ReadIntoSmallBufferIsBounded) {
  dir.write("r.ini", kBase);
  ASSERT_EQ(_open_profile(&profile_, dir.file("r.ini").c_str(), PROFILE_READ), 1);
  char buffer[8];
  // Filling the buffer first makes a write beyond the given size visible.
  std::memset(buffer, 'z', sizeof buffer);
  // Size 4 leaves room for three characters and the terminator. The cut value still counts as
  // found.
  EXPECT_EQ(_read_profile(&profile_, "S", "@$tmp_key$@00000", buffer, 4, nullptr), 1);
  EXPECT_STREQ(buffer, "fre");
  EXPECT_EQ(buffer[4], 'z');
}

// A file-size limit that makes the write of a new file fail part-way.
class SmallFileSizeLimit {
 public:
  SmallFileSizeLimit() {
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error, which is what the tests need.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_action_);
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Lowers just the soft limit, so the destructor may raise it again without special rights.
    rlimit small = previous_;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // Lifts the limit before it restores the signal action, so there is no moment in which a long
  // write could end the process.
  ~SmallFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    sigaction(SIGXFSZ, &previous_action_, nullptr);
  }

 private:
  struct sigaction previous_action_ {};
  rlimit previous_{};
};

// Comes to 28096 bytes, well above the limit of 4096, so the new file cannot be written whole.
const std::string kBigFile = crlf({"[S]", "k=v", "big=" + std::string(8000, 'b')}) +
                             crlf(std::vector<std::string>(20, "f=" + std::string(1000, 'y')));

TEST_F(ProfileTest, FailedSaveKeepsTheOldFile) {
  const std::string original = kBigFile;
  dir.write("keep.ini", original);
  ASSERT_EQ(_open_profile(&profile_, dir.file("keep.ini").c_str(), PROFILE_WRITE), 1);
  ASSERT_EQ(_write_profile(&profile_, "S", "k", "changed", nullptr), 1);
  int result = 0;
  {
    SmallFileSizeLimit limit;
    result = _close_profile(&profile_);
  }
  EXPECT_EQ(result, 0);
  // A failed save still closes the profile, so the changes in memory are gone.
  EXPECT_EQ(profile_.open, 0);
  EXPECT_EQ(dir.read("keep.ini"), original);
  // Anything besides keep.ini would be a file that the broken save left in the directory.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists();
  EXPECT_EQ(entries, 1) << "the half-written file was left behind";
}

TEST_F(ProfileTest, OneShotWriteWhoseSaveFailedIsAFailure) {
  dir.write("keep.ini", kBigFile);
  int result = 1;
  {
    SmallFileSizeLimit limit;
    result = _write_profile_file("S", "k", "changed", dir.file("keep.ini").c_str());
  }
  // The one-shot call opens, writes and closes; the write in memory works, so the failure has to
  // come from the close.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read("keep.ini"), kBigFile);
}

// Runs `body` in a child process of an ordinary user (root gives its rights up first);
// the child's exit code.
template <typename Body>
int exit_code_as_ordinary_user(Body body) {
  // The child leaves by _exit, so it runs neither the destructors nor the exit handlers it shares
  // with the parent, and its temporary directory stays for the parent to check.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes before the user, because a process that gave up root may no longer change its
    // groups. Code 90 tells this failure apart from the codes of the body.
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 means that the child was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ProfileTest, ReadOnlyFileOpensWritableButIsNeverReplaced) {
  namespace fs = std::filesystem;
  dir.write("ro.ini", kBase);
  // The directory is open to all users, so a refusal can only come from the permissions of the
  // file itself. Replacing a file by a rename needs rights on the directory, not on the file.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.file("ro.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string file = dir.file("ro.ini");
  // Root passes permission checks, so the test would show nothing when run as root. Each step
  // returns its own code, which tells how far the child came.
  const int code = exit_code_as_ordinary_user([&] {
    PROFILE p{};
    if (_open_profile(&p, file.c_str(), PROFILE_WRITE) != 1) return 1;
    std::string value;
    if (_read_profile(&p, "S", "a", value, nullptr) != 1 || value != "1") return 2;
    if (_write_profile(&p, "S", "a", "2", nullptr) != 1) return 3;
    // The write succeeds in memory, and the close must then report that the file was not saved.
    return _close_profile(&p) == 0 ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.read("ro.ini"), kBase);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, SaveIntoVanishedDirectoryFails) {
  std::filesystem::create_directory(dir.file("sub"));
  const std::string file = dir.file("sub/x.ini");
  ASSERT_EQ(_open_profile(&profile_, file.c_str(), PROFILE_WRITE), 1);
  ASSERT_EQ(_write_profile(&profile_, "S", "k", "v", nullptr), 1);
  // Opening created the file, so the directory can vanish only now: the save is the step that
  // meets the loss.
  std::filesystem::remove_all(dir.file("sub"));
  EXPECT_EQ(_close_profile(&profile_), 0);
}

TEST_F(ProfileTest, SaveKeepsPermissions) {
  dir.write("p.ini", kBase);
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a save
  // that did not carry the permissions over would show.
  std::filesystem::permissions(dir.file("p.ini"), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::group_read);
  ASSERT_EQ(_write_profile_file("S", "a", "5", dir.file("p.ini").c_str()), 1);
  EXPECT_EQ(std::filesystem::status(dir.file("p.ini")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

TEST_F(ProfileTest, SaveThroughLinkKeepsTheLink) {
  dir.write("real.ini", kBase);
  std::filesystem::create_symlink(dir.file("real.ini"), dir.file("link.ini"));
  ASSERT_EQ(_write_profile_file("S", "a", "7", dir.file("link.ini").c_str()), 1);
  // A rename onto the link's own name would turn it into a plain file and leave real.ini
  // unchanged; this check and the read of real.ini cover both.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
  std::string value;
  ASSERT_EQ(_read_profile_file("S", "a", value, dir.file("real.ini").c_str()), 1);
  EXPECT_EQ(value, "7");
}

TEST_F(ProfileTest, GlobalProfileAndOneShots) {
  const std::string file = dir.file("g.ini");
  ASSERT_EQ(_open_global_profile(file.c_str(), PROFILE_WRITE), 1);
  // Blanks and tabs around the value are stored as given. The ordinary read trims them and the raw
  // read returns them.
  EXPECT_EQ(_write_global_profile("settings", "host", "  127.0.0.1\t ", file.c_str()), 1);
  char buffer[32];
  ASSERT_EQ(_read_global_profile("settings", "host", buffer, sizeof buffer, file.c_str()), 1);
  EXPECT_STREQ(buffer, "127.0.0.1");
  std::string raw;
  ASSERT_EQ(_read_global_profile_raw("settings", "host", raw, file.c_str()), 1);
  EXPECT_EQ(raw, "  127.0.0.1\t ");
  EXPECT_EQ(_close_global_profile(), 1);
  std::string value;
  // The one-shot read opens the file anew, so it proves that closing the global profile saved the
  // value.
  EXPECT_EQ(_read_profile_file("settings", "host", value, file.c_str()), 1);
  EXPECT_EQ(value, "127.0.0.1");
  EXPECT_EQ(_write_profile_file_conf("conf", "k", "v", file.c_str()), 1);
  // In this mode the '#' would start a comment and cut the value to "w", so the write is refused
  // and the old "v" stays.
  EXPECT_EQ(_write_profile_file_conf("conf", "k", "w # would read back as w", file.c_str()), 0);
  EXPECT_EQ(_read_profile_file_conf("conf", "k", value, file.c_str()), 1);
  EXPECT_EQ(value, "v");
}

// Open profiles keep their lookups apart, even of the same names in the same order.
TEST_F(ProfileTest, SeveralOpenProfilesKeepTheirOwnKeys) {
  dir.write("one.ini", crlf({"[S]", "k=1", "j=1"}));
  dir.write("two.ini", crlf({"[S]", "k=2"}));
  PROFILE other{};
  ASSERT_EQ(_open_profile(&profile_, dir.file("one.ini").c_str(), PROFILE_WRITE), 1);
  ASSERT_EQ(_open_profile(&other, dir.file("two.ini").c_str(), PROFILE_WRITE), 1);
  std::string value;
  // Both lookups use the same names, one right after the other, so a result remembered across
  // profiles would give the wrong value.
  ASSERT_EQ(_read_profile(&profile_, "S", "k", value, nullptr), 1);
  EXPECT_EQ(value, "1");
  ASSERT_EQ(_read_profile(&other, "S", "k", value, nullptr), 1);
  EXPECT_EQ(value, "2");
  EXPECT_EQ(_write_profile(&profile_, "S", "k", "x", nullptr), 1);
  // "j" exists in one.ini alone until the next line adds it to the other profile.
  EXPECT_EQ(_read_profile(&other, "S", "j", value, nullptr), 0);
  EXPECT_EQ(_write_profile(&other, "S", "j", "y", nullptr), 1);
  ASSERT_EQ(_read_profile(&profile_, "S", "j", value, nullptr), 1);
  EXPECT_EQ(value, "1");
  ASSERT_EQ(_read_profile(&other, "S", "k", value, nullptr), 1);
  EXPECT_EQ(value, "2");
  // TearDown knows profile_ alone, so the second profile has to be closed here.
  EXPECT_EQ(_close_profile(&other), 1);
  EXPECT_EQ(_close_profile(&profile_), 1);
  EXPECT_EQ(dir.read("one.ini"), crlf({"[S]", "k=x", "j=1"}));
  EXPECT_EQ(dir.read("two.ini"), crlf({"[S]", "k=2", "j=y"}));
}

TEST_F(ProfileTest, CreateDestroyAndDump) {
  dir.write("d.ini", kBase);
  PROFILE* p = _create_profile(dir.file("d.ini").c_str(), PROFILE_READ);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(_dump_profile(p), 10);  // the nine lines and the hidden section's header
  // Takes the address of the pointer and sets it to null, so the second call finds nothing to
  // destroy and answers 0.
  EXPECT_EQ(_destroy_profile(&p), 1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(_destroy_profile(&p), 0);
  // A file that does not open gives no profile, so there is nothing to destroy afterwards.
  EXPECT_EQ(_create_profile(dir.file("none.ini").c_str(), PROFILE_READ), nullptr);
}

TEST_F(ProfileTest, EmptyFileReadsAsOneLineWithoutText) {
  dir.write("e.ini", "");
  ASSERT_EQ(_open_profile(&profile_, dir.file("e.ini").c_str(), PROFILE_READ), 1);
  // The first line is a member of the profile itself and is there even when the file is empty,
  // which is why the dump counts one line. Code that walks the lines must expect its text to be
  // null.
  EXPECT_EQ(profile_.first.text, nullptr);
  EXPECT_EQ(_dump_profile(&profile_), 1);
}

}  // namespace
