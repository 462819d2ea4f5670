#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/debug_report.h"
#include "tests/testkit/scrambled_file.h"
#include "tests/testkit/temp_dir.h"
#include "wizard/lib/upsdb.h"

// An open upstyp.ups: the scrambled form of a plain twin kept in data/, written with the tests'
// own scramble table into a temporary folder.
class UpsdbFixture : public testing::Test {
 protected:
  explicit UpsdbFixture(const char* twinPath) : twinPath_(twinPath) {}

  void SetUp() override {
    profile_set_scramble_table(tessera::testkit::kTestScrambleTable);
    setenv(kYDbgConfigEnv, dir.file("no-debug.ini").c_str(), 1);
    const std::string twin = tessera::testkit::read_source_file(twinPath_);
    ASSERT_FALSE(twin.empty()) << twinPath_;
    path = dir.write("upstyp.ups", tessera::testkit::scramble_lines(twin));
    db = _open_upsdb(path.c_str());
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override { _close_upsdb(db); }

  tessera::testkit::TempDir dir;
  std::string path;
  UPSDB* db = nullptr;

 private:
  const char* twinPath_;
};
