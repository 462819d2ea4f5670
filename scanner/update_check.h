#pragma once
// Adapter types by hardware name, and the question to the maker's update server whether
// newer firmware exists for a device.
#include <string>

#include "scanner/device_record.h"
#include "scanner/probe_settings.h"

// The DevID of a hardware name (exact, case-sensitive), or -1.
int GetDevID(const std::string& hardwareName);

// The update-check query: "cgi-bin/krx_update.cgi?ver=..&oem=..&dev=..", every value
// percent-encoded.
std::string UpdateCheckQuery(const std::string& numeric, const std::string& oem, const std::string& device);

// The text of the "Update" column for a device; sets updateState, devId (status-page
// devices) and latestVersion of the record. Asks target.settings.updateHost; without one,
// "Info N/A" without a request.
std::string CheckFirmwareUpdate(const std::string& name, DeviceRecord& record, const std::string& numeric,
                                const std::string& oem, const ProbeTarget& target);

// The "Update" column's text for the update server's answer page; sets updateState and
// latestVersion of the record when the page offers a newer version.
std::string UpdateAnswerText(const std::string& page, DeviceRecord& record);
