// The reader is what every image test relies on, so it must see each kind of damage.
#include "testbed/flashdisk_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tools/disk/flashdisk_writer.h"

namespace {

namespace reader = flashdisk_reader;
using Bytes = std::vector<std::uint8_t>;

// 8 KB, big-endian: map of 16 bytes, blocks from offset 56. Block 0 root, 1 a.txt
// (600 bytes in blocks 2 and 3), 4 sub, 5 its ".", 6 its "..", 7 b.txt; 8 to 14 free.
constexpr std::size_t kBlocks = 56;
// Builds one small disk image with the writer, checks that the reader accepts it, then damages a
// fresh copy in one way per test case and expects the reader to report a problem. The damage table
// addresses bytes by fixed offsets, so it depends on the block numbers that example_image
// produces. This function turns a block number into its byte offset: block 3 starts at 56 + 3 *
// 512 = 1592.
constexpr std::size_t block(std::size_t n) { return kBlocks + n * 512; }

// The order of the calls fixes which block each entry gets; adding or moving one shifts the
// targets of the damage table. The fixed date and time keep the entries the same in each run.
Bytes example_image() {
  flashdisk::FlashDiskWriter writer(flashdisk::Edition::tessera, flashdisk::ByteOrder::big);
  writer.init_image(8 * 1024);
  const flashdisk::EntryTime when{"01.02.2003", "04:05:06"};
  std::optional<flashdisk::FlashDiskFile> a = writer.create_file("/a.txt", when);
  const Bytes content(600, 0x41);
  writer.image_write_file(content.data(), 1, content.size(), *a);
  writer.create_image_dir("/sub", 0, when);
  writer.create_file("/sub/b.txt", when);
  return Bytes(writer.image().begin(), writer.image().end());
}

TEST(Reader, AcceptsTheSoundImage) {
  const Bytes image = example_image();
  const reader::Image read = reader::read_image(image);
  // The streamed front() is evaluated only when the expectation fails, so it is not called on an
  // empty list.
  EXPECT_TRUE(read.problems.empty()) << read.problems.front();
  EXPECT_EQ(read.tree.at("/a.txt").content, std::string(600, 'A'));
  // Cuts the length of the seven free blocks: 8192 - 3584 = 4608 bytes. Block 7 ends at 4152, so
  // the 456 bytes that the full image has after block 14 are still matched by 456 bytes here.
  const Bytes compact(image.begin(), image.begin() + 8192 - 7 * 512);
  EXPECT_TRUE(reader::read_image(compact).compact);
}

// name becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores. apply gets the whole vector and may change its length as well as its bytes.
struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
};

class ReaderFinds : public ::testing::TestWithParam<Damage> {};

TEST_P(ReaderFinds, TheDamage) {
  Bytes image = example_image();
  GetParam().apply(image);
  // Passes on any reported problem, without checking that it is the one the case is named after.
  EXPECT_FALSE(reader::read_image(image).problems.empty());
}

// The map has one byte per block from offset 40, so 40 + 9 marks free block 9 and 40 + 3 marks
// block 3, which holds content.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderFinds,
    ::testing::Values(Damage{"Magic", [](Bytes& b) { b[1] = 'x'; }},
                      Damage{"FreeCount", [](Bytes& b) { b[35] += 1; }},
                      Damage{"MapSetForFreeBlock", [](Bytes& b) { b[40 + 9] = 1; }},
                      Damage{"MapClearForUsedBlock", [](Bytes& b) { b[40 + 3] = 0; }},
                      Damage{"DataByte", [](Bytes& b) { b[block(2) + 17] ^= 1; }},
                      Damage{"ChecksumField", [](Bytes& b) { b[block(3) + 511] ^= 1; }},
                      Damage{"ByteAfterContent", [](Bytes& b) { b[block(3) + 94] = 0; }},
                      Damage{"FreeBlockNotErased", [](Bytes& b) { b[block(10) + 3] = 0; }},
                      Damage{"TailNotErased", [](Bytes& b) { b.back() = 0; }},
                      Damage{"CycleInChain", [](Bytes& b) { b[block(7) + 3] = 1; }},
                      Damage{"WrongPrev", [](Bytes& b) { b[block(4) + 1] = 0; }},
                      Damage{"RootCount", [](Bytes& b) { b[block(0) + 7] = 4; }},
                      Damage{"DotDotParent", [](Bytes& b) { b[block(6) + 511] = 5; }},
                      Damage{"FileLongerThanChain", [](Bytes& b) { b[block(1) + 6] = 0x04; }},
                      Damage{"NameNotZeroFilled", [](Bytes& b) { b[block(1) + 36 + 20] = 'x'; }},
                      Damage{"DateMalformed", [](Bytes& b) { b[block(1) + 14] = '/'; }},
                      Damage{"Truncated", [](Bytes& b) { b.pop_back(); }},
                      Damage{"CompactCutTooShort", [](Bytes& b) { b.resize(block(7)); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
