#pragma once
// Firmhand's user texts, addressed by their string-table ids.
#include <string>

namespace firmhand {

inline constexpr int kStrError = 103;
inline constexpr int kStrUsage = 148;
inline constexpr int kStrEnhancedExpert = 154;

// Status texts of a flash job.
inline constexpr int kStrCreatingFilesys = 115;
inline constexpr int kStrCreatingFilesysError = 116;
inline constexpr int kStrUpdatingBootRom = 118;
inline constexpr int kStrFlashingDevice = 119;
inline constexpr int kStrUpdatingBootRomError = 120;
inline constexpr int kStrFlashingDeviceError = 121;
inline constexpr int kStrWaitReboot = 124;
inline constexpr int kStrNoAnswer = 125;
inline constexpr int kStrClockNotSet = 127;
inline constexpr int kStrSettingTime = 147;
inline constexpr int kStrUpdateError = 158;
inline constexpr int kStrMultiUpdateError = 174;

// The text of a string-table id; empty for an unknown id.
std::string LoadString(int id);

}  // namespace firmhand

enum FirmhandTextId : int {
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
  IDS_CHOOSE_MODEL = 164,  // the multi-flash page's placeholder in the type list
};

// Window texts: template * 10000 + control id; 0 is the caption, 9xxx the controls without
// an id of their own.
enum FirmhandTemplate {
  kSheetTemplate = 1,  // the wizard frame itself: its buttons and the placeholder page
  kAboutTemplate = 100,
  kFinishTemplate = 134,
  kWarnTemplate = 136,
  kFtpProgressTemplate = 138,
  kConnectionTemplate = 129,
  kInfoTemplate = 130,
  kMultiConnectionTemplate = 140,
};
constexpr int WindowText(int templateId, int controlId) { return templateId * 10000 + controlId; }
inline constexpr int kCaption = 0;

namespace firmhand {

inline std::string WindowString(int templateId, int controlId) {
  return LoadString(WindowText(templateId, controlId));
}

}  // namespace firmhand
