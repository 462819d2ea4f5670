/*
 * Maps a device's state number to the colour and button the window shows, and turns counts and
 * settings into values a run can use. State numbers without a case of their own get a grey label
 * and no button change. Nothing is kept between calls; captions come from the string table and the
 * port text is read from firmhand.ini at each call.
 */
#include "wizard/multi_flash_rules.h"

#include <algorithm>
#include <string_view>

#include "platform/text_table.h"
#include "support/paths.h"
#include "support/profile_scope.h"
#include "wizard/firmhand_strings.h"

namespace {

// Red is the lowest byte and blue the third, so 0x00FFFF is red plus green: yellow.
constexpr ColorRef kGrey = 0x808080;
constexpr ColorRef kYellow = 0x00FFFF;
constexpr ColorRef kGreen = 0x00FF00;
constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kCyan = 0xFFFF00;

std::string format_id(int id, int number) { return platform::FormatText(firmhand::LoadString(id), number); }

}  // namespace

ColorRef device_colour(int state, int blinkCounter) {
  switch (state) {
    case DEV_NO_PING:
      return kYellow;
    case DEV_FLASHED:
      return kGreen;
    case DEV_FAILED:
    case DEV_CHECK_FAILED:
      return kRed;
    case DEV_FLASHING:
      // The label blinks only as the caller changes the counter: even gives cyan, odd gives grey.
      return blinkCounter % 2 != 0 ? kGrey : kCyan;
    default:
      return kGrey;
  }
}

std::optional<DeviceButtonLook> device_button(int device, int state, bool leftOut) {
  switch (state) {
    case DEV_IDLE:
      return DeviceButtonLook{format_id(firmhand::IDS_DEVICE_FLASH, device + 1), leftOut};
    case DEV_NO_PING:
    case DEV_FAILED:
      return DeviceButtonLook{format_id(firmhand::IDS_DEVICE_FLASH, device + 1), true};
    case DEV_FLASHED:
    case DEV_CHECK_FAILED:
      return DeviceButtonLook{format_id(firmhand::IDS_DEVICE_GET_MAC, device + 1), true};
    default:
      return std::nullopt;
  }
}

bool device_shown(int device, int deviceCount, int maxDevices) {
  return device >= 0 && device < deviceCount && device < maxDevices;
}

std::string widest_mac(const std::function<int(char)>& advance) {
  static constexpr std::string_view kHexDigits = "0123456789ABCDEFabcdef";
  char widest = kHexDigits.front();
  // Only a strictly wider digit replaces the current one, so a fixed-width font gives
  // 00-00-00-00-00-00.
  for (const char digit : kHexDigits)
    if (advance(digit) > advance(widest)) widest = digit;
  std::string mac;
  for (int place = 0; place < 6; ++place) {
    if (place > 0) mac += '-';
    mac.append(2, widest);
  }
  return mac;
}

std::optional<int> device_to_focus(int pressed, const std::vector<bool>& enabled) {
  // A negative pressed starts the search at device 0; one past the end finds nothing, and the
  // search does not wrap.
  for (int device = std::max(pressed, 0); device < static_cast<int>(enabled.size()); ++device)
    if (enabled[static_cast<std::size_t>(device)]) return device;
  return std::nullopt;
}

std::string device_info_start(int device) { return format_id(firmhand::IDS_DEVICE_INFO, device + 1); }

int reboot_wait_seconds(int deviceCount) {
  // The wait gets shorter as the count grows: 15 devices give 120, 16 give 90 and 32 give 60.
  if (deviceCount < 16) return 120;
  if (deviceCount < 32) return 90;
  return 60;
}

int clamp_device_count(int count, int maxDevices) { return std::clamp(count, 0, maxDevices); }

std::string read_port_setting(const std::string& exeDir, const std::string& fallback) {
  GlobalProfileScope ini(join_path(exeDir, "firmhand.ini"), PROFILE_READ);
  std::string value;
  // Only a failed read gives the fallback; a successful read of an empty value returns the empty
  // text.
  if (!ini.read("Settings", "Comstr", value)) return fallback;
  if (value.size() > kPortTextLength) value.resize(kPortTextLength);
  return value;
}
