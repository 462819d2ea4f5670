/*
 * Feeds byte streams to a TaplinkFrameReader in the read sizes a table gives, and compares the
 * text that each read yields. All chunks of a case go through one reader, so split openers and
 * frames spanning reads test the state it carries from call to call.
 */
#include "tools/trace/taplink_frames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tesstrace {
namespace {

using namespace std::string_literals;

struct FrameCase {
  const char* name;
  std::vector<std::string> chunks;  // the reads, in order
  std::vector<std::string> texts;   // the text each read yields
};

// Test names carry the case; the case itself prints as its name.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameReading : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameReading, ChunkByChunk) {
  const FrameCase& c = GetParam();
  TaplinkFrameReader reader;
  // The loop indexes texts by the number of the chunk, so unequal lists must stop the test first.
  ASSERT_EQ(c.chunks.size(), c.texts.size());
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    EXPECT_EQ(reader.feed(c.chunks[i]), c.texts[i]) << "read " << i;
  }
}

// The s suffix keeps the bytes after a NUL, where a plain literal would end. Some literals are cut
// in two because a hex escape takes in every hex digit that follows: \x00 directly before b would
// be read as the one escape \x00b.
const FrameCase kFrameCases[] = {
    {"OneFrame", {"\xC1\x02\x00hello\xC0"s}, {"hello"}},
    {"BytesOutsideFramesDropped",
     {"noise\xC1\x02\x00"
      "a\xC0"
      "junk\xC1\x02\x00"
      "b\xC0tail"s},
     {"ab"}},
    {"OpenerSplitAfterFirstByte", {"\xC1"s, "\x02\x00text\xC0"s}, {"", "text"}},
    {"OpenerSplitAfterSecondByte", {"x\xC1\x02"s, "\x00text\xC0"s}, {"", "text"}},
    {"OpenerOneByteAPerRead", {"\xC1"s, "\x02"s, "\x00"s, "t"s, "\xC0"s}, {"", "", "", "t", ""}},
    {"FrameSpansReads",
     {"\xC1\x02\x00par"s, "tial"s,
      "\xC0"
      "after"s},
     {"par", "tial", ""}},
    {"NulInsideFrameDropsOnlyItself",
     {"\xC1\x02\x00"
      "a\x00"
      "b\xC0"s},
     {"ab"}},
    {"IncompleteOpenerIsNoFrame", {"\xC1\x02x\xC0zz"s, "\x02\x00no"s}, {"", ""}},
    {"OpenerBytesInsideFrameAreText",
     {"\xC1\x02\x00"
      "a\xC1"
      "b\xC0"s},
     {"a\xC1"
      "b"}},
    {"EmptyRead", {""s}, {""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameReading, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesstrace
