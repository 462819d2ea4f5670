#pragma once
// One probed host as the scan reports it, or the end-of-scan marker. Texts are UTF-8.
#include <string>

// updateState values: what the update check found for a device.
enum UpdateState {
  kUpdateNone = 0,         // no update known, no answer, or up to date
  kUpdateAvailable = 1,    // the update server names a newer version (latestVersion)
  kUpdateNotPossible = 2,  // a status-page device whose firmware is too old to be updated
};

struct DeviceRecord {
  std::string name;           // device name ("Device" column), or "Access denied!"
  std::string mac;            // MAC address as the device reports it
  std::string ip;             // the probed address, dotted IPv4
  std::string oem;            // OEM number text from the firmware version (may be empty)
  std::string firmware;       // display version: major and minor joined by '.'
  std::string latestVersion;  // newest version of the update server, set only when newer
  std::string updateText;     // text of the "Update" column
  std::string manufacturer;   // UPS manufacturer, followed by " (" OEM ")" when the OEM is known
  std::string location;       // location text of the device
  int devId = -1;             // adapter-type id; -1 when none applies
  int updateState = kUpdateNone;
  bool endOfScan = false;  // the end-of-scan marker; carries no device
  bool valid = false;      // a device answered and the record describes it
  bool rest = false;       // the device was (or tried to be) read over the REST API
};
