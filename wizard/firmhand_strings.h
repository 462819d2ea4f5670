#pragma once
// Firmhand's user texts: the string table and the texts of its windows, in every language of
// wizard/texts (one file per language), picked from the user's locale.
// A string-table text is named IDS_<WHAT>, its value the text's id in the tables, the way
// Lookout names its own (scanner/gui/lookout_texts.h); a window text has no name of its own
// but is addressed by its window's template and control (WindowText), whose constants keep
// the k style.
#include <string>

#include "platform/text_table.h"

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
  IDS_FLASHING_IN_PROGRESS = 119,
  IDS_UPDATING_BOOT_ROM_ERROR = 120,
  IDS_FLASHING_DEVICE_ERROR = 121,
  IDS_WAIT_REBOOT = 124,
  IDS_NO_ANSWER = 125,
  IDS_CLOCK_NOT_SET = 127,
  IDS_SETTING_TIME = 147,
  IDS_UPDATE_ERROR = 158,
  IDS_MULTI_UPDATE_ERROR = 174,

  // The flash page's own texts.
  IDS_CLICK_TO_BEGIN = 114,     // "Click on "%s" to begin ...", with the Next button's caption
  IDS_VERSIONS = 143,           // "Old version %s, new version %s."
  IDS_FLASH_CANCELLED = 152,
  IDS_CONTACT_SUPPORT = 159,
  IDS_CLICK_TO_RETRY = 160,     // " Click on "%s" to retry ...", appended to 158
  IDS_COLDBOOT_WARNING = 161,
  IDS_REPAIR_PROMPT = 165,
  IDS_COLDBOOT_NOTICE = 166,

  // The multi-flash pages.
  IDS_STOP_FLASHING = 175,
  IDS_WAITING = 176,
  IDS_CHECKING_DEVICE = 177,
  IDS_DEVICE_INFO = 178,
  IDS_DEVICE_SUCCESS = 179,
  IDS_NO_PING = 180,
  IDS_PORT_OPEN_FAILED = 181,
  IDS_STOPPED_BY_USER = 182,
  IDS_DEVICE_FLASH = 183,
  IDS_DEVICE_GET_MAC = 184,
  IDS_FLASHING_DONE = 185,
  IDS_WAITING_FOR_REBOOTS = 186,
  IDS_GETTING_MAC = 187,
  IDS_HTTP_CONNECTING = 195,
  IDS_WAITING_FOR_REBOOTS_LEFT = 196,
  IDS_RELAY_BOX_SILENT = 1391,      // "The relay box on %s does not answer. ..."
  IDS_RELAY_BOX_LOST = 1392,        // "The relay box on %s cannot be reached any more. ..."
  IDS_DEVICE_NOT_SWITCHED = 1393,   // in the info of a device the run left out

  IDS_ABOUTBOX = 101,               // the about box's menu entry
  IDS_FIRMHAND = 102,               // the sheet's title
  IDS_FIND_DEVICE = 104,            // page titles: 104 to 112 and 144
  IDS_DEVICE_INFORMATION = 108,
  IDS_CURRENT_CONFIGURATION = 109,
  IDS_LAUNCH_FAILED = 110,          // the device's web page could not be opened
  IDS_FLASHING_DEVICE = 112,
  IDS_UPDATE_SUCCESSFUL = 126,
  IDS_TIP_ADDRESS = 128,            // tool tips: 128 to 142, 151, 169, 188 and 194
  IDS_TIP_PING_OUTPUT = 129,
  IDS_TIP_CHECK_DEVICE = 130,
  IDS_TIP_FTP_USER = 131,
  IDS_TIP_FTP_PASSWORD = 132,
  IDS_TIP_SELECT_TYPE = 133,
  IDS_TIP_CURRENT_TYPE = 134,
  IDS_TIP_KEEP_CONFIG = 135,
  IDS_TIP_MAC_ADDRESS = 136,
  IDS_TIP_VERSIONS = 137,
  IDS_TIP_CONFIGURE = 138,
  IDS_TIP_TELNET = 139,
  IDS_TIP_BROWSER = 140,
  IDS_TIP_KEEP_SHOWN = 141,
  IDS_TIP_FLASH_STATUS = 142,
  IDS_FLASHING_FINISHED = 144,
  IDS_WAIT_SECONDS = 145,           // " (please wait at least %d seconds ...)"
  IDS_CONFIGURE_DEVICE = 146,
  IDS_TIP_REPAIR = 151,
  IDS_READY_TO_CONFIGURE = 167,
  IDS_TIP_FTP_COPY = 169,
  IDS_PRODUCT_INFO = 170,           // the product-information link's text
  IDS_TIP_PORT = 188,
  IDS_TIP_TELVIS = 194,
  IDS_CHECK_FAILED = 106,  // the device check failed: no address, or no answer
  IDS_CHOOSE_MODEL = 164,  // the placeholder in the type lists

  // The configuration page's messages.
  IDS_CONFIG_NOT_TRANSFERRED = 171,  // the offer to save the old configuration files
  IDS_NO_UPDATE_FOR_MODEL = 172,
  IDS_CELLORA_EVENTS_LOST = 173,
  IDS_DHCP_NOTICE = 189,
  IDS_EVENTS_DIFFER = 190,           // as 171, when the UPS model's events differ
  IDS_FILES_COPIED = 191,            // "%d files (%s) successfully copied to <%s>."
  IDS_FILES_NOT_COPIED = 192,
  IDS_FILES_PARTLY_COPIED = 193,
};

// Firmhand's tables, with the language of the user's locale picked on first use; the
// program makes that use at start, so a broken table stops it before any window opens.
const platform::TextTable& FirmhandTexts();

// The text of a string-table id; empty for an unknown id.
std::string LoadString(int id);

}  // namespace firmhand

// The templates whose window texts the table holds (platform::WindowText).
enum FirmhandTemplate {
  kSheetTemplate = 1,  // the wizard frame itself: its buttons
  kAboutTemplate = 100,
  kFlashTemplate = 132,
  kMultiFlashTemplate = 139,
  kFinishTemplate = 134,
  kWarnTemplate = 136,
  kFtpProgressTemplate = 138,
  kConnectionTemplate = 129,
  kInfoTemplate = 130,
  kConfigTemplate = 131,
  kMultiConnectionTemplate = 140,
};
using platform::kCaption;
using platform::WindowText;

namespace firmhand {

inline std::string WindowString(int templateId, int controlId) {
  return LoadString(WindowText(templateId, controlId));
}

// The flash job's texts beyond the string table: window texts of the flash page, sent as
// status texts and written to flash.log by their whole ids, as the string table's are.
inline constexpr int kNoAnswerAfterRestartText = WindowText(kFlashTemplate, 9101);
inline constexpr int kClockNotSetNoAnswerText = WindowText(kFlashTemplate, 9102);

// Why the new firmware cannot go to the device, named before anything is sent: shown below
// the failed step's status text.
inline constexpr int kFolderWithoutFilesText = 1339101;     // the folder
inline constexpr int kFirmwareWithoutVersionText = 1339102;  // the firmware folder
inline constexpr int kFolderUnreadableText = 1339103;       // the folder, what failed
inline constexpr int kTempDirNotFullPathText = 1339104;     // the name given
inline constexpr int kToolNotStartedText = 1339105;         // the program, the system's reason
inline constexpr int kFileNotCopiedText = 1339106;          // the file
inline constexpr int kImageNotBuiltText = 1339107;          // tessdisk's own words
inline constexpr int kNoBootLoaderEntryText = 1339110;      // the adapter type's section
inline constexpr int kBootLoaderUnreadableText = 1339111;   // the image
inline constexpr int kBootLoaderLengthText = 1339112;       // the image
inline constexpr int kBootLoaderFormatText = 1339113;       // the image

}  // namespace firmhand
