/*
 * Converts Windows-1252 text to UTF-8 one byte at a time: each byte becomes a code point, which is
 * appended as one to three bytes. No byte is refused, so the conversion cannot fail.
 */
#include "platform/code_page.h"

#include <array>

namespace platform {
namespace {

// Code points of the bytes 0x80 to 0x9F.
constexpr std::array<std::uint16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::uint32_t windows1252_code_point(unsigned char byte) {
  // Outside this range a byte equals its code point, so 0xE9 gives U+00E9.
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    // Byte 0x80 arrives here as 0x20AC and leaves as E2 82 AC. Three bytes reach up to 0xFFFF.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string windows1252_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) append_utf8(out, windows1252_code_point(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace platform
