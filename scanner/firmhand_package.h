#pragma once
// What the hand-over to the firmware update (firmware_handover.h) reads and builds: Firmhand
// in Lookout's folder, the OEM number and firmware versions of the package beside it, the
// download addresses and Firmhand's command line.
#include <string>
#include <vector>

#include "scanner/device_record.h"

struct FirmhandLocation {
  std::string path;  // Firmhand's program file; empty when not found
  bool found = false;
};

// The first program file of programDir (no subfolders) whose version strings name
// "firmhand.exe" (ignoring case) as OriginalFilename. The main dialog keeps the result of
// its last search; for a selected REST device it does not search again.
FirmhandLocation FindFirmhand(const std::string& programDir);

// The package's OEM number: the number after "update" in the name of Firmhand's folder
// (0 when no digits follow); -1 without Firmhand or without "update" in the name.
int GetLocalOEM(const FirmhandLocation& firmhand);

// The first line of version.txt of the package's firmware for devId, trimmed; the
// default text when firmhand.ini, the type or the file cannot be read.
std::string GetLocalFirmwareVersion(const std::string& firmhandPath, int devId,
                                    const std::string& defaultText);

// The OEM text left-padded with '0' to three characters.
std::string PaddedOem(const std::string& oem);

// Download addresses of the maker's web host ("https://" + webHost + path), the OEM text
// percent-encoded; empty when no web host is configured.
std::string StatusPageDownloadAddress(const std::string& webHost, const std::string& oem);  // .zip
std::string RestDownloadAddress(const std::string& webHost, const std::string& oem);        // .tar.gz

// Firmhand's arguments (after the program name): "-ip" and the device's address, or none
// without a device.
std::vector<std::string> FirmhandArguments(const DeviceRecord* device);
