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
  };
  const auto it = table.find(id);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace firmhand
