#include "scanner/page_text.h"

#include "support/paths.h"

bool DeclaresUtf8(const std::string& page, const std::string& contentType) {
  return to_upper(page).find("CHARSET=UTF-8") != std::string::npos ||
         to_upper(contentType).find("CHARSET=UTF-8") != std::string::npos;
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
