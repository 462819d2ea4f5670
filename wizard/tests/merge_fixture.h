#pragma once
// The package folder and the run's temporary tree of the configuration-merge and model-check
// tests, and their fixtures.
#include <cstdlib>
#include <string>

#include "app_log_test.h"
#include "support/debug_report.h"
#include "support/profile.h"
#include "tests/testkit/scrambled_file.h"
#include "tests/testkit/temp_dir.h"
#include "wizard/firmhand_app.h"

// A package folder (the test's own folder, which also takes flash.log) with one adapter type
// whose defaults lie in its second firmware folder, and a run's temporary tree.
class MergeFixture : public AppLogTest {
 protected:
  void SetUp() override {
    AppLogTest::SetUp();
    setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1);
    dir.write("firmhand.ini", "[t]\r\nfiles=fw\\old|fw\\new\r\nvoltkeepcfg=defaults\\t.cfg\r\n");
    theApp.bMailtrapEnabled = false;
    theApp.bMailtrapActivate = false;
  }
  void TearDown() override {
    theApp.bMailtrapEnabled = false;
    theApp.bMailtrapActivate = false;
    AppLogTest::TearDown();
  }

  tessera::testkit::TempDir tree;
};

inline std::string crlf(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The scrambled form of a plain twin in wizard/tests/data/, in the tests' own table.
inline std::string scrambled_twin(const std::string& name) {
  profile_set_scramble_table(tessera::testkit::kTestScrambleTable);
  return tessera::testkit::scramble_lines(tessera::testkit::read_source_file("wizard/tests/data/" + name));
}
