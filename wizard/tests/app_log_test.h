#pragma once
// A test with a folder of its own, in which the application writes its log.
#include "tests/testkit/temp_dir.h"
#include "wizard/firmhand_app.h"

#include <gtest/gtest.h>

#include <string>

class AppLogTest : public testing::Test {
 protected:
  void SetUp() override {
    theApp.bWriteLog = true;
    theApp.OpenLog(dir.path());
  }
  void TearDown() override { theApp.CloseLog(); }
  // Closes the log and returns what it holds.
  std::string log() {
    theApp.CloseLog();
    return dir.read("flash.log");
  }
  tessera::testkit::TempDir dir;
};
