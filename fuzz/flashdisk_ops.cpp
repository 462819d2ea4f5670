// The FlashDisk writer driven by a sequence of operations (folders, files written in
// pieces, files written anew) and checked by the tests' own image reader, which shares no
// code with it: a sound image that holds what was written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "testbed/flashdisk_reader.h"
#include "tools/disk/flashdisk_writer.h"

namespace {

// Names from a small alphabet, so that operations meet the same paths again.
std::string path_from(std::uint8_t byte) {
  static const char* const kPaths[] = {"/a", "/b", "/a/c", "/a/d", "/b/c", "/a/c/e", "/x.txt", "/a/y.txt"};
  return kPaths[byte % 8];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto order = data[0] & 1 ? flashdisk::ByteOrder::little : flashdisk::ByteOrder::big;
  const auto edition = data[0] & 2 ? flashdisk::Edition::quadra : flashdisk::Edition::tessera;
  const std::uint32_t size_kb = flashdisk::kMinSizeKb + data[1] % 30;
  flashdisk::FlashDiskWriter writer(edition, order);
  writer.init_image(size_kb * 1024);
  const flashdisk::EntryTime when{"01.02.2026", "03:04:05"};

  std::map<std::string, std::string> files;  // what each file written in full holds
  std::size_t at = 2;
  while (at + 2 <= size) {
    const std::uint8_t op = data[at];
    const std::string path = path_from(data[at + 1]);
    at += 2;
    if (op % 2 == 0) {
      if (writer.create_image_dir(path, 0, when) == 0) files.erase(path);
      continue;
    }
    const std::size_t length = std::min<std::size_t>(op / 2 * 24, size - at);
    std::optional<flashdisk::FlashDiskFile> file = writer.create_file(path, when);
    if (!file) continue;
    files[path].clear();
    const std::size_t written = writer.image_write_file(data + at, 1, length, *file);
    files[path].assign(reinterpret_cast<const char*>(data + at), written);
    at += length;
    if (written < length) break;  // the image is full
  }

  const flashdisk_reader::Image image = flashdisk_reader::read_image(writer.image());
  if (!image.problems.empty()) __builtin_trap();
  for (const auto& [path, content] : files) {
    const auto node = image.tree.find(path);
    if (node == image.tree.end() || node->second.directory || node->second.content != content) __builtin_trap();
  }
  return 0;
}
