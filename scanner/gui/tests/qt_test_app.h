#pragma once
// The Qt application of a Lookout window test program (the test kit's) and its languages.
// Include it in one source file per test program.
#include <gtest/gtest.h>

#include <string>

#include "scanner/gui/lookout_texts.h"
#include "tests/testkit/qt_test_app.h"

using tessera::testkit::EnsureQtApplication;
using tessera::testkit::WaitFor;

// A window test run once per language: the parameter is the user's locale.
class InBothLanguages : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { EnsureQtApplication(); }
  void SetUp() override { SelectLookoutLanguage(GetParam()); }
  void TearDown() override { SelectLookoutLanguage("en_US.UTF-8"); }
  // "en" or "de", for the names of the pictures.
  std::string Lang() const { return std::string(GetParam()).substr(0, 2); }
};

inline const auto kBothLanguages = testing::Values("en_US.UTF-8", "de_DE.UTF-8");
inline std::string LanguageName(const testing::TestParamInfo<const char*>& info) {
  return std::string(info.param).substr(0, 2);
}
