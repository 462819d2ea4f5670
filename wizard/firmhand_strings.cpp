#include "wizard/firmhand_strings.h"

#include <map>

namespace firmhand {

std::string LoadString(int id) {
  static const std::map<int, std::string> table = {
      {kStrError, "Error!"},
      {kStrUsage, "Arguments:\n-e to enable expert mode\n-? to show this dialog."},
      {kStrEnhancedExpert,
       "Enhanced Expert Mode enabled!\nIn this mode the software will not wait for reboot after "
       "flashing the firmware to the device.\nYou have to check manually if the flashing of the "
       "firmware was successfull."},
      {kStrCreatingFilesys, "Creating filesys.bin ..."},
      {kStrCreatingFilesysError, "Creating filesys.bin - ERROR!"},
      {kStrUpdatingBootRom, "Updating BOOT-ROM ..."},
      {kStrFlashingDevice, "Flashing device..."},
      {kStrUpdatingBootRomError, "Updating BOOT-ROM - ERROR!"},
      {kStrFlashingDeviceError, "Flashing device - ERROR!"},
      {kStrWaitReboot, "Wait while device reboots ..."},
      {kStrNoAnswer, "The device didn't answer. Check the network connection and try again."},
      {kStrClockNotSet, "Failed to set CELLORA date/time!"},
      {kStrSettingTime, "Setting time of device ..."},
      {kStrUpdateError,
       "An error occured while updating the device. Check the network connection of the device and try "
       "again."},
      {kStrMultiUpdateError, "An error occured while updating the device."},
  };
  const auto it = table.find(id);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace firmhand
