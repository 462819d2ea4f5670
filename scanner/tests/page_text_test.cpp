/*
 * Feeds fixed texts to the scanner's text functions and compares the results byte for byte. The
 * firmware and UTF-8 tests are driven by tables: each row is one test, and its name becomes the
 * test's suffix. The other tests hold their inputs inline and cover charset detection, the lookup
 * of adapter types and the building of the update query and the login body. No test depends on
 * another or on their order.
 */
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "scanner/page_text.h"
#include "scanner/rest_probe.h"
#include "scanner/status_probe.h"
#include "scanner/update_check.h"

namespace {

struct SplitCase {
  // GoogleTest accepts letters, digits and underscores here, and the name must be unique within
  // the table.
  const char* name;
  const char* text;
  const char* separator;
  const char* display;
  const char* numeric;
  const char* oem;
};

class FirmwareSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FirmwareSplit, GivesDisplayNumericAndOem) {
  // The outputs start as "x", so an output the function leaves untouched shows up, even where an
  // empty text is expected.
  std::string oem = "x", numeric = "x", display = "x";
  ASSERT_TRUE(SplitFirmwareVersion(GetParam().text, GetParam().separator, &oem, &numeric, &display));
  EXPECT_EQ(display, GetParam().display);
  EXPECT_EQ(numeric, GetParam().numeric);
  EXPECT_EQ(oem, GetParam().oem);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FirmwareSplit,
    ::testing::Values(SplitCase{"StatusPage", "AX310 v 4.26.11 (DE)", "v ", "4.26", "426", "11"},
                      SplitCase{"NoSeparator", "AX310 4.26.11", "v ", "?.?", "??", ""},
                      SplitCase{"NoMinor", "AX310 v 4", "v ", "4.?", "4?", ""},
                      SplitCase{"NoOem", "AX310 v 3.99", "v ", "3.99", "399", ""},
                      SplitCase{"OnlyBetweenFirstAndSecondSeparator", "a v 4.30.7 v 9.9.9", "v ", "4.30",
                                "430", "7"},
                      SplitCase{"Rest", "AX330 V 4.10.12 (EN)", "V", "4.10", "410", "12"},
                      SplitCase{"RestWithoutV", "4.10.12", "V", "?.?", "??", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The oem and numeric outputs are required, while display may be null.
TEST(FirmwareSplit, MissingOutputsFail) {
  std::string text;
  EXPECT_FALSE(SplitFirmwareVersion("a v 1.2", "v ", nullptr, &text, &text));
  EXPECT_FALSE(SplitFirmwareVersion("a v 1.2", "v ", &text, nullptr, &text));
  EXPECT_TRUE(SplitFirmwareVersion("a v 1.2", "v ", &text, &text, nullptr));
}

// Byte 81 has no character in Windows-1252 and is passed on as U+0081, so no input byte gets lost.
TEST(PageCharset, Windows1252BecomesUtf8) {
  EXPECT_EQ(platform::windows1252_to_utf8("M\xFCnchen \x80 \x93x\x94 \x81"),
            "M\xC3\xBCnchen \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC2\x81");
  EXPECT_EQ(platform::windows1252_to_utf8("plain ASCII"), "plain ASCII");
}

TEST(PageCharset, Utf8IsDeclaredInThePageOrTheHeaderInAnyCase) {
  EXPECT_TRUE(DeclaresUtf8("<meta content=\"text/html; Charset=Utf-8\">", ""));
  EXPECT_TRUE(DeclaresUtf8("<html>", "text/html; charset=UTF-8"));
  EXPECT_FALSE(DeclaresUtf8("<meta content=\"text/html; charset=iso-8859-1\">", "text/html"));
  EXPECT_TRUE(DeclaresUtf8("<meta charset=\"utf-8\">", ""));
  EXPECT_TRUE(DeclaresUtf8("<meta charset = 'UTF-8'>", ""));
  EXPECT_TRUE(DeclaresUtf8("", "text/html; charset=\"utf-8\""));
  EXPECT_FALSE(DeclaresUtf8("<meta charset=\"utf-16\">", ""));
  // The word charset counts only with an equals sign and a value after it.
  EXPECT_FALSE(DeclaresUtf8("<p>charset</p> utf-8", ""));
  EXPECT_FALSE(DeclaresUtf8("<p>charset=</p>", ""));
}

struct Utf8Case {
  const char* name;
  std::string text;
  std::string replaced;  // with U+FFFD for every ill-formed part
};

const std::string kReplaced = "\xEF\xBF\xBD";

class Utf8Texts : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Texts, IllFormedPartsAreReplaced) {
  const Utf8Case& c = GetParam();
  // IsUtf8 must hold exactly for the rows whose text needs no replacement.
  EXPECT_EQ(IsUtf8(c.text), c.text == c.replaced);
  EXPECT_EQ(ReplaceInvalidUtf8(c.text), c.replaced);
  EXPECT_TRUE(IsUtf8(ReplaceInvalidUtf8(c.text)));
}

// A character that is cut short gets one mark for all its bytes, as E2 82 does. Bytes that cannot
// begin or continue a character get one each: A0 may not follow ED, so the surrogate ED A0 80
// gives three.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Texts,
    ::testing::Values(Utf8Case{"Ascii", "plain", "plain"}, Utf8Case{"Empty", "", ""},
                      Utf8Case{"EveryLength", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                               "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
                      Utf8Case{"Windows1252Byte", "M\xFCnchen", "M" + kReplaced + "nchen"},
                      Utf8Case{"StrayContinuationBytes", "a\x80\xBF", "a" + kReplaced + kReplaced},
                      Utf8Case{"CutAtTheEnd", "ab\xE2\x82", "ab" + kReplaced},
                      Utf8Case{"CutBeforeTheNextCharacter", "\xF0\x9F\x98x", kReplaced + "x"},
                      Utf8Case{"Overlong", "\xC0\xAF\xE0\x80\xAF",
                               kReplaced + kReplaced + kReplaced + kReplaced + kReplaced},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", kReplaced + kReplaced + kReplaced},
                      Utf8Case{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80\xF5",
                               kReplaced + kReplaced + kReplaced + kReplaced + kReplaced}),
    [](const auto& info) { return std::string(info.param.name); });

// A known name at the start is not enough: "AX320 Minislot 16/32" is 23, not the 7 of "AX320".
// Case and blanks count too, so callers must trim first.
TEST(AdapterTypes, NamesAreComparedWhole) {
  EXPECT_EQ(GetDevID("AX310e"), 14);
  EXPECT_EQ(GetDevID("AX320"), 7);
  EXPECT_EQ(GetDevID("AX320 Minislot 16/32"), 23);
  EXPECT_EQ(GetDevID("Plantwarden IV"), 24);
  EXPECT_EQ(GetDevID("ax320"), -1);
  EXPECT_EQ(GetDevID(" AX320"), -1);
  EXPECT_EQ(GetDevID(""), -1);
}

// Reserved characters are percent-encoded, so "1&dev=9" stays one oem value, 1%26dev%3D9.
TEST(UpdateQuery, DeviceTextsCannotAddParametersOrPaths) {
  EXPECT_EQ(UpdateCheckQuery("426", "11", "7"), "cgi-bin/krx_update.cgi?ver=426&oem=11&dev=7");
  EXPECT_EQ(UpdateCheckQuery("??", "1&dev=9", "AX330 /../x#"),
            "cgi-bin/krx_update.cgi?ver=%3F%3F&oem=1%26dev%3D9&dev=AX330%20%2F..%2Fx%23");
}

TEST(RestLogin, BodyIsCompactJsonInOrder) {
  EXPECT_EQ(RestLoginBody("admin", "pw"), R"({"userName":"admin","password":"pw"})");
  EXPECT_EQ(RestLoginBody("a\"b", "c\\d\"}"), R"({"userName":"a\"b","password":"c\\d\"}"})");
}

}  // namespace
