#pragma once
// Builds a FlashDisk image in memory: header, map and root directory, then directories
// and files at absolute image paths ("/", "/dir", "/dir/file"). Failures leave an error
// number (flashdisk_error.h) and return "none" or -1, the way file functions do.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tools/disk/flashdisk_format.h"
#include "tools/disk/image_buffer.h"

namespace flashdisk {

// An entry's date ("dd.mm.yyyy") and time ("hh:mm:ss") texts, local time.
struct EntryTime {
  std::string date;
  std::string time;
};

EntryTime current_date_time();

// The last-modification time of a host file. On failure reports "Problem getting
// date/time information from <path>: <reason>" on standard error and gives none.
std::optional<EntryTime> file_date_time(const std::string& host_path);

// "/a/b/c" -> parent "/a/b/", name "c"; a path without '/' has an empty parent.
struct SplitPath {
  std::string parent;
  std::string name;
};
SplitPath split_path(std::string_view path);

// The 506-byte data checksum in the PC's byte order: the sum of the 126 big-endian words
// over bytes 0-503 plus bytes 502/503 once more as a big-endian 16-bit number.
std::uint32_t data_checksum(const std::uint8_t* data);

// A file being written: its entry and how many bytes have gone into it so far.
struct FlashDiskFile {
  std::uint16_t entry;
  std::uint32_t written;
};

class FlashDiskWriter {
 public:
  FlashDiskWriter(Edition edition, ByteOrder order);

  // Sets up an empty image of image_size bytes: only the root "." entry in block 0.
  void init_image(std::uint32_t image_size);

  // The lowest free block, now in use; FD_NO_BLOCK when none is left.
  std::uint16_t alloc_block();

  void write_entry(std::uint16_t block, std::uint16_t prev, std::uint16_t next, std::string_view name,
                   std::uint32_t size, std::uint32_t flags, std::uint16_t first, const EntryTime& when);

  // A directory's "." entry, or FD_NOT_FOUND. "/" and "" give the root.
  std::uint16_t find_path(std::string_view path) const;
  // The entry named name in the chain of the directory whose "." entry is dir.
  std::uint16_t find_in_dir(std::uint16_t dir, std::string_view name) const;
  bool is_directory(std::uint16_t entry) const;
  // The last entry in the chain of the directory whose "." entry is dir.
  std::uint16_t last_sibling(std::uint16_t dir) const;

  // Creates the file, or opens an existing one emptied so that it is written anew.
  std::optional<FlashDiskFile> create_file(std::string_view path, const EntryTime& when);
  // 0, or -1 with the image left as it was.
  int create_image_dir(std::string_view path, std::uint32_t extra_flags, const EntryTime& when);
  // Appends item_size * item_count bytes; fewer written means the image is full (error 28).
  std::size_t image_write_file(const void* data, std::size_t item_size, std::size_t item_count,
                               FlashDiskFile& file);
  // Writes data at byte offset of the entry's content, taking blocks as the data reaches them.
  std::size_t write_chain(std::uint16_t entry, std::uint32_t offset, const std::uint8_t* data,
                          std::size_t length);
  // The checksum of a data block in the image's byte order.
  std::uint32_t block_checksum(std::uint16_t block) const;

  int error() const { return error_; }
  std::uint32_t free_blocks() const { return free_blocks_; }
  std::span<const std::uint8_t> image() const { return {image_.data(), image_.size()}; }
  // The length of the COMPACT file: the image without its free blocks, which only works
  // while the used blocks are the lowest ones. A file written anew can leave free blocks
  // between used ones; then the cut would lose used blocks, and the full length is given.
  std::uint32_t compact_size() const;

  std::uint16_t image_u16(std::uint16_t value) const;
  std::uint32_t image_u32(std::uint32_t value) const;

 private:
  // Lookups by name and the end of each chain, so that adding an entry does not walk its
  // directory. Keyed by the directory's "." entry; every chain change goes through here.
  struct DirectoryIndex {
    std::uint16_t last;
    std::unordered_map<std::string, std::uint16_t> entries;
  };

  FlashDiskHeader& header();
  FlashDiskMap map();
  FlashDiskEntry& entry(std::uint16_t block);
  const FlashDiskEntry& entry(std::uint16_t block) const;
  FlashDiskBlock& data_block(std::uint16_t block);
  const FlashDiskBlock& data_block(std::uint16_t block) const;
  std::uint8_t* block_bytes(std::uint16_t block);
  const std::uint8_t* block_bytes(std::uint16_t block) const;

  void set_free_blocks(std::uint32_t count);
  void release_block(std::uint16_t block);
  std::uint16_t alloc_data_block();
  void update_checksum(std::uint16_t block);
  void append_entry(std::uint16_t dir, std::uint16_t block, const std::string& name, std::uint32_t flags,
                    std::uint16_t first, const EntryTime& when);
  void empty_file(std::uint16_t file);
  void grow_size(std::uint16_t file, std::uint32_t end);
  int fail(int number);

  Edition edition_;
  ByteOrder order_;
  ImageBuffer image_;
  ImageLayout layout_{};
  std::uint32_t free_blocks_ = 0;
  std::uint32_t lowest_maybe_free_ = 1;  // every block below it is in use
  std::unordered_map<std::uint16_t, DirectoryIndex> directories_;
  int error_ = 0;
};

}  // namespace flashdisk
