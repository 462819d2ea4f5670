#pragma once
// Third-generation adapters: the JSON REST API, read after a login with the scan's user
// name and password over HTTPS (port 443) or HTTP (port 80).
#include <string>

#include "scanner/device_record.h"
#include "scanner/probe_settings.h"

// The login body: {"userName":<user>,"password":<password>}, compact, both as JSON strings.
std::string RestLoginBody(const std::string& user, const std::string& password);

// Logs in, reads /api/system/info and /api/system/network/config into the record and
// checks the update server; true when the record now describes a device. A login refused
// with 401 leaves a valid "Access denied!" record and gives false.
bool ProbeRestDevice(const ProbeTarget& target, DeviceRecord& record);
