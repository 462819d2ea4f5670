#pragma once
// Firmhand's user texts, addressed by their string-table ids. Named the way Lookout names
// its own (scanner/gui/lookout_texts.h): IDS_<WHAT>, valued with the ids of the tables in
// wizard/texts.
#include <string>

namespace platform {
class TextTable;
}

namespace firmhand {

enum FirmhandTextId : int {
  IDS_ERROR = 103,
  IDS_USAGE = 148,
  IDS_ENHANCED_EXPERT = 154,

  // Status texts of a flash job.
  IDS_CREATING_FILESYS = 115,
  IDS_CREATING_FILESYS_ERROR = 116,
  IDS_UPDATING_BOOT_ROM = 118,
  IDS_FLASHING_DEVICE = 119,
  IDS_UPDATING_BOOT_ROM_ERROR = 120,
  IDS_FLASHING_DEVICE_ERROR = 121,
  IDS_WAIT_REBOOT = 124,
  IDS_NO_ANSWER = 125,
  IDS_CLOCK_NOT_SET = 127,
  IDS_SETTING_TIME = 147,
  IDS_UPDATE_ERROR = 158,
  IDS_MULTI_UPDATE_ERROR = 174,
};

// Firmhand's tables, with the language of the user's locale picked on first use; the
// program makes that use at start, so a broken table stops it before any window opens.
const platform::TextTable& FirmhandTexts();

// The text of a string-table id; empty for an unknown id.
std::string LoadString(int id);

}  // namespace firmhand
