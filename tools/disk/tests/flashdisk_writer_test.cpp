/*
 * Checks the image writer by building small images in memory and reading them back with a separate
 * reader. A typical test calls init_image first, then creates folders and files, stores data
 * through the returned FlashDiskFile, and hands the writer to read_back, whose result it compares
 * with literal block numbers, sizes and bytes. WriterTest supplies a fresh writer for each byte
 * order, while the header and refusal tests make their own. The expected numbers rest on 512-byte
 * blocks, of which a data block holds 506 bytes of content, and on one block for each file entry.
 */
#include "tools/disk/flashdisk_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "testbed/flashdisk_reader.h"
#include "tools/disk/flashdisk_error.h"

namespace flashdisk {
namespace {

namespace reader = flashdisk_reader;

const EntryTime kWhen{"24.12.2025", "18:30:05"};

// i * 7 alone would repeat every 256 bytes; i / 251 shifts the sequence, so byte 256 is seed + 1
// and not seed again. Bytes one data block (506) apart differ by 216 or 217 modulo 256, so swapped
// or repeated blocks show up in a comparison.
std::vector<std::uint8_t> bytes_of(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> data(count);
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return data;
}

// Every image a test makes goes through the independent reader, whole and cut compact.
reader::Image read_back(const FlashDiskWriter& writer) {
  const std::span<const std::uint8_t> image = writer.image();
  const reader::Image compact = reader::read_image(image.first(writer.compact_size()));
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(compact.problems.empty()) << "compact: " << compact.problems.front();
  reader::Image whole = reader::read_image(image);
  // ADD_FAILURE does not stop the test: each problem is reported, and the caller still gets the
  // image to check.
  for (const std::string& p : whole.problems) ADD_FAILURE() << p;
  return whole;
}

std::string content_of(const reader::Image& image, const std::string& path) {
  const auto node = image.tree.find(path);
  // A missing path gives a marker text, so the comparison in the test fails with a readable
  // message instead of an exception.
  return node == image.tree.end() ? "<missing>" : node->second.content;
}

// The element size is 1, so the returned count is a number of bytes. ASSERT_EQ needs a function
// returning void, and on failure it leaves only this helper; the calling test goes on.
void write_all(FlashDiskWriter& writer, FlashDiskFile& file, const std::vector<std::uint8_t>& data) {
  ASSERT_EQ(writer.image_write_file(data.data(), 1, data.size(), file), data.size());
}

class WriterTest : public ::testing::TestWithParam<ByteOrder> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() may be used in
  // this initializer. The writer holds no usable image until the test calls init_image.
  FlashDiskWriter writer_{Edition::tessera, GetParam()};
};

INSTANTIATE_TEST_SUITE_P(BothOrders, WriterTest, ::testing::Values(ByteOrder::big, ByteOrder::little),
                         [](const auto& info) { return info.param == ByteOrder::big ? "Big" : "Little"; });

// Expected layout for one image size. The map has one byte for each 512 bytes of the image, and
// what remains after the 40-byte header and the map is cut into blocks. For 2 KB: 2048 / 512 = 4
// map bytes, 2048 - 40 - 4 = 2004, which gives 3 blocks and a tail of 468 bytes. The root takes
// one block, so 2 are free. The map is therefore a little longer than the block count.
struct HeaderCase {
  std::uint32_t size_kb;
  std::uint32_t map_size;
  std::uint32_t block_count;
  std::uint32_t free_after_creation;
  std::uint32_t tail;
};

class HeaderArithmetic : public ::testing::TestWithParam<std::tuple<HeaderCase, ByteOrder>> {};

// Checks the same numbers three times: from image_layout, from the writer after init_image, and
// from the header as the reader sees it. A fresh root is a chain of one entry, so it has no
// neighbours, its size is 1 and its first block is itself.
TEST_P(HeaderArithmetic, LayoutAndFreshImage) {
  const auto [c, order] = GetParam();
  const ImageLayout layout = image_layout(c.size_kb * 1024);
  EXPECT_EQ(layout.map_size, c.map_size);
  EXPECT_EQ(layout.block_count, c.block_count);
  EXPECT_EQ(layout.tail, c.tail);

  FlashDiskWriter writer(Edition::tessera, order);
  writer.init_image(c.size_kb * 1024);
  EXPECT_EQ(writer.free_blocks(), c.free_after_creation);
  const reader::Image image = read_back(writer);
  EXPECT_EQ(image.order, order == ByteOrder::big ? reader::Order::big : reader::Order::little);
  EXPECT_EQ(image.map_size, c.map_size);
  EXPECT_EQ(image.block_count, c.block_count);
  EXPECT_EQ(image.free_blocks, c.free_after_creation);
  ASSERT_EQ(image.entries.size(), 1u);
  const reader::Entry& root = image.entries.at(0);
  EXPECT_EQ(root.name, ".");
  EXPECT_EQ(root.size, 1u);
  EXPECT_EQ(root.prev, reader::kNone);
  EXPECT_EQ(root.next, reader::kNone);
  EXPECT_EQ(root.first, 0);
  EXPECT_EQ(root.flags, FD_DIRECTORY);
  // The map: byte 0 set, every other byte clear (the reader checks the 0xFF elsewhere).
  const std::span<const std::uint8_t> map = writer.image().subspan(kHeaderSize, c.map_size);
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(std::count(map.begin(), map.end(), 0), static_cast<std::ptrdiff_t>(c.map_size - 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeaderArithmetic,
                         ::testing::Combine(::testing::Values(HeaderCase{2, 4, 3, 2, 468},
                                                              HeaderCase{1280, 2560, 2554, 2553, 472},
                                                              HeaderCase{1920, 3840, 3832, 3831, 216},
                                                              HeaderCase{32640, 65280, 65152, 65151, 216},
                                                              HeaderCase{32768, 65536, 65407, 65406, 472}),
                                            ::testing::Values(ByteOrder::big, ByteOrder::little)));

// The magic is the same four bytes in both orders, whereas numbers follow the order of the image:
// the block size at offset 20 is 512, or 0x200, stored as 0 0 2 0 in big-endian and as 0 2 0 0 in
// little-endian. The Tessera version at offset 8 is text, padded with zeros to eight bytes.
TEST(HeaderBytes, MagicAndBlockSizeInBothOrders) {
  FlashDiskWriter big(Edition::tessera, ByteOrder::big);
  FlashDiskWriter little(Edition::tessera, ByteOrder::little);
  big.init_image(2048);
  little.init_image(2048);
  const std::uint8_t magic[4] = {'T', 's', 'F', 'S'};
  EXPECT_TRUE(std::equal(magic, magic + 4, big.image().begin()));
  EXPECT_TRUE(std::equal(magic, magic + 4, little.image().begin()));
  const std::vector<std::uint8_t> big_block_size(big.image().begin() + 20, big.image().begin() + 24);
  const std::vector<std::uint8_t> little_block_size(little.image().begin() + 20, little.image().begin() + 24);
  EXPECT_EQ(big_block_size, (std::vector<std::uint8_t>{0, 0, 2, 0}));
  EXPECT_EQ(little_block_size, (std::vector<std::uint8_t>{0, 2, 0, 0}));
  const std::vector<std::uint8_t> tessera_version(big.image().begin() + 8, big.image().begin() + 16);
  EXPECT_EQ(tessera_version, (std::vector<std::uint8_t>{'1', '.', '0', 0, 0, 0, 0, 0}));
}

// In a Quadra image the same eight bytes start with a 32-bit 1 in the byte order of the image,
// followed by four zeros. The reader has to recognise the edition from the image alone.
TEST(HeaderBytes, QuadraVersionField) {
  for (const ByteOrder order : {ByteOrder::big, ByteOrder::little}) {
    FlashDiskWriter writer(Edition::quadra, order);
    writer.init_image(2048);
    const std::vector<std::uint8_t> version(writer.image().begin() + 8, writer.image().begin() + 16);
    const std::vector<std::uint8_t> expected = order == ByteOrder::big
                                                   ? std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0}
                                                   : std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(version, expected);
    EXPECT_EQ(read_back(writer).edition, reader::Edition::quadra);
  }
}

// Flipping bits in 504 and 505 must leave the sum alone, and raising byte 503 by one must raise it
// by two. The reader's own sum is compared as well, once for mixed bytes and once for all 0xFF,
// the largest sum a block can give.
TEST(Checksum, CountsBytes502And503TwiceAnd504And505Never) {
  std::vector<std::uint8_t> block = bytes_of(kDataBytesPerBlock, 3);
  const std::uint32_t base = data_checksum(block.data());
  EXPECT_EQ(base, reader::data_checksum(block.data()));
  block[504] ^= 0x5A;
  block[505] ^= 0xA5;
  EXPECT_EQ(data_checksum(block.data()), base);
  block[503] = 0x10;
  const std::uint32_t before = data_checksum(block.data());
  block[503] = 0x11;
  EXPECT_EQ(data_checksum(block.data()), before + 2);
  const std::vector<std::uint8_t> all_ff(kDataBytesPerBlock, 0xFF);
  EXPECT_EQ(data_checksum(all_ff.data()), reader::data_checksum(all_ff.data()));
}

// The layout of a folder with a.txt (600 bytes) and sub/b.txt (empty), block by block.
TEST_P(WriterTest, BuildsTheReferenceLayout) {
  writer_.init_image(8 * 1024);
  const std::vector<std::uint8_t> a = bytes_of(600, 1);
  std::optional<FlashDiskFile> file = writer_.create_file("/a.txt", kWhen);
  ASSERT_TRUE(file);
  write_all(writer_, *file, a);
  ASSERT_EQ(writer_.create_image_dir("/sub", 0, kWhen), 0);
  ASSERT_TRUE(writer_.create_file("/sub/b.txt", kWhen));

  const reader::Image image = read_back(writer_);
  struct Expected {
    std::uint16_t block, prev, next;
    std::uint32_t size, flags;
    std::uint16_t first;
    const char* name;
  };
  // Blocks are handed out in order of creation: a.txt takes 1 and its 600 bytes take 2 and 3 (506
  // + 94). A folder takes three blocks: its named entry 4 in the parent's chain, then "." and ".."
  // in a chain of their own. The size of a "." entry counts that chain, so the root has 3 (".",
  // a.txt, sub), and so has sub. first leads from sub to its "." at 5 and from ".." to the parent
  // at 0; the empty b.txt has none.
  const Expected expected[] = {
      {0, reader::kNone, 1, 3, FD_DIRECTORY, 0, "."},
      {1, 0, 4, 600, 0, 2, "a.txt"},
      {4, 1, reader::kNone, 0, FD_DIRECTORY, 5, "sub"},
      {5, reader::kNone, 6, 3, FD_DIRECTORY, 5, "."},
      {6, 5, 7, 0, FD_DIRECTORY, 0, ".."},
      {7, 6, reader::kNone, 0, 0, reader::kNone, "b.txt"},
  };
  ASSERT_EQ(image.entries.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.block);
    const reader::Entry& got = image.entries.at(e.block);
    EXPECT_EQ(got.prev, e.prev);
    EXPECT_EQ(got.next, e.next);
    EXPECT_EQ(got.size, e.size);
    EXPECT_EQ(got.flags, e.flags);
    EXPECT_EQ(got.first, e.first);
    EXPECT_EQ(got.name, e.name);
    // The root is made by init_image, which is given no time, so its date and time cannot be
    // compared with kWhen.
    if (e.block != 0) {
      EXPECT_EQ(got.date, kWhen.date);
      EXPECT_EQ(got.time, kWhen.time);
    }
  }
  EXPECT_EQ(content_of(image, "/a.txt"), std::string(a.begin(), a.end()));
  EXPECT_EQ(image.tree.at("/sub").children, (std::vector<std::string>{"b.txt"}));
  // 8 KB gives 15 blocks: 8192 - 40 - 16 = 8136, divided by 512. Blocks 0 to 7 are in use, so 7
  // stay free.
  EXPECT_EQ(writer_.free_blocks(), image_layout(8 * 1024).block_count - 8);
}

// find_path finds folders only and returns the block of the "." entry, since that is where the
// chain of a folder's contents begins. Repeated and trailing slashes are ignored, ".." leads to
// the parent, and an existing file gives FD_NOT_FOUND just as a missing name does.
TEST_P(WriterTest, FindsPaths) {
  writer_.init_image(8 * 1024);
  ASSERT_EQ(writer_.create_image_dir("/d", 0, kWhen), 0);
  ASSERT_TRUE(writer_.create_file("/d/f", kWhen));
  EXPECT_EQ(writer_.find_path("/"), 0);
  EXPECT_EQ(writer_.find_path(""), 0);
  const std::uint16_t d = writer_.find_path("/d");
  EXPECT_EQ(d, 2);  // its "." entry, after the named entry
  EXPECT_EQ(writer_.find_path("/d/"), d);
  EXPECT_EQ(writer_.find_path("//d//"), d);
  EXPECT_EQ(writer_.find_path("/d/.."), 0);
  EXPECT_EQ(writer_.find_path("/d/f"), FD_NOT_FOUND);
  EXPECT_EQ(writer_.find_path("/e"), FD_NOT_FOUND);
  read_back(writer_);
}

// One call that must be refused. what also becomes part of the test name, so it has to be unique
// and made of letters, digits or underscores.
struct RefusalCase {
  const char* what;
  bool directory;
  const char* path;
  int error;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, LeaveTheImageAsItWas) {
  const RefusalCase& c = GetParam();
  FlashDiskWriter writer(Edition::tessera, ByteOrder::big);
  writer.init_image(8 * 1024);
  ASSERT_EQ(writer.create_image_dir("/a", 0, kWhen), 0);
  ASSERT_TRUE(writer.create_file("/f", kWhen));
  // A copy is needed here, as image() gives a view of the writer's own bytes, which would change
  // along with them. A refused call must not leave a block taken, a link changed or a size raised.
  const std::vector<std::uint8_t> before(writer.image().begin(), writer.image().end());
  if (c.directory) {
    EXPECT_EQ(writer.create_image_dir(c.path, 0, kWhen), -1);
  } else {
    EXPECT_FALSE(writer.create_file(c.path, kWhen));
  }
  EXPECT_EQ(writer.error(), c.error);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), writer.image().begin()));
  read_back(writer);
}

// One character more than the longest name that fits, 473. The refusal cases keep a pointer into
// kLongFile, so the string has to outlive the tests and cannot be a temporary.
const std::string kName474(474, 'n');
const std::string kLongFile = "/" + kName474;

// Folders and files are refused with different codes for the same kind of path. A missing parent
// is kNotDirectory for a folder but kNoSuchEntry for a file, and an empty last name, as in "/a/",
// is kFileExists for a folder but kInvalidArgument for a file. A file may not replace a folder,
// whether it is named directly or as "/a/.".
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"DirTwice", true, "/a", kFileExists},
                      RefusalCase{"DirOverFile", true, "/f", kFileExists},
                      RefusalCase{"DirEmptyName", true, "/a/", kFileExists},
                      RefusalCase{"DirNoParent", true, "/x/y", kNotDirectory},
                      RefusalCase{"DirUnderFile", true, "/f/y", kNotDirectory},
                      RefusalCase{"DirNameTooLong", true, kLongFile.c_str(), kNameTooLong},
                      RefusalCase{"FileNoParent", false, "/x/y", kNoSuchEntry},
                      RefusalCase{"FileOverDir", false, "/a", kIsDirectory},
                      RefusalCase{"FileDot", false, "/a/.", kIsDirectory},
                      RefusalCase{"FileEmptyName", false, "/a/", kInvalidArgument},
                      RefusalCase{"FileWithoutSlash", false, "f", kInvalidArgument},
                      RefusalCase{"FileNameTooLong", false, kLongFile.c_str(), kNameTooLong}),
    [](const auto& info) { return info.param.what; });

// The codes and texts belong to the tool and must not be taken from the host's strerror: on Linux
// ENAMETOOLONG is 36, and 38 stands for a different error.
TEST(ErrorTexts, OwnTable) {
  EXPECT_STREQ(error_text(kNoSuchEntry), "No such file or directory");
  EXPECT_STREQ(error_text(kFileExists), "File exists");
  EXPECT_STREQ(error_text(kNotDirectory), "Not a directory");
  EXPECT_STREQ(error_text(kIsDirectory), "Is a directory");
  EXPECT_STREQ(error_text(kInvalidArgument), "Invalid argument");
  EXPECT_STREQ(error_text(kNoSpace), "No space left on device");
  EXPECT_STREQ(error_text(kNameTooLong), "Filename too long");
  EXPECT_EQ(kNameTooLong, 38);
}

TEST_P(WriterTest, NameOf473CharactersFillsTheField) {
  writer_.init_image(8 * 1024);
  const std::string name(473, 'x');
  ASSERT_TRUE(writer_.create_file("/" + name, kWhen));
  ASSERT_EQ(writer_.create_image_dir("/" + std::string(473, 'y'), 0, kWhen), 0);
  const reader::Image image = read_back(writer_);
  EXPECT_EQ(image.entries.at(1).name, name);
  // The file's entry is block 1, so one block is skipped after the header and the map. The name
  // starts 36 bytes into the entry; its last character is at index 472 and the terminating zero at
  // 473.
  const std::size_t entry_offset = kHeaderSize + image_layout(8 * 1024).map_size + kBlockSize;
  EXPECT_EQ(writer_.image()[entry_offset + 36 + 472], 'x');
  EXPECT_EQ(writer_.image()[entry_offset + 36 + 473], 0);
}

// Data blocks are taken one at a time as the data reaches them.
TEST_P(WriterTest, TakesBlocksAsTheDataArrives) {
  writer_.init_image(8 * 1024);
  std::optional<FlashDiskFile> file = writer_.create_file("/f", kWhen);
  ASSERT_TRUE(file);
  // Measured after create_file, because the entry has already taken a block of its own; only data
  // blocks are counted from here on.
  const std::uint32_t after_entry = writer_.free_blocks();
  const std::vector<std::uint8_t> first = bytes_of(506, 9);
  const std::vector<std::uint8_t> second = bytes_of(506, 77);
  write_all(writer_, *file, first);
  EXPECT_EQ(writer_.free_blocks(), after_entry - 1);
  const reader::Image one = read_back(writer_);
  EXPECT_EQ(one.entries.at(1).size, 506u);
  // The first write filled its block to the last byte, so the second must continue in a new block
  // and append, not start again at offset 0.
  write_all(writer_, *file, second);
  EXPECT_EQ(writer_.free_blocks(), after_entry - 2);
  std::vector<std::uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  const reader::Image two = read_back(writer_);
  EXPECT_EQ(content_of(two, "/f"), std::string(both.begin(), both.end()));
}

TEST_P(WriterTest, ContentOfAnyLengthReadsBack) {
  writer_.init_image(64 * 1024);
  // The lengths sit on both sides of one and two full data blocks, 506 and 1012, where an
  // off-by-one would take a block too many or lose the last byte. All the files share one image,
  // so damage done to an earlier file by a later one shows as well.
  const std::size_t lengths[] = {1, 505, 506, 507, 1011, 1012, 1013, 5000};
  for (const std::size_t length : lengths) {
    std::optional<FlashDiskFile> file = writer_.create_file("/f" + std::to_string(length), kWhen);
    ASSERT_TRUE(file);
    write_all(writer_, *file, bytes_of(length, static_cast<std::uint8_t>(length)));
  }
  const reader::Image image = read_back(writer_);
  for (const std::size_t length : lengths) {
    const std::vector<std::uint8_t> expected = bytes_of(length, static_cast<std::uint8_t>(length));
    EXPECT_EQ(content_of(image, "/f" + std::to_string(length)),
              std::string(expected.begin(), expected.end()));
  }
}

TEST_P(WriterTest, WritesAtAnOffsetBeyondTheChain) {
  writer_.init_image(8 * 1024);
  std::optional<FlashDiskFile> file = writer_.create_file("/f", kWhen);
  ASSERT_TRUE(file);
  const std::vector<std::uint8_t> data = bytes_of(10, 4);
  // Offset 1100 lies 88 bytes into the third data block (2 * 506 = 1012), so the chain has to grow
  // by three blocks before a byte is stored. The gap reads back as 0xFF, and the file's length
  // becomes 1110.
  EXPECT_EQ(writer_.write_chain(file->entry, 1100, data.data(), data.size()), data.size());
  const reader::Image image = read_back(writer_);
  std::string expected(1100, '\xFF');
  expected.append(data.begin(), data.end());
  EXPECT_EQ(content_of(image, "/f"), expected);
}

TEST_P(WriterTest, DirectoryWithoutRoomGivesItsBlocksBack) {
  writer_.init_image(2 * 1024);  // root and two free blocks
  ASSERT_TRUE(writer_.create_file("/a", kWhen));
  ASSERT_EQ(writer_.free_blocks(), 1u);
  const std::vector<std::uint8_t> before(writer_.image().begin(), writer_.image().end());
  // A folder needs three blocks and one is left. Blocks taken before the shortage is noticed have
  // to be returned and their bytes restored, because the whole image is compared with the copy.
  EXPECT_EQ(writer_.create_image_dir("/d", 0, kWhen), -1);
  EXPECT_EQ(writer_.error(), kNoSpace);
  EXPECT_EQ(writer_.free_blocks(), 1u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), writer_.image().begin()));
  read_back(writer_);
}

TEST_P(WriterTest, FileEntryTakesTheLastBlockAndItsWriteFails) {
  writer_.init_image(2 * 1024);
  ASSERT_TRUE(writer_.create_file("/a", kWhen));
  std::optional<FlashDiskFile> file = writer_.create_file("/b", kWhen);
  ASSERT_TRUE(file);
  EXPECT_EQ(writer_.free_blocks(), 0u);
  const std::uint8_t byte = 1;
  // The entry for /b used the last block, so creating the file worked but storing one byte does
  // not. The entry stays in the image as a valid empty file.
  EXPECT_EQ(writer_.image_write_file(&byte, 1, 1, *file), 0u);
  EXPECT_EQ(writer_.error(), kNoSpace);
  const reader::Image image = read_back(writer_);
  EXPECT_EQ(image.entries.at(2).size, 0u);
  EXPECT_FALSE(writer_.create_file("/c", kWhen));
  EXPECT_EQ(writer_.error(), kNoSpace);
}

TEST_P(WriterTest, ShortWriteKeepsWhatWasStored) {
  writer_.init_image(2 * 1024);
  std::optional<FlashDiskFile> file = writer_.create_file("/a", kWhen);
  ASSERT_TRUE(file);
  const std::vector<std::uint8_t> data = bytes_of(600, 2);
  // The entry leaves one free block, which takes 506 of the 600 bytes. The caller learns of the
  // shortage from the short count together with error(), and the size in the entry must match what
  // was stored, not what was asked for.
  EXPECT_EQ(writer_.image_write_file(data.data(), 1, data.size(), *file), 506u);
  EXPECT_EQ(writer_.error(), kNoSpace);
  EXPECT_EQ(writer_.free_blocks(), 0u);
  const reader::Image image = read_back(writer_);
  EXPECT_EQ(content_of(image, "/a"), std::string(data.begin(), data.begin() + 506));
}

TEST_P(WriterTest, LastFileFillsTheImageExactly) {
  writer_.init_image(2 * 1024);
  std::optional<FlashDiskFile> file = writer_.create_file("/a", kWhen);
  ASSERT_TRUE(file);
  write_all(writer_, *file, bytes_of(506, 5));
  EXPECT_EQ(writer_.error(), 0);
  EXPECT_EQ(writer_.free_blocks(), 0u);
  // Header, map and three blocks make 40 + 4 + 1536 = 1580 bytes, which round up to 2048 in steps
  // of 512; a full image gains nothing from being cut.
  EXPECT_EQ(writer_.compact_size(), 2048u);
  const reader::Image image = read_back(writer_);
  EXPECT_EQ(image.entries.at(1).size, 506u);
}

// Writing a file again replaces its content: no old length, no stale bytes, no lost blocks.
TEST_P(WriterTest, RewrittenFileHoldsOnlyTheNewContent) {
  writer_.init_image(16 * 1024);
  std::optional<FlashDiskFile> file = writer_.create_file("/f", kWhen);
  ASSERT_TRUE(file);
  write_all(writer_, *file, bytes_of(2000, 1));
  ASSERT_TRUE(writer_.create_file("/g", kWhen));
  const std::uint32_t free_with_long = writer_.free_blocks();

  std::optional<FlashDiskFile> again = writer_.create_file("/f", kWhen);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entry, file->entry);
  const std::vector<std::uint8_t> shorter = bytes_of(10, 99);
  write_all(writer_, *again, shorter);
  // 2000 bytes needed four data blocks (4 * 506 = 2024) and 10 bytes need one, so three come back.
  EXPECT_EQ(writer_.free_blocks(), free_with_long + 3);
  // Cutting works only at the end of the image. /g, in block 6, still has free blocks below it, so
  // the image keeps its full length.
  EXPECT_EQ(writer_.compact_size(), 16u * 1024);  // free blocks lie between used ones
  const reader::Image image = read_back(writer_);
  EXPECT_EQ(content_of(image, "/f"), std::string(shorter.begin(), shorter.end()));
  EXPECT_EQ(image.entries.at(file->entry).size, 10u);

  // The freed blocks are handed out again, lowest first.
  std::optional<FlashDiskFile> h = writer_.create_file("/h", kWhen);
  ASSERT_TRUE(h);
  // The entry of /f is block 1 and its new data is in block 2, so 3 is the lowest free block. The
  // 1500 bytes then take 4, 5 and, past /g, 7.
  EXPECT_EQ(h->entry, 3);
  write_all(writer_, *h, bytes_of(1500, 3));
  // Blocks 0 to 7 are now used without a gap, so each of the 23 free blocks comes off the end:
  // 16384 - 23 * 512 = 4608.
  EXPECT_EQ(writer_.compact_size(), 16u * 1024 - kBlockSize * writer_.free_blocks());
  read_back(writer_);
}

}  // namespace
}  // namespace flashdisk
