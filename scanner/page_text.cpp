#include "scanner/page_text.h"

#include "support/paths.h"

namespace {

// Code points of the bytes 0x80..0x9F; 0 marks the five bytes without a character.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

bool DeclaresUtf8(const std::string& page, const std::string& contentType) {
  return to_upper(page).find("CHARSET=UTF-8") != std::string::npos ||
         to_upper(contentType).find("CHARSET=UTF-8") != std::string::npos;
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const unsigned char byte : text) {
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte < 0xA0) {
      const char16_t code = kHighControls[byte - 0x80];
      AppendUtf8(out, code != 0 ? code : u'\uFFFD');
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

bool GetCellText(const std::string& marker, const std::string& page, std::string& value) {
  const std::size_t at = page.find(marker);
  if (marker.empty() || at == std::string::npos || at == 0) return false;
  const std::size_t begin = at + marker.size();
  const std::size_t end = page.find('<', begin);
  std::string cell = page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (!cell.empty()) value = std::move(cell);
  return true;
}
