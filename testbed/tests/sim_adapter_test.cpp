#include <gtest/gtest.h>

#include "testbed/sim_adapter.h"

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(UploadChecksum, SumsBigEndianWordsWithPartialLastWord) {
  EXPECT_EQ(testbed::upload_checksum(bytes("abc")), 1633837824u);
}

}  // namespace
