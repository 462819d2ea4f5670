#pragma once
// The FlashDisk image: the adapter's flash file system as one file. A 40-byte header,
// an allocation map (one byte per block) and a run of 512-byte blocks, each either a
// directory entry or a data block. Numbers are stored in the image's byte order;
// magic, version text, names, dates and times are byte strings in either order.
#include <cstddef>
#include <cstdint>
#include <span>

namespace flashdisk {

inline constexpr std::uint32_t kHeaderSize = 40;
inline constexpr std::uint32_t kBlockSize = 512;
inline constexpr std::uint32_t kDataBytesPerBlock = 506;
inline constexpr std::uint32_t kNameFieldSize = 474;  // names of up to 473 bytes and a zero
inline constexpr std::uint32_t kDateTimeFieldSize = 12;
inline constexpr std::uint32_t kMinSizeKb = 2;
inline constexpr std::uint32_t kMaxSizeKb = 32768;

inline constexpr std::uint16_t FD_NO_BLOCK = 0xFFFE;   // "none" wherever a block number is stored
inline constexpr std::uint16_t FD_NOT_FOUND = 0xFFFF;  // lookup result only, never stored
inline constexpr std::uint32_t FD_DIRECTORY = 0x10000;

enum class ByteOrder { big, little };
enum class Edition { tessera, quadra };

// Field values below are in the image's byte order.
struct FlashDiskHeader {
  char magic[4];  // "TsFS"
  std::uint32_t reserved;
  std::uint8_t version[8];  // Tessera: "1.0" and zeros; Quadra: u32 1, u32 0
  std::uint32_t image_size;
  std::uint32_t block_size;
  std::uint32_t data_bytes_per_block;
  std::uint32_t block_count;
  std::uint32_t free_blocks;
  std::uint32_t map_size;
};

// Byte i: 1 when block i is in use, 0 when free; sized before the block count is known,
// so it may hold bytes for numbers beyond the last block, which stay 0.
using FlashDiskMap = std::span<std::uint8_t>;

struct FlashDiskEntry {
  std::uint16_t prev;
  std::uint16_t next;
  std::uint32_t size;  // file length; a directory's "." entry: its chain's entry count
  std::uint32_t flags;
  char date[kDateTimeFieldSize];
  char time[kDateTimeFieldSize];
  char name[kNameFieldSize];
  std::uint16_t first;  // file: first data block; named directory: its "."; ".": itself; "..": parent's "."
};

struct FlashDiskBlock {
  std::uint8_t data[kDataBytesPerBlock];
  std::uint16_t next;
  std::uint32_t checksum;
};

static_assert(sizeof(FlashDiskHeader) == kHeaderSize);
static_assert(offsetof(FlashDiskHeader, map_size) == 36);
static_assert(sizeof(FlashDiskEntry) == kBlockSize);
static_assert(offsetof(FlashDiskEntry, name) == 36);
static_assert(offsetof(FlashDiskEntry, first) == 510);
static_assert(sizeof(FlashDiskBlock) == kBlockSize);
static_assert(offsetof(FlashDiskBlock, next) == 506);
static_assert(offsetof(FlashDiskBlock, checksum) == 508);

// Where header, map and blocks lie in an image of a given size.
struct ImageLayout {
  std::uint32_t image_size;
  std::uint32_t map_size;
  std::uint32_t block_count;
  std::uint32_t tail;  // bytes after the last block

  std::uint32_t blocks_offset() const { return kHeaderSize + map_size; }
};

constexpr ImageLayout image_layout(std::uint32_t image_size) {
  const std::uint32_t n = (image_size - kHeaderSize) / kBlockSize;
  const std::uint32_t map_size = (n + 3) / 4 * 4;
  const std::uint32_t rest = image_size - kHeaderSize - map_size;
  return {image_size, map_size, rest / kBlockSize, rest % kBlockSize};
}

}  // namespace flashdisk
