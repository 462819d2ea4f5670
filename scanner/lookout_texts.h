#pragma once
// Lookout's user texts: the string table (ids 101 to 135) and the texts of its windows, in
// every language of texts/ (one file per language), picked from the user's locale.
// A string-table text is named IDS_<WHAT>, its value the text's id in the tables (as the
// scanner core's and Firmhand's are); a window text has no name of its own but is addressed
// by its window's template and control (WindowText), whose constants keep the k style.
#include <string>

#include "platform/text_table.h"

enum LookoutTextId : int {
  IDS_ABOUTBOX = 101,
  IDS_STOP_SEARCH = 102,
  IDS_START_SEARCH = 103,
  IDS_NEWER_WITH_LOCAL = 104,
  IDS_DOWNLOAD_FIRMWARE = 105,
  IDS_DOWNLOAD_VERSION = 106,
  IDS_DOWNLOAD_OR_UPDATE = 107,
  IDS_UPDATE_TO_VERSION = 108,
  IDS_NEWER_DOWNLOAD_ONLY = 109,
  IDS_UNZIP_HINT = 110,
  IDS_DOWNGRADE_WARNING = 111,
  IDS_UPDATE_FIRMWARE = 112,
  IDS_COLUMN_DEVICE = 113,  // 113 to 119: the seven column titles
  IDS_NO_DEVICE = 124,
  IDS_LABEL_SCAN10 = 125,
  IDS_LABEL_AND = 126,
  IDS_LABEL_NETWORK = 127,
  IDS_LABEL_NO_SEARCH = 128,
  IDS_LABEL_SCANNING = 129,
  IDS_INVALID_ADDRESS = 130,
  IDS_SUBNET_FORMAT = 131,
  IDS_OEM_WARNING = 132,
  IDS_INVALID_RANGE = 133,
  IDS_AX330_HINT = 135,
};

// The templates whose window texts the table holds (platform::WindowText).
enum LookoutTemplate {
  kAboutTemplate = 100,
  kMainTemplate = 102,
  kSettingsTemplate = 129,
  kFirmwareTemplate = 131,
  kNoRouteTemplate = 146
};
using platform::kCaption;
using platform::WindowText;
inline constexpr int kRangeMessage = 9101;     // "Enter an integer between %d and %d."
inline constexpr int kIntegerMessage = 9102;   // "Please enter an integer."
inline constexpr int kNotSavedMessage = 9103;  // "Lookout cannot save its settings in %s. ..."

// Lookout's tables, with the language of the user's locale picked on first use; also the
// text source of the scanner's core.
platform::TextTable& LookoutTexts();
// Picks the language for a locale name (the program does so from the user's locale; tests
// switch between languages while no scan runs).
void SelectLookoutLanguage(const std::string& locale);

std::string LookoutText(int id);
inline std::string WindowString(int templateId, int controlId) {
  return LookoutText(WindowText(templateId, controlId));
}
template <typename... Args>
std::string LookoutFormat(int id, const Args&... args) {
  return platform::FormatText(LookoutText(id), args...);
}
