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
  IDS_FIND_DEVICE = 104,
  IDS_CHECK_FAILED = 106,  // the device check failed
  IDS_DEVICE_INFORMATION = 108,
  IDS_CHOOSE_MODEL = 164,  // the multi-flash page's placeholder in the type list
  IDS_PRODUCT_INFO = 170,
};

// Window texts: template * 10000 + control id; 9xxx the controls without an id of their own.
enum FirmhandTemplate {
  kConnectionTemplate = 129,
  kInfoTemplate = 130,
  kMultiConnectionTemplate = 140,
};
constexpr int WindowText(int templateId, int controlId) { return templateId * 10000 + controlId; }

namespace firmhand {

inline std::string WindowString(int templateId, int controlId) {
  return LoadString(WindowText(templateId, controlId));
}

}  // namespace firmhand
