#include "scanner/page_text.h"

#include "support/paths.h"

#include <string_view>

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

bool GetCellText(const std::string& marker, const std::string& page, std::string& value) {
  const std::size_t at = page.find(marker);
  if (marker.empty() || at == std::string::npos || at == 0) return false;
  const std::size_t begin = at + marker.size();
  const std::size_t end = page.find('<', begin);
  std::string cell = page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (!cell.empty()) value = std::move(cell);
  return true;
}
