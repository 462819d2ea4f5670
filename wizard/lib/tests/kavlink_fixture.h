#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/debug_report.h"
#include "tests/testkit/wait_until.h"
#include "wizard/lib/kavlink.h"

// What every port test of kavlink needs: the library's settings put back afterwards, the ports a
// failed check left open closed, and the library's trace lines caught in Traces().
class KavlinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Traces().clear();
    YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_NONE);
    YDbgSetHook([](int, int, char* text, int) {
      Traces().emplace_back(text);
      return 0;
    });
  }
  void TearDown() override {
    for (int handle : handles_) (void)KVLClose(handle);  // those a failed check left open
    YDbgSetHook(nullptr);
    KVLSetSettings(saved_);
  }

  // The hook is a plain function, so the lines it catches live outside the fixture.
  static std::vector<std::string>& Traces() {
    static std::vector<std::string> traces;
    return traces;
  }

  int Open(const std::string& text, int flow = 0, int with_thread = 1) {
    KVL_PORT_CONFIG config{};
    EXPECT_EQ(KVLParsePortString(text.c_str(), &config, nullptr), 1) << text;
    config.flow = flow;
    const int handle = KVLOpenEx(&config, 255, 255, with_thread);
    if (handle != 0) handles_.push_back(handle);
    return handle;
  }

  void Close(int handle) {
    EXPECT_EQ(KVLClose(handle), 1);
    std::erase(handles_, handle);
  }

  static std::string ReadAll(int handle, std::size_t n) {
    std::string got;
    (void)tessera::testkit::wait_until([&] {
      unsigned char byte = 0;
      while (KVLGetByte(handle, &byte) != 0) got.push_back(static_cast<char>(byte));
      return got.size() >= n;
    });
    return got;
  }

  KvlSettings saved_ = KVLGetSettings();
  std::vector<int> handles_;
};
