#pragma once
// What the multi-flash pages decide without a window: the states of the devices behind a
// relay box and how their labels and buttons show them, the reboot wait by the number of
// devices and the relay-box port setting.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wizard/flash_job.h"

enum DeviceState : std::int16_t {
  DEV_IDLE = 0,
  DEV_NO_PING = 1,
  DEV_FLASHED = 2,
  DEV_FAILED = 3,
  DEV_FLASHING = 4,
  DEV_CHECK_FAILED = 5,
};

// One possible device of a page; devices count from 0 here and from 1 on the screen.
struct DeviceSlot {
  std::int16_t httpFailures = 0;  // failed firmware checks
  std::int16_t state = DEV_IDLE;
  std::string mac;
  std::string info;      // shown when the device's label is clicked
  bool leftOut = false;  // a run lost its relay box before this device: its button flashes it
};

inline constexpr int kMaxDevices30 = 30;
inline constexpr int kMaxDevices56 = 56;
inline constexpr int kDeviceSlots = kMaxDevices56;  // each page has this many slots
inline constexpr std::size_t kPortTextLength = 63;  // characters kept of a port setting

// The label colour of a state; a flashing device blinks between grey and cyan.
ColorRef device_colour(int state, int blinkCounter);

struct DeviceButtonLook {
  std::string caption;
  bool enabled = false;
};
// The button of device (from 0) in a state; nothing for a device that is being flashed,
// whose button stays as it is. A device a run left out is offered its flash.
std::optional<DeviceButtonLook> device_button(int device, int state, bool leftOut = false);

// Whether a device's button and labels show: those in use, never more than the box serves.
bool device_shown(int device, int deviceCount, int maxDevices);

// The MAC address as wide as one can be in a font whose characters are advance wide: the
// widest hex digit, of either case, in each of its twelve places. A MAC label as wide as it
// shows every MAC whole.
std::string widest_mac(const std::function<int(char)>& advance);

// Where the keyboard's focus goes after a device's button has done its work, when it had the
// focus: that button if it is enabled again, else the next enabled one of those in use
// (enabled, one entry per device); nothing when none after it is, so that the focus goes on to
// the page's buttons below the list.
std::optional<int> device_to_focus(int pressed, const std::vector<bool>& enabled);

// The info text a device starts with.
std::string device_info_start(int device);

// Seconds every device gets to restart after the last one was flashed.
int reboot_wait_seconds(int deviceCount);

// The count typed into the page's field, kept within what the box serves.
int clamp_device_count(int count, int maxDevices);

// The relay-box port: firmhand.ini's [Settings] "Comstr" in exeDir, cut to 63 characters, or
// fallback when the key is missing.
std::string read_port_setting(const std::string& exeDir, const std::string& fallback);
