// The FlashDisk road end to end: tessdisk builds an image of a folder, tessflash uploads it
// with formatdisk to the simulated adapter, and the bytes the adapter received are read back
// by the independent reader and held against the folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "testbed/flashdisk_reader.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/temp_dir.h"

namespace {

namespace reader = flashdisk_reader;
using tessera::testkit::ChildOptions;
using tessera::testkit::ChildRun;
using tessera::testkit::run_child;
using tessera::testkit::TempDir;

const std::string kTessdisk = TESSERA_PACKAGE_DIR "/tessdisk";
const std::string kTessflash = TESSERA_PACKAGE_DIR "/tessflash";
constexpr std::size_t kBlockData = 506;  // the data bytes of one image block

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(20240305);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

struct RoadCase {
  const char* name;
  std::vector<std::string> options;  // tessdisk's after size, folder and image
  reader::Order order;
  bool compact;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class FlashdiskRoad : public ::testing::TestWithParam<RoadCase> {
 protected:
  void SetUp() override {
    // The reader compares modification times in this process's time zone; tessdisk runs in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Folders, an empty file, a one-byte file, a file of exactly one block and some KB of random bytes.
  void make_tree() {
    ASSERT_EQ(mkdir(dir.file("in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("in/empty_folder").c_str(), 0755), 0);
    dir.write("in/docs/empty.txt", "");
    dir.write("in/docs/one.txt", "1");
    dir.write("in/docs/block.bin", std::string(kBlockData, 'b'));
    dir.write("in/data/deep/random.bin", random_bytes(5000));
    dir.write("in/readme.txt", "the FlashDisk road\n");
    ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
  }

  TempDir dir;
};

TEST_P(FlashdiskRoad, ImageBuiltUploadedAndReadBackEqualsTheFolder) {
  const RoadCase& c = GetParam();
  make_tree();

  std::vector<std::string> disk_args{"64", "../in", "image.bin"};
  disk_args.insert(disk_args.end(), c.options.begin(), c.options.end());
  ChildOptions in_work;
  in_work.env = {"TZ=UTC"};
  in_work.cwd = dir.file("work");
  const ChildRun built = run_child(kTessdisk, disk_args, in_work);
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  const std::vector<std::uint8_t> image_file = reader::load_file(dir.file("work/image.bin"));
  ASSERT_FALSE(image_file.empty());

  testbed::SimAdapter adapter("127.0.0.1", 0);
  const ChildRun flashed = run_child(
      kTessflash, {"127.0.0.1", std::to_string(adapter.port()), "formatdisk", dir.file("work/image.bin")});
  EXPECT_NE(flashed.out.find("Flash memory update successful"), std::string::npos)
      << flashed.out << flashed.err;
  ASSERT_EQ(flashed.exit_code, 0) << flashed.out << flashed.err;

  const std::vector<std::uint8_t> received = adapter.uploaded("<FORMATDISK>");
  EXPECT_TRUE(received == image_file) << "received " << received.size() << " bytes of " << image_file.size();
  const std::vector<testbed::Upload> uploads = adapter.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads.front().request, "<FORMATDISK>");
  EXPECT_TRUE(uploads.front().checksum_ok);

  const reader::Image image = reader::read_image(received);
  for (const std::string& problem : image.problems) ADD_FAILURE() << problem;
  for (const std::string& difference : reader::compare_with_folder(image, dir.file("in")))
    ADD_FAILURE() << difference;
  EXPECT_EQ(image.order, c.order);
  EXPECT_EQ(image.compact, c.compact);
  EXPECT_TRUE(image.tree.contains("/empty_folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Images, FlashdiskRoad,
    ::testing::Values(RoadCase{"BigEndian", {}, reader::Order::big, false},
                      RoadCase{"LittleEndian", {"LITTLE_ENDIAN"}, reader::Order::little, false},
                      RoadCase{"BigEndianCompact", {"COMPACT"}, reader::Order::big, true},
                      RoadCase{
                          "LittleEndianCompact", {"LITTLE_ENDIAN", "COMPACT"}, reader::Order::little, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
