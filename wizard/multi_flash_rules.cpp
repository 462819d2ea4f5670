#include "wizard/multi_flash_rules.h"

#include <algorithm>

#include "platform/text_table.h"
#include "support/paths.h"
#include "support/profile_scope.h"
#include "wizard/firmhand_strings.h"

namespace {

constexpr ColorRef kGrey = 0x808080;
constexpr ColorRef kYellow = 0x00FFFF;
constexpr ColorRef kGreen = 0x00FF00;
constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kCyan = 0xFFFF00;

constexpr std::uint8_t kFrame30Start = 0xAA;
constexpr int kOutputsPerModule = 4;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint16_t kOutputRegister = 0x0023;

std::string format_id(int id, int number) { return platform::FormatText(firmhand::LoadString(id), number); }

// The register value of a module's outputs: output r owns bits 2r and 2r+1.
std::uint16_t module_value(int command, int output) {
  std::uint16_t upper = 0;  // bits 2k+1 for k = 0..output
  for (int k = 0; k <= output; ++k) upper |= static_cast<std::uint16_t>(1u << (2 * k + 1));
  const auto own = static_cast<std::uint16_t>(1u << (2 * output));
  switch (command) {
    case kRelaySwitchOn:
      return upper | own;
    case kRelaySwitchOff:
      return upper;
    case kRelaySwitch:
      return 0xAA | own;
    default:
      return 0;
  }
}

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

std::string device_info_start(int device) { return format_id(firmhand::IDS_DEVICE_INFO, device + 1); }

int reboot_wait_seconds(int deviceCount) {
  if (deviceCount < 16) return 120;
  if (deviceCount < 32) return 90;
  return 60;
}

int clamp_device_count(int count, int maxDevices) { return std::clamp(count, 0, maxDevices); }

std::string read_port_setting(const std::string& exeDir, const std::string& fallback) {
  GlobalProfileScope ini(join_path(exeDir, "firmhand.ini"), PROFILE_READ);
  std::string value;
  if (!ini.read("Settings", "Comstr", value)) return fallback;
  if (value.size() > kPortTextLength) value.resize(kPortTextLength);
  return value;
}

std::vector<std::uint8_t> frame30(int command, int device) {
  std::uint16_t mask = 0;
  if (command != kRelayAllOff) {
    mask = static_cast<std::uint16_t>(1u << (device % 10));
    if (device >= 20)
      mask |= 0x8000;
    else if (device >= 10)
      mask |= 0x4000;
  }
  std::vector<std::uint8_t> frame{kFrame30Start, static_cast<std::uint8_t>(command),
                                  static_cast<std::uint8_t>(mask >> 8),
                                  static_cast<std::uint8_t>(mask & 0xFF)};
  unsigned sum = 0;
  for (const std::uint8_t byte : frame) sum += byte;
  frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  return frame;
}

int module56(int device) { return device / kOutputsPerModule + 1; }

std::vector<std::uint8_t> frame56(int command, int device) {
  const std::uint16_t value = module_value(command, device % kOutputsPerModule);
  std::vector<std::uint8_t> frame{
      static_cast<std::uint8_t>(module56(device)),     kWriteSingleRegister,
      static_cast<std::uint8_t>(kOutputRegister >> 8), static_cast<std::uint8_t>(kOutputRegister & 0xFF),
      static_cast<std::uint8_t>(value >> 8),           static_cast<std::uint8_t>(value & 0xFF)};
  const std::uint16_t crc = crc16_modbus(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

std::uint16_t crc16_modbus(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}
