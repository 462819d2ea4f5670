#pragma once
// The main dialog's decisions around a scan, without the widgets: the status label, the
// number of probes the progress bar counts, whether "No route?" is due, the address that
// "Visit Device" opens, and the widths of the device list's columns.
#include <array>
#include <string>
#include <vector>

#include "scanner/device_list.h"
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

// The texts of a column whose texts have a fixed, short form (Firmware, Update, MAC Address,
// IP Address) in their widest forms, in the user's language; none for Device, Manufacturer
// and Location. A version is taken as a two-digit major and minor ("Available (12.34)"); a
// MAC in either form adapters report it ("-" or ":" between the bytes), of any hex digit; an
// address of three digits in each part. Each form comes with every digit (and letter), so
// the widest of them in a font is as wide as any text of that form can be.
std::vector<std::string> WidestColumnTexts(int column);

// The widths of the list's columns in a list room pixels wide. least: what each column needs
// to show its title and, for a fixed-form column, its widest text whole. Fixed-form columns
// get just that. Device, Manufacturer and Location share the rest: Device and Manufacturer
// 160 and 130 pixels (or their least, when wider), Location what is left. When the rest is
// short of that and 150 pixels for Location, the three give way in proportion to what each
// has above its least width; only when even the least widths do not fit do the columns reach
// past the room (and the list shows a scroll bar).
std::array<int, kColumnCount> ColumnWidths(const std::array<int, kColumnCount>& least, int room);
