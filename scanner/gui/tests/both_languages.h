#pragma once
// Lookout's window tests run once per language, in the test kit's Qt application.
#include <gtest/gtest.h>

#include <string>

#include "platform/qt/qt_translations.h"
#include "scanner/lookout_texts.h"
#include "tests/testkit/qt_fixture.h"

// A window test run once per language: the parameter is the user's locale.
class InBothLanguages : public tessera::testkit::QtFixtureWithParam<const char*> {
 protected:
  void SetUp() override { UseLanguage(GetParam()); }
  void TearDown() override { UseLanguage("en_US.UTF-8"); }
  // As the program does: our texts and Qt's own in the language of the locale.
  static void UseLanguage(const char* locale) {
    SelectLookoutLanguage(locale);
    platform::UseQtTranslations(LookoutTexts().Language());
  }
  // "en" or "de", for the names of the pictures.
  std::string Lang() const { return std::string(GetParam()).substr(0, 2); }
};

inline const auto kBothLanguages = testing::Values("en_US.UTF-8", "de_DE.UTF-8");
inline std::string LanguageName(const testing::TestParamInfo<const char*>& info) {
  return std::string(info.param).substr(0, 2);
}
