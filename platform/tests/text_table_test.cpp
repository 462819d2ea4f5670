/*
 * Tests the text tables from the locale name down to the formatted text. Small tables, built in
 * code or from table text, show which language is picked, where a missing text comes from and how
 * a broken line is reported. The tests of the user's locale set environment variables, which the
 * whole process shares, so they clear them again before they end. A broken embedded table ends the
 * process, so that case runs as a death test.
 */
#include "platform/text_table.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::TextTable;

TextTable EnglishGermanAndSwiss() {
  TextTable texts;
  texts.Add("en", {{1, "Device"}, {2, "Update"}, {3, "Only English"}});
  texts.Add("de", {{1, "Gerät"}, {2, "Update"}});
  texts.Add("de_CH", {{1, "Gerät (CH)"}});
  return texts;
}

struct LocaleCase {
  const char* locale;
  const char* language;
  const char* text1;
};

class LanguagePick : public testing::TestWithParam<LocaleCase> {};

TEST_P(LanguagePick, RegionThenLanguageThenEnglish) {
  TextTable texts = EnglishGermanAndSwiss();
  EXPECT_EQ(texts.Select(GetParam().locale), GetParam().language);
  EXPECT_EQ(texts.Get(1), GetParam().text1);
  // A text the picked table lacks comes from English.
  EXPECT_EQ(texts.Get(3), "Only English");
  EXPECT_EQ(texts.Get(99), "");
}

// de_AT has no table of its own and falls back to de, while de_CH has one; fr_FR, C, POSIX and an
// empty locale end at en.
INSTANTIATE_TEST_SUITE_P(
    Locales, LanguagePick,
    testing::Values(LocaleCase{"de_DE.UTF-8", "de", "Gerät"}, LocaleCase{"de_AT@euro", "de", "Gerät"},
                    LocaleCase{"de", "de", "Gerät"}, LocaleCase{"de_CH.UTF-8", "de_CH", "Gerät (CH)"},
                    LocaleCase{"en_GB.UTF-8", "en", "Device"}, LocaleCase{"fr_FR.UTF-8", "en", "Device"},
                    LocaleCase{"C", "en", "Device"}, LocaleCase{"POSIX", "en", "Device"},
                    LocaleCase{"", "en", "Device"}));

TEST(TextTableFile, EntriesEscapesCommentsAndCarriageReturns) {
  TextTable texts;
  // Mixes line endings, leaves the last line without one and puts a second '=' into the text of
  // 201. The doubled backslashes reach the parser as single ones.
  const Result added = texts.AddTableText("fr",
                                          "# Lookout, français\n"
                                          "\n"
                                          "113=Appareil\r\n"
                                          "104=Ligne 1\\n\\nLigne 2\\tTab \\\\ fin\n"
                                          "131=%d.%d.%d.*\n"
                                          "200=\n"
                                          "201=a=b");
  ASSERT_TRUE(added.ok) << added.failed;
  texts.Select("fr_FR.UTF-8");
  EXPECT_EQ(texts.Get(113), "Appareil");
  EXPECT_EQ(texts.Get(104), "Ligne 1\n\nLigne 2\tTab \\ fin");
  EXPECT_EQ(texts.Get(131), "%d.%d.%d.*");
  EXPECT_EQ(texts.Get(200), "");
  EXPECT_EQ(texts.Get(201), "a=b");
}

TEST(TextTableFile, ABrokenLineAddsNothingAndIsNamed) {
  // The first line of each sample is valid, so an empty Languages() shows that it was dropped
  // together with the broken second line.
  for (const char* broken : {"113=ok\nno equals sign\n", "113=ok\nx1=letters\n", "113=ok\n=no id\n",
                             "113=ok\n114=bad escape \\q\n", "113=ok\n115=ends in \\"}) {
    TextTable texts;
    const Result added = texts.AddTableText("de", broken);
    EXPECT_FALSE(added.ok) << broken;
    EXPECT_NE(added.failed.find("line 2"), std::string::npos) << added.failed;
    EXPECT_TRUE(texts.Languages().empty()) << broken;
  }
}

TEST(UserLocale, LcAllThenLcMessagesThenLang) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // Clears what the surrounding environment may set, or the "C" below would depend on the machine.
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(platform::UserMessageLocale(), "C");
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(platform::UserMessageLocale(), "en_US.UTF-8");
  setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
  EXPECT_EQ(platform::UserMessageLocale(), "de_DE.UTF-8");
  setenv("LC_ALL", "", 1);  // set but empty counts as not set
  EXPECT_EQ(platform::UserMessageLocale(), "de_DE.UTF-8");
  setenv("LC_ALL", "fr_FR", 1);
  EXPECT_EQ(platform::UserMessageLocale(), "fr_FR");
  for (const char* name : names) unsetenv(name);
}

TEST(ProgramTexts, EveryEmbeddedTableWithTheUserLanguage) {
  const platform::EmbeddedTable tables[] = {{"de", "1=Gerät\n"}, {"en", "1=Device\n2=Update\n"}};
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  // The locale is read during this call, so LC_ALL can go right after it.
  const TextTable texts = platform::LoadProgramTexts("lookout", tables, 2);
  unsetenv("LC_ALL");
  EXPECT_EQ(texts.Language(), "de");
  EXPECT_EQ(texts.Get(1), "Gerät");
  EXPECT_EQ(texts.Get(2), "Update");
}

TEST(ProgramTextsDeathTest, ABrokenTableEndsTheProgramWithItsName) {
  // Starts the test binary afresh for the child instead of only forking, which is unreliable once
  // threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const platform::EmbeddedTable tables[] = {{"en", "1=Device\n"}, {"de", "1=Gerät\nbroken\n"}};
  EXPECT_EXIT(static_cast<void>(platform::LoadProgramTexts("firmhand", tables, 2)),
              testing::ExitedWithCode(1), "^firmhand: broken text table: de table, line 2: broken\n$");
}

TEST(FormatText, FieldsOfTableTexts) {
  EXPECT_EQ(platform::FormatText("Available (%s)", std::string("4.30")), "Available (4.30)");
  EXPECT_EQ(
      platform::FormatText("Network from %s%d to %s%d", std::string("192.168.1."), 1, "192.168.1.", 254),
      "Network from 192.168.1.1 to 192.168.1.254");
  EXPECT_EQ(platform::FormatText("No fields"), "No fields");
  EXPECT_EQ(platform::FormatText(""), "");
  const std::string long_text(5000, 'x');
  // 5000 characters and two brackets make 5002; a cut at a smaller fixed buffer would show here.
  EXPECT_EQ(platform::FormatText("[%s]", long_text).size(), 5002u);
}

}  // namespace
