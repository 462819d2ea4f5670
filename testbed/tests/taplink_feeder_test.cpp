#include <gtest/gtest.h>

#include "testbed/sim_adapter.h"

namespace {

TEST(TaplinkFeeder, FrameWrapsTextInOpenerAndCloser) {
  EXPECT_EQ(testbed::TaplinkFeeder::frame("hi"), std::string("\xC1\x02\x00hi\xC0", 6));
}

}  // namespace
