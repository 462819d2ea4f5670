/*
 * Builds the image in one buffer, from the empty root to linked entries and data blocks.
 * init_image must come first, since it sets up the layout, buffer and index that the other methods
 * work on; directories and files are then added by path, and file content goes through
 * write_chain. Free blocks are found in the map inside the image, while names and chain ends are
 * looked up in directories_, which therefore has to change together with the stored entries.
 * Numbers in the image are in its own byte order and pass through image_u16 or image_u32 on the
 * way in and out.
 */
#include "tools/disk/flashdisk_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tools/disk/flashdisk_error.h"

namespace flashdisk {

namespace {

constexpr std::size_t kDateTimeTextMax = kDateTimeFieldSize - 1;

// localtime_r gives null when the year does not fit, and the caller then gets none. tm_mon counts
// from 0 and tm_year from 1900, so 0 and 124 become "01" and "2024".
std::optional<EntryTime> date_time_of(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  char date[32];
  char time[32];
  std::snprintf(date, sizeof date, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return EntryTime{date, time};
}

// Clearing the field first pads the text with zeros, and copying at most field_size - 1 bytes
// keeps a final zero: a 10-character date leaves two zeros in its 12 bytes.
void copy_text(char* field, std::size_t field_size, std::string_view text) {
  std::memset(field, 0, field_size);
  std::memcpy(field, text.data(), std::min(text.size(), field_size - 1));
}

std::uint32_t big_endian_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

EntryTime current_date_time() {
  std::optional<EntryTime> now = date_time_of(std::time(nullptr));
  return now ? *now : EntryTime{"01.01.1970", "00:00:00"};
}

std::optional<EntryTime> file_date_time(const std::string& host_path) {
  struct stat st {};
  int err = 0;
  if (::stat(host_path.c_str(), &st) != 0) {
    // Saved at once, because the output calls below may change errno.
    err = errno;
  } else if (std::optional<EntryTime> when = date_time_of(st.st_mtime)) {
    return when;
  } else {
    // stat succeeded but the time has no calendar form, so a fixed number stands for the reason.
    err = EOVERFLOW;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "Problem getting date/time information from %s: %s\n", host_path.c_str(),
               std::strerror(err));
  return std::nullopt;
}

SplitPath split_path(std::string_view path) {
  // The parent keeps its '/', which tells "/file" (parent "/") from "file" (parent ""); "/a/"
  // gives an empty name.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// Bytes 504 and 505 do not enter the sum, which wraps at 32 bits. For a block of 0xFF bytes, 126
// words of 0xFFFFFFFF add up to -126, and 0xFFFF more gives 0xFF81.
std::uint32_t data_checksum(const std::uint8_t* data) {
  std::uint32_t sum = std::uint32_t{data[502]} << 8 | data[503];
  for (std::size_t i = 0; i < 504; i += 4) sum += big_endian_u32(data + i);
  return sum;
}

FlashDiskWriter::FlashDiskWriter(Edition edition, ByteOrder order) : edition_(edition), order_(order) {}

// Swapping twice restores the value, so the same call converts to the image's order and back.
std::uint16_t FlashDiskWriter::image_u16(std::uint16_t value) const {
  const bool same = (order_ == ByteOrder::little) == (std::endian::native == std::endian::little);
  return same ? value : __builtin_bswap16(value);
}

std::uint32_t FlashDiskWriter::image_u32(std::uint32_t value) const {
  const bool same = (order_ == ByteOrder::little) == (std::endian::native == std::endian::little);
  return same ? value : __builtin_bswap32(value);
}

FlashDiskHeader& FlashDiskWriter::header() { return *reinterpret_cast<FlashDiskHeader*>(image_.data()); }

FlashDiskMap FlashDiskWriter::map() { return {image_.data() + kHeaderSize, layout_.map_size}; }

// block must be below block_count; callers have to rule out FD_NO_BLOCK and FD_NOT_FOUND first.
std::uint8_t* FlashDiskWriter::block_bytes(std::uint16_t block) {
  return image_.data() + layout_.blocks_offset() + std::size_t{block} * kBlockSize;
}

const std::uint8_t* FlashDiskWriter::block_bytes(std::uint16_t block) const {
  return image_.data() + layout_.blocks_offset() + std::size_t{block} * kBlockSize;
}

// The cast needs 4-byte alignment for size and flags: the 40-byte header and a map length rounded
// up to a multiple of 4 put each block on such an address.
FlashDiskEntry& FlashDiskWriter::entry(std::uint16_t block) {
  return *reinterpret_cast<FlashDiskEntry*>(block_bytes(block));
}

const FlashDiskEntry& FlashDiskWriter::entry(std::uint16_t block) const {
  return *reinterpret_cast<const FlashDiskEntry*>(block_bytes(block));
}

FlashDiskBlock& FlashDiskWriter::data_block(std::uint16_t block) {
  return *reinterpret_cast<FlashDiskBlock*>(block_bytes(block));
}

const FlashDiskBlock& FlashDiskWriter::data_block(std::uint16_t block) const {
  return *reinterpret_cast<const FlashDiskBlock*>(block_bytes(block));
}

// The number stays until the next failure or init_image; a success does not clear it, so read
// error() right after a failed call. The -1 lets int methods return this call directly.
int FlashDiskWriter::fail(int number) {
  error_ = number;
  return -1;
}

void FlashDiskWriter::init_image(std::uint32_t image_size) {
  layout_ = image_layout(image_size);
  image_ = ImageBuffer(image_size);
  // Free blocks and the bytes after the last block stay 0xFF, the state release_block restores.
  std::memset(image_.data(), 0xFF, image_size);
  directories_.clear();
  error_ = 0;
  lowest_maybe_free_ = 1;

  FlashDiskHeader& h = header();
  std::memcpy(h.magic, "TsFS", 4);
  h.reserved = 0;
  std::memset(h.version, 0, sizeof h.version);
  if (edition_ == Edition::tessera) {
    std::memcpy(h.version, "1.0", 3);
  } else {
    const std::uint32_t one = image_u32(1);
    std::memcpy(h.version, &one, sizeof one);
  }
  h.image_size = image_u32(image_size);
  h.block_size = image_u32(kBlockSize);
  h.data_bytes_per_block = image_u32(kDataBytesPerBlock);
  h.block_count = image_u32(layout_.block_count);
  h.map_size = image_u32(layout_.map_size);
  // Block 0 is counted as taken here because the root entry below is placed without alloc_block.
  set_free_blocks(layout_.block_count - 1);

  FlashDiskMap in_use = map();
  std::fill(in_use.begin(), in_use.end(), 0);
  write_entry(0, FD_NO_BLOCK, FD_NO_BLOCK, ".", 1, FD_DIRECTORY, 0, current_date_time());
  in_use[0] = 1;
  directories_[0] = DirectoryIndex{0, {{".", 0}}};
}

void FlashDiskWriter::set_free_blocks(std::uint32_t count) {
  free_blocks_ = count;
  header().free_blocks = image_u32(count);
}

// The search starts at lowest_maybe_free_, so filling an image does not rescan used blocks.
// Numbers stay below the two special 16-bit values: the largest size, 32768 KB, has 65407 blocks,
// the last numbered 65406.
std::uint16_t FlashDiskWriter::alloc_block() {
  if (free_blocks_ == 0) return FD_NO_BLOCK;
  FlashDiskMap in_use = map();
  for (std::uint32_t i = lowest_maybe_free_; i < layout_.block_count; ++i) {
    if (in_use[i] == 0) {
      in_use[i] = 1;
      set_free_blocks(free_blocks_ - 1);
      lowest_maybe_free_ = i + 1;
      const auto block = static_cast<std::uint16_t>(i);
      // In a 0xFF block next would read 0xFFFF, which chain walks do not take for the end. In an
      // entry block these bytes lie inside the name, and write_entry overwrites them.
      data_block(block).next = image_u16(FD_NO_BLOCK);
      return block;
    }
  }
  return FD_NO_BLOCK;
}

// A block given back looks as if it had never been taken: all 0xFF, free in the map.
void FlashDiskWriter::release_block(std::uint16_t block) {
  std::memset(block_bytes(block), 0xFF, kBlockSize);
  map()[block] = 0;
  set_free_blocks(free_blocks_ + 1);
  // Without this step back, alloc_block could start above the freed block and miss it.
  lowest_maybe_free_ = std::min<std::uint32_t>(lowest_maybe_free_, block);
}

// A fresh data block carries the checksum of its 0xFF bytes from the start, so that a
// block that is linked but never written still checks out.
std::uint16_t FlashDiskWriter::alloc_data_block() {
  const std::uint16_t block = alloc_block();
  if (block != FD_NO_BLOCK) update_checksum(block);
  return block;
}

// The map holds exactly used nonzero bytes, so if the first used bytes are all nonzero there is no
// gap. A 2 KB image with only the root has 3 blocks, 2 of them free: 2048 - 1024 = 1024 bytes,
// made of header 40, map 4, block 512 and a tail of 468.
std::uint32_t FlashDiskWriter::compact_size() const {
  const std::uint32_t used = layout_.block_count - free_blocks_;
  const std::uint8_t* in_use = image_.data() + kHeaderSize;
  const bool lowest_in_use = std::all_of(in_use, in_use + used, [](std::uint8_t b) { return b != 0; });
  return lowest_in_use ? layout_.image_size - kBlockSize * free_blocks_ : layout_.image_size;
}

// Fills the block only; the map, the neighbours' links and directories_ are left to the caller. A
// name over 473 bytes would be cut here, so the create methods refuse it earlier.
void FlashDiskWriter::write_entry(std::uint16_t block, std::uint16_t prev, std::uint16_t next,
                                  std::string_view name, std::uint32_t size, std::uint32_t flags,
                                  std::uint16_t first, const EntryTime& when) {
  FlashDiskEntry& e = entry(block);
  e.prev = image_u16(prev);
  e.next = image_u16(next);
  copy_text(e.name, sizeof e.name, name);
  e.size = image_u32(size);
  e.flags = image_u32(flags);
  copy_text(e.date, sizeof e.date, std::string_view(when.date).substr(0, kDateTimeTextMax));
  copy_text(e.time, sizeof e.time, std::string_view(when.time).substr(0, kDateTimeTextMax));
  e.first = image_u16(first);
}

// Answers from directories_ without reading the chain; an unknown dir and a missing name give the
// same result.
std::uint16_t FlashDiskWriter::find_in_dir(std::uint16_t dir, std::string_view name) const {
  const auto d = directories_.find(dir);
  if (d == directories_.end()) return FD_NOT_FOUND;
  const auto found = d->second.entries.find(std::string(name));
  return found == d->second.entries.end() ? FD_NOT_FOUND : found->second;
}

std::uint16_t FlashDiskWriter::last_sibling(std::uint16_t dir) const {
  const auto d = directories_.find(dir);
  return d == directories_.end() ? FD_NOT_FOUND : d->second.last;
}

bool FlashDiskWriter::is_directory(std::uint16_t block) const {
  return (image_u32(entry(block).flags) & FD_DIRECTORY) != 0;
}

std::uint16_t FlashDiskWriter::find_path(std::string_view path) const {
  std::uint16_t dir = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (component.empty()) continue;
    const std::uint16_t found = find_in_dir(dir, component);
    if (found == FD_NOT_FOUND || !is_directory(found)) return FD_NOT_FOUND;
    // A named entry's first leads to that directory's ".", the key directories_ uses. "." leads to
    // itself and ".." to the parent, so both work as path components.
    dir = image_u16(entry(found).first);
  }
  return dir;
}

void FlashDiskWriter::append_entry(std::uint16_t dir, std::uint16_t block, const std::string& name,
                                   std::uint32_t flags, std::uint16_t first, const EntryTime& when) {
  DirectoryIndex& index = directories_.at(dir);
  FlashDiskEntry& dot = entry(dir);
  // The count includes "." and "..": a new directory starts at 2, and its first entry makes it 3.
  dot.size = image_u32(image_u32(dot.size) + 1);
  entry(index.last).next = image_u16(block);
  // index.last is still the old end here and becomes prev, so it may move to block only
  // afterwards.
  write_entry(block, index.last, FD_NO_BLOCK, name, 0, flags, first, when);
  index.last = block;
  index.entries.emplace(name, block);
}

// An existing file written again starts empty: its blocks go back to the free pool, so
// that neither its old length nor old bytes outlive the new content.
void FlashDiskWriter::empty_file(std::uint16_t file) {
  FlashDiskEntry& e = entry(file);
  std::uint16_t block = image_u16(e.first);
  while (block != FD_NO_BLOCK) {
    // Must be read before release_block, which overwrites the link with 0xFF.
    const std::uint16_t next = image_u16(data_block(block).next);
    release_block(block);
    block = next;
  }
  e.first = image_u16(FD_NO_BLOCK);
  e.size = 0;
}

// The checks come before alloc_block, so a refused path changes nothing. A new file takes just its
// entry block; data blocks come with the first write. An existing file keeps its entry block and
// its place in the chain.
std::optional<FlashDiskFile> FlashDiskWriter::create_file(std::string_view path, const EntryTime& when) {
  const SplitPath parts = split_path(path);
  if (parts.parent.empty() || parts.name.empty()) {
    fail(kInvalidArgument);
    return std::nullopt;
  }
  if (parts.name.size() >= kNameFieldSize) {
    fail(kNameTooLong);
    return std::nullopt;
  }
  const std::uint16_t dir = find_path(parts.parent);
  if (dir == FD_NOT_FOUND) {
    fail(kNoSuchEntry);
    return std::nullopt;
  }
  std::uint16_t file = find_in_dir(dir, parts.name);
  if (file == FD_NOT_FOUND) {
    file = alloc_block();
    if (file == FD_NO_BLOCK) {
      fail(kNoSpace);
      return std::nullopt;
    }
    append_entry(dir, file, parts.name, 0, FD_NO_BLOCK, when);
  } else if (is_directory(file)) {
    fail(kIsDirectory);
    return std::nullopt;
  } else {
    empty_file(file);
  }
  return FlashDiskFile{file, 0};
}

// A path without '/' lands in the root, as find_path takes "" for it, while create_file refuses
// such a path.
int FlashDiskWriter::create_image_dir(std::string_view path, std::uint32_t extra_flags,
                                      const EntryTime& when) {
  const SplitPath parts = split_path(path);
  if (parts.name.size() >= kNameFieldSize) return fail(kNameTooLong);
  const std::uint16_t dir = find_path(parts.parent);
  if (dir == FD_NOT_FOUND) return fail(kNotDirectory);
  if (parts.name.empty() || find_in_dir(dir, parts.name) != FD_NOT_FOUND) return fail(kFileExists);

  // All three blocks are taken before anything is linked, so giving them back is enough to undo a
  // failure. With 2 free blocks the third call fails and both are released.
  std::uint16_t taken[3];
  for (std::size_t i = 0; i < 3; ++i) {
    taken[i] = alloc_block();
    if (taken[i] == FD_NO_BLOCK) {
      while (i > 0) release_block(taken[--i]);
      return fail(kNoSpace);
    }
  }
  const auto [named, dot, dotdot] = taken;
  const std::uint32_t flags = extra_flags | FD_DIRECTORY;
  append_entry(dir, named, parts.name, flags, dot, when);
  write_entry(dot, FD_NO_BLOCK, dotdot, ".", 2, flags, dot, when);
  write_entry(dotdot, dot, FD_NO_BLOCK, "..", 0, FD_DIRECTORY, dir, when);
  // append_entry needs this index to add to the directory; with last at "..", the first new entry
  // is linked after it.
  directories_[dot] = DirectoryIndex{dotdot, {{".", dot}, {"..", dotdot}}};
  return 0;
}

void FlashDiskWriter::update_checksum(std::uint16_t block) {
  data_block(block).checksum = image_u32(data_checksum(data_block(block).data));
}

// Computed afresh from the data, not read from the stored field, so the two can be compared as
// they are.
std::uint32_t FlashDiskWriter::block_checksum(std::uint16_t block) const {
  return image_u32(data_checksum(data_block(block).data));
}

// Rewriting bytes inside the file must not shorten it, so the size only rises here.
void FlashDiskWriter::grow_size(std::uint16_t file, std::uint32_t end) {
  FlashDiskEntry& e = entry(file);
  if (end > image_u32(e.size)) e.size = image_u32(end);
}

std::size_t FlashDiskWriter::write_chain(std::uint16_t file, std::uint32_t offset, const std::uint8_t* data,
                                         std::size_t length) {
  if (length == 0) return 0;
  FlashDiskEntry& e = entry(file);
  std::uint16_t block = image_u16(e.first);
  if (block == FD_NO_BLOCK) {
    block = alloc_data_block();
    if (block == FD_NO_BLOCK) return 0;
    e.first = image_u16(block);
  }

  // Forward to the block that holds offset, taking blocks for a gap after the chain's end.
  std::uint32_t position = offset;
  std::uint32_t passed = 0;
  // At offset 1200 two blocks are passed and 1200 - 1012 = 188, so writing starts at byte 188 of
  // the third. Offset 506 already belongs to the second block, hence >=.
  while (position >= kDataBytesPerBlock) {
    position -= kDataBytesPerBlock;
    ++passed;
    if (image_u16(data_block(block).next) == FD_NO_BLOCK) {
      const std::uint16_t fresh = alloc_data_block();
      if (fresh == FD_NO_BLOCK) {
        // Blocks taken for the gap stay linked, so the size is raised to cover them: if only the
        // first block could be had, it becomes 506.
        grow_size(file, passed * kDataBytesPerBlock);
        return 0;
      }
      // next lies outside the summed data, so the block's checksum still holds.
      data_block(block).next = image_u16(fresh);
    }
    block = image_u16(data_block(block).next);
  }

  std::size_t copied = 0;
  for (;;) {
    const std::size_t piece = std::min<std::size_t>(kDataBytesPerBlock - position, length - copied);
    std::memcpy(data_block(block).data + position, data + copied, piece);
    update_checksum(block);
    copied += piece;
    position = 0;
    // Tested before another block is taken: 506 bytes from offset 0 fill one block, and a second
    // is taken only when more data comes.
    if (copied == length) break;
    if (image_u16(data_block(block).next) == FD_NO_BLOCK) {
      const std::uint16_t fresh = alloc_data_block();
      if (fresh == FD_NO_BLOCK) break;
      data_block(block).next = image_u16(fresh);
    }
    block = image_u16(data_block(block).next);
  }
  grow_size(file, offset + static_cast<std::uint32_t>(copied));
  return copied;
}

// Unlike fwrite, this returns bytes, not items. A call with 0 bytes succeeds and changes nothing;
// a short write moves file.written on by what did fit.
std::size_t FlashDiskWriter::image_write_file(const void* data, std::size_t item_size, std::size_t item_count,
                                              FlashDiskFile& file) {
  const std::size_t wanted = item_size * item_count;
  const std::size_t written =
      write_chain(file.entry, file.written, static_cast<const std::uint8_t*>(data), wanted);
  if (written < wanted) fail(kNoSpace);
  file.written += static_cast<std::uint32_t>(written);
  return written;
}

}  // namespace flashdisk
