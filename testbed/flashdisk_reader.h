#pragma once
// A reader of FlashDisk images for the tests, the road driver and the fuzz target, written
// from the format alone (it shares no code with the writer): it checks every structural rule
// of an image and extracts its tree, so that any of them can hold an image against the folder
// it was built from.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace flashdisk_reader {

enum class Order { big, little };
enum class Edition { tessera, quadra };

inline constexpr std::uint16_t kNone = 0xFFFE;

struct Entry {
  std::uint16_t prev = 0;
  std::uint16_t next = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  std::string date;
  std::string time;
  std::string name;
  std::uint16_t first = 0;
};

// A file or folder of the image, by its image path ("/a.txt", "/sub", "/sub/b.txt").
struct Node {
  bool directory = false;
  std::string content;                // files
  std::vector<std::string> children;  // folders: names in chain order
  std::string date;
  std::string time;
};

struct Image {
  Order order = Order::big;
  Edition edition = Edition::tessera;
  std::uint32_t image_size = 0;
  std::uint32_t map_size = 0;
  std::uint32_t block_count = 0;
  std::uint32_t free_blocks = 0;
  bool compact = false;                    // the file stops after the used blocks
  std::map<std::uint16_t, Entry> entries;  // every entry block reached, by block number
  std::map<std::string, Node> tree;        // root children at "/name"; the root itself at "/"
  std::vector<std::string> problems;       // empty for a sound image
};

Image read_image(std::span<const std::uint8_t> bytes);
Image read_image_file(const std::string& path);
std::vector<std::uint8_t> load_file(const std::string& path);

// The checksum of a data block's 506 bytes, in the PC's byte order.
std::uint32_t data_checksum(const std::uint8_t* data);

// Differences between the image's tree and a host folder as the image should hold it:
// entries whose names begin with '.' left out, names in byte order, contents, and the
// modification times as "dd.mm.yyyy" / "hh:mm:ss" in this process's time zone (so the
// image must have been built under the same TZ).
std::vector<std::string> compare_with_folder(const Image& image, const std::string& folder);

}  // namespace flashdisk_reader
