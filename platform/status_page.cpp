/*
 * Pulls single values out of a status page by plain text search, without parsing the HTML. Each
 * label has a row of markers, one for each way the page may write it, and a marker reaches right
 * up to the start of the value cell's content. ReadStatusLabel tries a row's markers in order
 * through GetCellText, which cuts out the text behind a marker, so the order decides which cell
 * wins when several forms are present.
 */
#include "platform/status_page.h"

namespace {

// Plain label with the wide cell, plain label, then the two forms written through the
// page's script function "_dw"; the manufacturer row tries the narrow cell first.
constexpr const char* kMarkers[5][4] = {
    {"AX310&nbsp;Hardware</td><td class=\"mainb\" width=\"100%\">",
     "AX310&nbsp;Hardware</td><td class=\"mainb\">",
     "_dw(\"AX310 Hardware\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"AX310 Hardware\")</script></td><td class=\"mainb\">"},
    {"AX310&nbsp;Firmware</td><td class=\"mainb\" width=\"100%\">",
     "AX310&nbsp;Firmware</td><td class=\"mainb\">",
     "_dw(\"AX310 Firmware\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"AX310 Firmware\")</script></td><td class=\"mainb\">"},
    {"MAC&nbsp;Address</td><td class=\"mainb\" width=\"100%\">", "MAC&nbsp;Address</td><td class=\"mainb\">",
     "_dw(\"MAC Address\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"MAC Address\")</script></td><td class=\"mainb\">"},
    {"UPS&nbsp;Manufacturer</td><td class=\"mainb\">",
     "UPS&nbsp;Manufacturer</td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"UPS Manufacturer\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"UPS Manufacturer\")</script></td><td class=\"mainb\">"},
    {"Location</td><td class=\"mainb\" width=\"100%\">", "Location</td><td class=\"mainb\">",
     "_dw(\"Location\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"Location\")</script></td><td class=\"mainb\">"},
};

}  // namespace

bool GetCellText(const std::string& marker, const std::string& page, std::string& value) {
  const std::size_t at = page.find(marker);
  if (marker.empty() || at == std::string::npos || at == 0) return false;
  const std::size_t begin = at + marker.size();
  // Whatever tag comes next ends the text, so a cell that itself opens with a tag reads as empty.
  const std::size_t end = page.find('<', begin);
  std::string cell = page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  // An empty cell leaves value alone yet still counts as found, which lets the caller tell it from
  // a missing marker.
  if (!cell.empty()) value = std::move(cell);
  return true;
}

std::string ReadStatusLabel(StatusLabel label, const std::string& page, EmptyCell empty) {
  std::string value;
  // The label's number picks the row, so StatusLabel and kMarkers must keep the same order.
  for (const char* marker : kMarkers[static_cast<int>(label)]) {
    if (GetCellText(marker, page, value) && (empty == EmptyCell::Taken || !value.empty())) break;
  }
  return value;
}
