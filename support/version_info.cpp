/*
 * Reads version strings out of a named section of an ELF file and offers them by name, as number
 * groups or as a banner line. read_section finds the section through the file's section headers,
 * and LoadFile splits its bytes into "name=value" entries in values_. The lookups go through
 * GetValue, which loads the running program's own file first when nothing is loaded yet. Failures
 * show up as false or an empty string.
 */
#include "support/version_info.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

const char kSectionName[] = ".tessera_version";
// Far more than any program's version strings; a larger section is not ours.
constexpr std::uint64_t kMaxSectionSize = 64 * 1024;
constexpr std::size_t kMaxBanner = 4095;

// Little-endian reads at checked offsets of one file.
class ElfFile {
 public:
  // A file that can't be opened leaves the stream in its failed state, which makes each later read
  // return false; the caller needs no separate check.
  explicit ElfFile(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
    }
  }
  bool Bytes(std::uint64_t offset, void* out, std::uint64_t count) {
    // Subtracting avoids the overflow that offset + count could have with values taken from the
    // file. With size 100 and offset 90, a count of 10 passes and 11 fails.
    if (!in_ || offset > size_ || count > size_ - offset) return false;
    in_.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count)));
  }
  bool Number(std::uint64_t offset, unsigned width, std::uint64_t& value) {
    unsigned char bytes[8];
    if (width > sizeof bytes || !Bytes(offset, bytes, width)) return false;
    value = 0;
    // Builds the number from its highest byte down, so the host's own byte order doesn't matter:
    // bytes 34 12 (hex) give 0x1234.
    for (unsigned i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return true;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Where the fields of the ELF header and of a section header lie, by file class.
struct Layout {
  unsigned word;  // width of addresses, offsets and sizes
  std::uint64_t shoff, shentsize, shnum, shstrndx;
  std::uint64_t sh_name, sh_type, sh_offset, sh_size, sh_link;
};
constexpr Layout kElf32{4, 0x20, 0x2E, 0x30, 0x32, 0, 4, 16, 20, 24};
constexpr Layout kElf64{8, 0x28, 0x3A, 0x3C, 0x3E, 0, 4, 24, 32, 40};
// A section of this type takes up no bytes in the file, so its offset and size describe nothing
// that can be read.
constexpr std::uint64_t kShtNobits = 8;
// Marks a name table index too large for the ELF header; the real one is in the link field of
// section header 0.
constexpr std::uint64_t kShnXindex = 0xFFFF;

// Fills data with the section's bytes. Use data only when the result is true: it may already be
// resized when the last read fails.
bool read_section(const std::string& path, std::string& data) {
  ElfFile file(path);
  unsigned char ident[16];
  if (!file.Bytes(0, ident, sizeof ident) || std::memcmp(ident,
                                                         "\x7f"
                                                         "ELF",
                                                         4) != 0)
    return false;
  if (ident[5] != 1) return false;  // little-endian only
  // Byte 4 of the identification is the file class, 1 for 32-bit and 2 for 64-bit; it selects the
  // offsets and widths for all later reads.
  const Layout* layout = ident[4] == 1 ? &kElf32 : ident[4] == 2 ? &kElf64 : nullptr;
  if (layout == nullptr) return false;
  std::uint64_t shoff, shentsize, shnum, shstrndx;
  if (!file.Number(layout->shoff, layout->word, shoff) || !file.Number(layout->shentsize, 2, shentsize) ||
      !file.Number(layout->shnum, 2, shnum) || !file.Number(layout->shstrndx, 2, shstrndx)) {
    return false;
  }
  // A zero offset means that there is no section table. The entry size must reach the end of the
  // last field used here, sh_link: 24 + 4 = 28 bytes for 32-bit, 40 + 4 = 44 for 64-bit.
  if (shoff == 0 || shentsize < layout->sh_link + 4) return false;
  // Counts too large for the header live in the first section header.
  if (shnum == 0 && !file.Number(shoff + layout->sh_size, layout->word, shnum)) return false;
  if (shstrndx == kShnXindex && !file.Number(shoff + layout->sh_link, 4, shstrndx)) return false;
  if (shstrndx >= shnum) return false;
  // Steps by the entry size given in the file, not by a fixed structure size, so longer entries
  // work too.
  const auto header = [&](std::uint64_t index, std::uint64_t field, unsigned width, std::uint64_t& value) {
    return file.Number(shoff + index * shentsize + field, width, value);
  };
  std::uint64_t names_offset, names_size;
  if (!header(shstrndx, layout->sh_offset, layout->word, names_offset) ||
      !header(shstrndx, layout->sh_size, layout->word, names_size)) {
    return false;
  }
  for (std::uint64_t i = 0; i < shnum; ++i) {
    std::uint64_t name, type, offset, size;
    if (!header(i, layout->sh_name, 4, name) || !header(i, layout->sh_type, 4, type) ||
        !header(i, layout->sh_offset, layout->word, offset) ||
        !header(i, layout->sh_size, layout->word, size)) {
      return false;
    }
    // The size includes the terminator, so the comparison below matches the whole name and not a
    // longer name that starts the same way.
    char found[sizeof kSectionName];
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (name >= names_size || names_size - name < sizeof found) continue;
    if (!file.Bytes(names_offset + name, found, sizeof found)) continue;
    if (std::memcmp(found, kSectionName, sizeof found) != 0) continue;
    // The size limit comes before the resize, so a damaged header can't cause a huge allocation.
    // The first section with the name decides; no later one is tried.
    if (type == kShtNobits || size == 0 || size > kMaxSectionSize) return false;
    data.resize(size);
    return file.Bytes(offset, data.data(), size);
  }
  return false;
}

// Missing parts become 0: "4.25" gives 4, 25, 0, 0. Where no digits follow, strtoul leaves p in
// place and the remaining parts are 0 as well. Each part keeps its low 16 bits.
void parse_version(const std::string& text, std::uint16_t (&parts)[4]) {
  const char* p = text.c_str();
  for (std::uint16_t& part : parts) {
    part = static_cast<std::uint16_t>(std::strtoul(p, const_cast<char**>(&p), 10));
    if (*p == '.') ++p;
  }
}

std::string comma_text(const std::uint16_t (&parts)[4]) {
  return std::to_string(parts[0]) + "," + std::to_string(parts[1]) + "," + std::to_string(parts[2]) + "," +
         std::to_string(parts[3]);
}

}  // namespace

// On Linux this path leads to the running executable, so code in a shared library also gets the
// program's strings.
bool CVVersionInfo::LoadModule() { return LoadFile("/proc/self/exe"); }

bool CVVersionInfo::LoadFile(const std::string& path) {
  // Old values go first, so a failed load doesn't leave those of the previous file behind.
  Free();
  std::string data;
  if (!read_section(path, data)) return false;
  for (std::size_t pos = 0; pos < data.size();) {
    const std::size_t end = data.find('\0', pos);
    const std::string entry = data.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // An empty entry ends the list, so zero padding after the last string is ignored.
    if (entry.empty()) break;
    // Splits at the first '=', so a value may contain more of them; an entry without one is
    // skipped.
    if (const std::size_t eq = entry.find('='); eq != std::string::npos) {
      values_.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return IsLoaded();
}

void CVVersionInfo::Free() { values_.clear(); }

// With duplicate names the first entry wins. An unknown name and an empty value both return an
// empty string.
std::string CVVersionInfo::GetValue(const std::string& name) {
  if (!IsLoaded() && !LoadModule()) return {};
  for (const auto& [key, value] : values_) {
    if (key == name) return value;
  }
  return {};
}

// FileVersion decides the result, and info is untouched when it is missing. A missing
// ProductVersion still succeeds, with four zeros.
bool CVVersionInfo::GetFixedInfo(FixedInfo& info) {
  const std::string file_version = GetValue("FileVersion");
  if (file_version.empty()) return false;
  parse_version(file_version, info.file_version);
  parse_version(GetValue("ProductVersion"), info.product_version);
  return true;
}

std::string CVVersionInfo::GetFileVersionText() {
  FixedInfo info{};
  return GetFixedInfo(info) ? comma_text(info.file_version) : std::string();
}

// Goes through GetFixedInfo, so this text also needs FileVersion to be present.
std::string CVVersionInfo::GetProductVersionText() {
  FixedInfo info{};
  return GetFixedInfo(info) ? comma_text(info.product_version) : std::string();
}

// Uses a local object, so each call reads the executable again.
std::string GetBanner(bool with_copyright) {
  CVVersionInfo info;
  if (!info.LoadModule()) return {};
  std::string banner = info.GetProductName() + " - " + info.GetInternalName() + " V" + info.GetFileVersion();
  // std::min matters here: resize alone would pad a shorter banner with NUL characters.
  banner.resize(std::min(banner.size(), kMaxBanner));
  if (with_copyright) {
    banner += "\n(c) " + info.GetLegalCopyright() + ". All rights reserved\n";
    banner.resize(std::min(banner.size(), kMaxBanner));
  }
  return banner;
}
