#include "scanner/page_text.h"

#include "platform/code_page.h"
#include "support/paths.h"

// "charset=utf-8" with the blanks and quotes that HTML and HTTP allow around the value, such
// as HTML5's <meta charset="utf-8">.
static bool NamesUtf8(const std::string& text) {
  const std::string upper = to_upper(text);
  const auto skip = [&upper](std::size_t at, std::string_view what) {
    while (at < upper.size() && what.find(upper[at]) != std::string_view::npos) ++at;
    return at;
  };
  for (std::size_t at = upper.find("CHARSET"); at != std::string::npos; at = upper.find("CHARSET", at + 1)) {
    std::size_t next = skip(at + 7, " \t");
    if (next >= upper.size() || upper[next] != '=') continue;
    next = skip(next + 1, " \t\"'");
    if (upper.compare(next, 5, "UTF-8") == 0) return true;
  }
  return false;
}

bool DeclaresUtf8(const std::string& page, const std::string& contentType) {
  return NamesUtf8(page) || NamesUtf8(contentType);
}

// The bytes of the UTF-8 character that begins at `at`, or of the longest part of one
// that is cut off there (at least one byte); complete tells which.
static std::size_t Utf8Character(std::string_view text, std::size_t at, bool& complete) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    complete = false;
    return 1;
  }
  std::size_t taken = 1;
  for (; taken < length && at + taken < text.size(); ++taken) {
    const auto next = static_cast<unsigned char>(text[at + taken]);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
  }
  complete = taken == length;
  return taken;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    bool complete = false;
    at += Utf8Character(text, at, complete);
    if (!complete) return false;
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    bool complete = false;
    const std::size_t length = Utf8Character(text, at, complete);
    if (complete)
      out.append(text.substr(at, length));
    else
      platform::append_utf8(out, 0xFFFD);
    at += length;
  }
  return out;
}
