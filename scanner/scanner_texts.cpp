/*
 * Finds user texts by id, first in the installed source and then in the English table;
 * ScannerTextWith also puts a value into the text.
 */
#include "scanner/scanner_texts.h"

#include <atomic>

namespace {

std::atomic<ScannerTextSource> g_source{nullptr};

std::string EnglishText(int id) {
  switch (id) {
    case IDS_UPDATE_NOT_POSSIBLE:
      return "Not possible";
    case IDS_UPDATE_INFO_NA:
      return "Info N/A";
    case IDS_UPDATE_AVAILABLE:
      return "Available (%s)";
    case IDS_UPDATE_UP_TO_DATE:
      return "Up to date";
    case IDS_ACCESS_DENIED:
      return "Access denied!";
    default:
      return {};
  }
}

}  // namespace

void SetScannerTextSource(ScannerTextSource source) { g_source.store(source); }

std::string ScannerText(int id) {
  // Loaded once for both test and call, so a concurrent SetScannerTextSource(nullptr) cannot make
  // the call go through null.
  if (ScannerTextSource source = g_source.load()) {
    std::string text = source(id);
    if (!text.empty()) return text;
  }
  return EnglishText(id);
}

std::string ScannerTextWith(int id, const std::string& value) {
  std::string text = ScannerText(id);
  // A text without "%s" is returned unchanged, without the value.
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}
