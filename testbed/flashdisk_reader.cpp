/*
 * Decodes a file-system image into a tree of folders and files with a list of the problems found,
 * and compares such a tree with a host folder. Reader works in a fixed order: the header gives
 * byte order and sizes, the map gives the free blocks, and a recursive walk from block 0 follows
 * the chains and marks the blocks it reaches. Two last checks set those marks against the map and
 * look at the unused bytes. Problems are collected as text, and decoding goes on where the offsets
 * still hold.
 */
#include "testbed/flashdisk_reader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

namespace flashdisk_reader {

namespace {

// An image is a 40-byte header, the map, then blocks of 512 bytes. A data block has 506 bytes of
// content, the next block's number at 506 and a checksum at 508.
constexpr std::uint32_t kHeader = 40;
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kData = 506;
constexpr std::uint32_t kDirectoryFlag = 0x10000;

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// Makes one pass over one image. It holds only a view of the bytes and a reference to the result,
// so both must outlive it. u32, u16 and block_at depend on image fields that read_header fills in.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, Image& image) : bytes_(bytes), image_(image) {}

  void run() {
    if (!read_header()) return;
    read_map();
    // Must follow read_header, which sets block_count, and come before the first visit, which
    // indexes this vector.
    visited_.assign(image_.block_count, false);
    if (visit(0, "root")) walk_directory(0, kNone, "/");
    check_map_against_reached();
    check_unused_bytes();
  }

 private:
  void problem(const std::string& text) { image_.problems.push_back(text); }

  // Does no range check: read_header or visit must already have shown that the offset lies in the
  // file. Widening each byte to 32 bits first keeps the shift by 24 out of signed int.
  std::uint32_t u32(std::size_t at) const {
    const std::uint8_t* p = bytes_.data() + at;
    if (image_.order == Order::big) {
      return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }

  std::uint16_t u16(std::size_t at) const {
    const std::uint8_t* p = bytes_.data() + at;
    return image_.order == Order::big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                                      : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
  }

  // With a 4-byte map, block 2 starts at 40 + 4 + 2 * 512 = 1068.
  std::size_t block_at(std::uint16_t block) const {
    return kHeader + image_.map_size + std::size_t{block} * kBlock;
  }

  // Returns false once a size is wrong, because later steps would compute wrong offsets from it; a
  // bad magic, reserved field or version is only recorded. After success the file is long enough
  // for the header, the map and block 0.
  bool read_header() {
    if (bytes_.size() < kHeader) {
      problem("shorter than a header: " + std::to_string(bytes_.size()) + " bytes");
      return false;
    }
    if (std::string(bytes_.begin(), bytes_.begin() + 4) != "TsFS") problem("magic is not TsFS");
    // The block size field reveals the byte order: 512 is 00 00 02 00 in big-endian and 00 02 00
    // 00 in little-endian. This has to be settled before the first u32 call.
    const std::uint8_t* bs = bytes_.data() + 20;
    if (bs[0] == 0 && bs[1] == 0 && bs[2] == 2 && bs[3] == 0) {
      image_.order = Order::big;
    } else if (bs[0] == 0 && bs[1] == 2 && bs[2] == 0 && bs[3] == 0) {
      image_.order = Order::little;
    } else {
      problem("block size field is not 512 in either byte order");
      return false;
    }
    if (u32(4) != 0) problem("reserved field is " + hex(u32(4)));
    // This form is text and compares the same in either byte order; the other is two 32-bit
    // numbers, read in the order just found.
    const std::uint8_t tessera[8] = {'1', '.', '0', 0, 0, 0, 0, 0};
    if (std::equal(tessera, tessera + 8, bytes_.begin() + 8)) {
      image_.edition = Edition::tessera;
    } else if (u32(8) == 1 && u32(12) == 0) {
      image_.edition = Edition::quadra;
    } else {
      problem("version field is neither \"1.0\" nor 1, 0");
    }
    image_.image_size = u32(16);
    if (u32(24) != kData) problem("data bytes per block is " + std::to_string(u32(24)));
    image_.block_count = u32(28);
    image_.free_blocks = u32(32);
    image_.map_size = u32(36);

    const std::uint32_t size = image_.image_size;
    // The upper limit gives at most 65407 blocks, so block numbers fit in 16 bits.
    if (size % 1024 != 0 || size < 2 * 1024 || size > 32768u * 1024) {
      problem("image size " + std::to_string(size) + " is not 2 to 32768 KB");
      return false;
    }
    // The map gets a byte for each block that would fit without a map, rounded up to a multiple of
    // 4; the block count is then taken from what remains. For 2048 bytes: n = 2008 / 512 = 3, map
    // 4, count = 2004 / 512 = 3. For 1 MB they are 2047, 2048 and 2043, so 5 map bytes have no
    // block.
    const std::uint32_t n = (size - kHeader) / kBlock;
    const std::uint32_t map_size = n % 4 == 0 ? n : n + 4 - n % 4;
    if (image_.map_size != map_size) {
      problem("map size " + std::to_string(image_.map_size) + ", expected " + std::to_string(map_size));
      return false;
    }
    const std::uint32_t count = (size - kHeader - map_size) / kBlock;
    if (image_.block_count != count) {
      problem("block count " + std::to_string(image_.block_count) + ", expected " + std::to_string(count));
      return false;
    }
    // The root in block 0 is never free. The smallest size gives 3 blocks, so count - 1 cannot
    // wrap.
    if (image_.free_blocks > count - 1) {
      problem("free count " + std::to_string(image_.free_blocks) + " exceeds the blocks after the root");
      return false;
    }
    // A compact file is shorter by the size of its free blocks: 2048 bytes with 2 free leaves
    // 1024. With none free the two lengths are equal, and the image counts as not compact.
    const std::size_t compact_length = size - kBlock * image_.free_blocks;
    if (bytes_.size() == size) {
      image_.compact = false;
    } else if (bytes_.size() == compact_length) {
      image_.compact = true;
    } else {
      problem("file length " + std::to_string(bytes_.size()) + " is neither the image size " +
              std::to_string(size) + " nor the compact length " + std::to_string(compact_length));
      return false;
    }
    return true;
  }

  // A map byte is 1 for a block in use and 0 for a free one. Bytes past block_count must be 0 and
  // are not counted as free.
  void read_map() {
    const std::uint8_t* map = bytes_.data() + kHeader;
    std::uint32_t zeros = 0;
    for (std::uint32_t i = 0; i < image_.map_size; ++i) {
      if (map[i] > 1) problem("map byte " + std::to_string(i) + " is " + std::to_string(map[i]));
      if (i >= image_.block_count && map[i] != 0)
        problem("map byte " + std::to_string(i) + " beyond the blocks is set");
      if (i < image_.block_count && map[i] == 0) ++zeros;
    }
    if (map[0] != 1) problem("map byte 0 is not 1");
    if (zeros != image_.free_blocks) {
      problem("map has " + std::to_string(zeros) + " free blocks, header says " +
              std::to_string(image_.free_blocks));
    }
  }

  // Marks a block as reached; each block may belong to one place only.
  bool visit(std::uint16_t block, const std::string& what) {
    if (block >= image_.block_count) {
      problem(what + ": block " + std::to_string(block) + " is beyond the block count");
      return false;
    }
    // In a compact file a block number can be below block_count and still lie past the end.
    if (block_at(block) + kBlock > bytes_.size()) {
      problem(what + ": block " + std::to_string(block) + " lies beyond the end of the file");
      return false;
    }
    // Refusing a second arrival also ends chains that loop, and so bounds the recursion of
    // walk_directory.
    if (visited_[block]) {
      problem(what + ": block " + std::to_string(block) + " reached twice");
      return false;
    }
    visited_[block] = true;
    return true;
  }

  // Returns the text before the first zero, or the whole field when there is none. The padding
  // after that zero must be zeros too.
  std::string text_field(std::size_t at, std::size_t size, const std::string& what) {
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(size);
    const auto zero = std::find(begin, end, 0);
    if (zero == end) problem(what + " has no terminating zero");
    if (std::any_of(zero, end, [](std::uint8_t b) { return b != 0; }))
      problem(what + " has bytes after its zero");
    return std::string(begin, zero);
  }

  // The form is checked before the numbers because stoi throws on text without digits and the
  // substr positions need the separator at index 2. With limits 31 and 12, "31.12.2024" passes and
  // "31.13.2024" fails.
  static bool matches(const std::string& text, const char* pattern, char separator, int max1, int max2) {
    if (text.size() != std::char_traits<char>::length(pattern)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != separator)
        return false;
    }
    const int a = std::stoi(text.substr(0, 2));
    const int b = std::stoi(text.substr(3, 2));
    return a <= max1 && b <= max2;
  }

  // An entry fills one block, with the name at bytes 36 to 509 and the first block's number at
  // 510. Call it only after visit accepted the block. Malformed fields are recorded, but the entry
  // is still returned.
  Entry read_entry(std::uint16_t block) {
    const std::size_t at = block_at(block);
    const std::string where = "entry " + std::to_string(block);
    Entry e;
    e.prev = u16(at);
    e.next = u16(at + 2);
    e.size = u32(at + 4);
    e.flags = u32(at + 8);
    e.date = text_field(at + 12, 12, where + " date");
    e.time = text_field(at + 24, 12, where + " time");
    e.name = text_field(at + 36, 474, where + " name");
    e.first = u16(at + 510);
    if (!matches(e.date, "dd.dd.dddd", '.', 31, 12)) problem(where + " date \"" + e.date + "\" malformed");
    if (!matches(e.time, "dd:dd:dd", ':', 23, 59)) problem(where + " time \"" + e.time + "\" malformed");
    if (e.flags != 0 && e.flags != kDirectoryFlag) problem(where + " flags " + hex(e.flags));
    // walk_directory takes the next link of the chain from this stored copy.
    image_.entries[block] = e;
    return e;
  }

  static std::string child_path(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
  }

  // dot: the folder's "." entry; parent_dot: the parent's, kNone for the root.
  void walk_directory(std::uint16_t dot, std::uint16_t parent_dot, const std::string& path) {
    const Entry self = read_entry(dot);
    const std::string where = "folder " + path;
    if (self.name != ".") problem(where + ": first entry is named \"" + self.name + "\"");
    if (self.flags != kDirectoryFlag) problem(where + ": \".\" is not flagged as a folder");
    if (self.first != dot) problem(where + ": \".\" does not point at itself");
    if (self.prev != kNone) problem(where + ": \".\" has a previous entry");

    Node& node = image_.tree[path];
    node.directory = true;
    node.date = self.date;
    node.time = self.time;

    std::uint32_t count = 1;
    std::uint16_t current = dot;
    // Below the root the second entry must be "..", pointing at the parent's "." block. If it
    // cannot be reached, the rest of this folder is not read.
    if (parent_dot != kNone) {
      const std::uint16_t up = self.next;
      if (up == kNone || !visit(up, where + " \"..\"")) {
        problem(where + ": no \"..\" entry");
        return;
      }
      const Entry dotdot = read_entry(up);
      if (dotdot.name != "..") problem(where + ": second entry is named \"" + dotdot.name + "\"");
      if (dotdot.prev != dot) problem(where + ": \"..\" prev is not \".\"");
      if (dotdot.size != 0) problem(where + ": \"..\" size is not 0");
      if (dotdot.flags != kDirectoryFlag) problem(where + ": \"..\" is not flagged as a folder");
      if (dotdot.first != parent_dot) problem(where + ": \"..\" does not point at the parent's \".\"");
      count = 2;
      current = up;
    }

    std::set<std::string> names;
    // The step reads the link of current, so the body has to move current on before it ends. After
    // a break the count check below still runs on the entries read so far.
    for (std::uint16_t next = image_.entries[current].next; next != kNone;
         next = image_.entries[current].next) {
      if (!visit(next, where + " chain")) break;
      const Entry e = read_entry(next);
      ++count;
      if (e.prev != current) problem(where + ": entry " + std::to_string(next) + " prev does not point back");
      if (e.name.empty() || e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos) {
        problem(where + ": entry " + std::to_string(next) + " has the name \"" + e.name + "\"");
      }
      if (!names.insert(e.name).second) problem(where + ": name \"" + e.name + "\" twice");
      const std::string child = child_path(path, e.name);
      image_.tree[path].children.push_back(e.name);
      if (e.flags == kDirectoryFlag) {
        if (e.size != 0) problem(child + ": folder entry size is not 0");
        // The subfolder's "." is marked before the descent, and dot goes along so that its ".."
        // can be checked against this folder.
        if (visit(e.first, child + " \".\"")) walk_directory(e.first, dot, child);
      } else {
        read_file(e, child);
      }
      current = next;
    }
    // The size of "." is the number of entries, with "." and ".." included: a subfolder with 3
    // files has 5, the root with 3 files has 4.
    if (self.size != count) {
      problem(where + ": \".\" counts " + std::to_string(self.size) + " entries, chain has " +
              std::to_string(count));
    }
  }

  // Stops at the first break in the chain and keeps the content read up to there.
  void read_file(const Entry& e, const std::string& path) {
    Node& node = image_.tree[path];
    node.directory = false;
    node.date = e.date;
    node.time = e.time;
    if (e.size == 0) {
      if (e.first != kNone) problem(path + ": empty file has a data block");
      return;
    }
    // Rounds up: 1000 bytes need (1000 + 505) / 506 = 2 blocks.
    const std::uint32_t needed = (e.size + kData - 1) / kData;
    std::uint16_t block = e.first;
    for (std::uint32_t i = 0; i < needed; ++i) {
      if (block == kNone) {
        problem(path + ": chain ends after " + std::to_string(i) + " of " + std::to_string(needed) +
                " blocks");
        return;
      }
      if (!visit(block, path + " data")) return;
      const std::size_t at = block_at(block);
      const std::uint8_t* data = bytes_.data() + at;
      // Computed on the block's data area before the content length is applied, so filler bytes
      // count too.
      if (u32(at + 508) != data_checksum(data))
        problem(path + ": checksum of block " + std::to_string(block));
      // For 1000 bytes this is 506, then 494, which leaves 12 filler bytes in the second block.
      const std::uint32_t used = std::min(kData, e.size - i * kData);
      node.content.append(data, data + used);
      if (std::any_of(data + used, data + kData, [](std::uint8_t b) { return b != 0xFF; })) {
        problem(path + ": bytes after the content in block " + std::to_string(block) + " are not 0xFF");
      }
      block = u16(at + 506);
    }
    if (block != kNone) problem(path + ": chain goes on after " + std::to_string(needed) + " blocks");
  }

  // Meaningful only after the walk. Where the walk broke off, blocks behind that point that the
  // map has in use are reported here as well.
  void check_map_against_reached() {
    const std::uint8_t* map = bytes_.data() + kHeader;
    for (std::uint32_t i = 0; i < image_.block_count; ++i) {
      if ((map[i] == 1) != visited_[i]) {
        problem("block " + std::to_string(i) +
                (visited_[i] ? " is reached but free in the map" : " is in use in the map but not reached"));
      }
    }
  }

  // Free blocks (as far as the file holds them) and the left-over tail are all 0xFF.
  void check_unused_bytes() {
    const std::uint8_t* map = bytes_.data() + kHeader;
    for (std::uint32_t i = 0; i < image_.block_count; ++i) {
      if (map[i] != 0) continue;
      // Clamped because a compact file ends before its free blocks do. For a 2048-byte image with
      // blocks 1 and 2 free, the file has 1024 bytes: 468 bytes are checked from block 1 at 556,
      // and none for block 2 at 1068.
      const std::size_t begin = std::min(block_at(static_cast<std::uint16_t>(i)), bytes_.size());
      const std::size_t end = std::min(begin + kBlock, bytes_.size());
      if (std::any_of(bytes_.begin() + begin, bytes_.begin() + end,
                      [](std::uint8_t b) { return b != 0xFF; })) {
        problem("free block " + std::to_string(i) + " is not all 0xFF");
      }
    }
    // In a full 2048-byte image the blocks end at 44 + 3 * 512 = 1580, leaving a tail of 468
    // bytes.
    const std::size_t tail =
        std::min<std::size_t>(block_at(0) + std::size_t{image_.block_count} * kBlock, bytes_.size());
    if (std::any_of(bytes_.begin() + tail, bytes_.end(), [](std::uint8_t b) { return b != 0xFF; })) {
      problem("left-over tail is not all 0xFF");
    }
  }

  std::span<const std::uint8_t> bytes_;
  Image& image_;
  std::vector<bool> visited_;
};

// Gives the form of an entry's date, in the time zone of the process, so the comparison depends on
// that zone. tm_mon counts from 0 and tm_year from 1900.
std::string local_date(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return text;
}

std::string local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Walks the host folder depth first and looks up each name in the image. Host paths go into seen
// even when the image lacks them, which leaves the opposite case to compare_with_folder.
void compare_folder(const Image& image, const std::string& host, const std::string& path,
                    std::vector<std::string>& differences, std::set<std::string>& seen) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(host.c_str())) {
    while (const dirent* d = readdir(dir)) {
      // Skips "." and "..", and with them hidden files; a hidden name in the image is therefore
      // reported as not in the folder.
      if (d->d_name[0] != '.') names.emplace_back(d->d_name);
    }
    closedir(dir);
  } else {
    differences.push_back("cannot list " + host);
    return;
  }
  // readdir promises no order, while the image's children are in chain order. Sorting makes the
  // comparison below also demand that the chain is sorted by byte value.
  std::sort(names.begin(), names.end());
  const auto folder = image.tree.find(path);
  // Only the root can be missing here, as when the header was refused, because subfolders are
  // looked up before the descent.
  if (folder == image.tree.end()) {
    differences.push_back(path + ": folder missing from the image");
    return;
  }
  if (folder->second.children != names)
    differences.push_back(path + ": names differ from the host folder or its order");
  for (const std::string& name : names) {
    const std::string child = path == "/" ? "/" + name : path + "/" + name;
    const std::string host_child = host + "/" + name;
    seen.insert(child);
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not descended into.
    lstat(host_child.c_str(), &st);
    const auto node = image.tree.find(child);
    if (node == image.tree.end()) {
      differences.push_back(child + ": missing from the image");
      continue;
    }
    if (node->second.date != local_date(st.st_mtime) || node->second.time != local_time(st.st_mtime)) {
      differences.push_back(child + ": date/time " + node->second.date + " " + node->second.time + " differ");
    }
    if (S_ISDIR(st.st_mode)) {
      if (!node->second.directory)
        differences.push_back(child + ": a folder on the host, a file in the image");
      compare_folder(image, host_child, child, differences, seen);
    } else {
      if (node->second.directory)
        differences.push_back(child + ": a file on the host, a folder in the image");
      const std::vector<std::uint8_t> content = load_file(host_child);
      if (node->second.content != std::string(content.begin(), content.end())) {
        differences.push_back(child + ": content differs");
      }
    }
  }
}

}  // namespace

// Adds the words as big-endian whatever the image's byte order, and lets the sum wrap at 32 bits.
std::uint32_t data_checksum(const std::uint8_t* data) {
  std::uint32_t sum = static_cast<std::uint32_t>(data[502] * 256 + data[503]);
  for (int word = 0; word < 126; ++word) {
    const std::uint8_t* p = data + word * 4;
    sum += std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  return sum;
}

Image read_image(std::span<const std::uint8_t> bytes) {
  Image image;
  Reader(bytes, image).run();
  return image;
}

// A file that cannot be opened gives an empty vector, which read_image reports as shorter than a
// header.
std::vector<std::uint8_t> load_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Image read_image_file(const std::string& path) {
  const std::vector<std::uint8_t> bytes = load_file(path);
  return read_image(bytes);
}

std::vector<std::string> compare_with_folder(const Image& image, const std::string& folder) {
  std::vector<std::string> differences;
  // The root is entered by hand because compare_folder adds only the names it finds inside a
  // folder.
  std::set<std::string> seen{"/"};
  compare_folder(image, folder, "/", differences, seen);
  for (const auto& [path, node] : image.tree) {
    if (seen.count(path) == 0) differences.push_back(path + ": in the image but not in the folder");
  }
  return differences;
}

}  // namespace flashdisk_reader
