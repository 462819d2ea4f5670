#pragma once
// The user texts that the scanner's core puts into device records. They come from the
// program's string table, which Lookout's texts (lookout_texts.h) install; without it the
// English texts are used.
#include <string>

enum ScannerTextId {
  IDS_UPDATE_NOT_POSSIBLE = 120,  // "Not possible"
  IDS_UPDATE_INFO_NA = 121,       // "Info N/A"
  IDS_UPDATE_AVAILABLE = 122,     // "Available (%s)": %s is the newer version
  IDS_UPDATE_UP_TO_DATE = 123,    // "Up to date"
  IDS_ACCESS_DENIED = 134,        // "Access denied!"
};

// Returns the text of a string id in the user's language; an empty text falls back to
// English.
using ScannerTextSource = std::string (*)(int id);

// Installs the program's string table (nullptr: English). Call before the first scan.
void SetScannerTextSource(ScannerTextSource source);
std::string ScannerText(int id);
// The text of `id` with its one "%s" replaced by `value` (no printf: a translated text
// can never read past its argument).
std::string ScannerTextWith(int id, const std::string& value);
