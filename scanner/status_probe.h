#pragma once
// First- and second-generation adapters: the status page net.shtml, whose label cells name
// the adapter's hardware, firmware, MAC address, UPS manufacturer and location.
#include <functional>
#include <string>

#include "scanner/device_record.h"
#include "scanner/probe_settings.h"

// Adapters are asked directly and their redirects are not followed; the maker's update
// server may lie behind the system's proxy and may send the question on (to https, say).
enum class PageServer { Adapter, UpdateServer };

// GET of "http://" + host + "/" + path (host may carry ":port"); true for a successful (2xx)
// answer that does not say "FILE NOT FOUND" (any case). What arrived is appended to page in
// UTF-8, also when false: a page that does not declare UTF-8, or declares it but is not, is
// read as Windows-1252 and converted.
bool HttpGetPage(const std::string& host, const std::string& path, std::string& page,
                 const HttpTimings& timings, const std::function<bool()>& stopRequested,
                 PageServer server = PageServer::Adapter);

// Splits a firmware text such as "AX310 v 4.26.11 (DE)" at the separator ("v ") into the
// display version "4.26", the numeric version "426" and the OEM text "11". Without the
// separator: "?.?", "??" and "". False only when oem or numeric is missing.
bool SplitFirmwareVersion(const std::string& text, const std::string& separator, std::string* oem,
                          std::string* numeric, std::string* display);

// Reads the host's status page into the record and checks the update server; true when
// the record now describes a device.
bool ProbeHtmlDevice(const ProbeTarget& target, DeviceRecord& record);
