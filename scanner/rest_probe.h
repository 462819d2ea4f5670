#pragma once
// Third-generation adapters: the JSON REST API, read after a login with the scan's user
// name and password over HTTPS (port 443) or HTTP (port 80).
#include <string>

#include "scanner/device_record.h"
#include "scanner/probe_settings.h"

// The login body: {"userName":<user>,"password":<password>}, compact, both as JSON strings.
std::string RestLoginBody(const std::string& user, const std::string& password);

// The record's name, firmware, OEM, manufacturer, location and MAC address from the
// answers of /api/system/info and /api/system/network/config, and the firmware's numeric
// version and OEM text for the update check; false when an answer is no JSON. Throws what
// the JSON reader throws.
bool ReadRestAnswers(const std::string& info, const std::string& network, DeviceRecord& record,
                     std::string& numeric, std::string& oem);

// Logs in, reads /api/system/info and /api/system/network/config into the record and
// checks the update server; true when the record now describes a device. A login refused
// with 401 leaves a valid "Access denied!" record and gives false.
bool ProbeRestDevice(const ProbeTarget& target, DeviceRecord& record);
