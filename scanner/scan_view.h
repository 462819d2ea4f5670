#pragma once
// The main dialog's decisions around a scan, without the widgets: the status label, the
// number of probes the progress bar counts, whether "No route?" is due, and the address
// that "Visit Device" opens.
#include <string>

#include "scanner/device_record.h"
#include "scanner/scan_settings.h"

// FormatStatusLabel: what is scanned ("Scan 10.10.10.10", " and ", "Network from ... to
// ..."), "No search defined!" when nothing is, and "  -  scanning " + suffix when a suffix
// (the address just probed) is given.
std::string FormatStatusLabel(const ScanSettings& settings, const std::string& suffix);

// The probes of one scan as the engine runs them: the range's hosts (held inside 0..254,
// none when the end lies before the start) and 10.10.10.10.
int ProbeCount(const ScanSettings& settings);

// After a scan that included 10.10.10.10 without a device there, a user who may not add
// routes is told so, unless switched off for this run.
bool NoRouteDue(const ScanSettings& settings, bool found10, bool isAdmin, bool noRouteOff);

// "https://" for a REST device while HTTPS is on, else "http://", and the device's address.
std::string VisitAddress(const DeviceRecord& device, bool useHttps);
