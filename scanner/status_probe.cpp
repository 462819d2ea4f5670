/*
 * Asks one adapter for its status page and fills a DeviceRecord from it. ProbeHtmlDevice drives
 * the rest: HttpGetPage fetches the page as UTF-8, ReadStatusLabel picks out the values,
 * SplitFirmwareVersion takes the firmware text apart, and CheckFirmwareUpdate receives the numeric
 * version and OEM that result. The record stays untouched until the page has its required values
 * and no stop is asked for, so a false return leaves it as it was.
 */
#include "scanner/status_probe.h"

#include "platform/code_page.h"
#include "platform/http_client.h"
#include "platform/status_page.h"
#include "scanner/page_text.h"
#include "scanner/update_check.h"
#include "support/debug_report.h"
#include "support/paths.h"
#include "support/token.h"

namespace {

std::string Cut(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::string Field(const std::string& text, int n, const char* separator) {
  return CVToken::GetField(text.c_str(), n, separator, true);
}

}  // namespace

bool HttpGetPage(const std::string& host, const std::string& path, std::string& page,
                 const HttpTimings& timings, const std::function<bool()>& stopRequested, PageServer server) {
  HttpClient client(timings, stopRequested);
  if (server == PageServer::UpdateServer) {
    client.UseSystemProxy();
    client.FollowRedirects();
  }
  HttpResponse response = client.Get("http://" + host + "/" + path);
  // page may already hold text from the caller, so the search for the error phrase covers just
  // what this call appends.
  const std::size_t start = page.size();
  page += DeclaresUtf8(response.body, response.contentType) && IsUtf8(response.body)
              ? response.body
              : platform::windows1252_to_utf8(response.body);
  if (!response.result.ok || response.status < 200 || response.status > 299) return false;
  return to_upper(page.substr(start)).find("FILE NOT FOUND") == std::string::npos;
}

bool SplitFirmwareVersion(const std::string& text, const std::string& separator, std::string* oem,
                          std::string* numeric, std::string* display) {
  if (!oem || !numeric) return false;
  // From "AX310 v 4.26.11 (DE)" this keeps "4.26.11 (DE)". Its third dotted part is "11 (DE)",
  // which the cut at the space below turns into OEM "11".
  const std::string rest = Cut(Field(text, 2, separator.c_str()), 127);
  // Not a one-character literal assigned to a string: GCC 12 warns falsely of overlap (-Wrestrict) there.
  const auto or_unknown = [](const std::string& part) { return part.empty() ? std::string(1, '?') : part; };
  const std::string major = or_unknown(Cut(Field(rest, 1, "."), 63));
  const std::string minor = or_unknown(Cut(Field(rest, 2, "."), 63));
  *numeric = major + minor;
  *oem = Cut(Field(Cut(Field(rest, 3, "."), 63), 1, " "), 127);
  if (display) *display = major + "." + minor;
  return true;
}

bool ProbeHtmlDevice(const ProbeTarget& target, DeviceRecord& record) {
  std::string page;
  if (!HttpGetPage(target.address, "net.shtml", page, target.settings.http, target.stopRequested))
    return false;
  const std::string hardware = ReadStatusLabel(StatusLabel::Hardware, page);
  const std::string firmware = ReadStatusLabel(StatusLabel::Firmware, page);
  const std::string mac = ReadStatusLabel(StatusLabel::MacAddress, page);
  std::string manufacturer = ReadStatusLabel(StatusLabel::UpsManufacturer, page);
  const std::string location = ReadStatusLabel(StatusLabel::Location, page);
  // Manufacturer and location may be empty; a page lacking one of these three does not count as a
  // device.
  if (hardware.empty() || firmware.empty() || mac.empty()) {
    YDbgTrace("Invalid data on %s\n", target.address.c_str());
    return false;
  }
  std::string oem, numeric, display;
  (void)SplitFirmwareVersion(firmware, "v ", &oem, &numeric, &display);  // false only without its outputs
  if (!oem.empty()) manufacturer += " (" + oem + ")";
  if (target.stopRequested && target.stopRequested()) return false;
  record.valid = true;
  record.name = hardware;
  record.mac = mac;
  record.firmware = display;
  record.oem = oem;
  record.manufacturer = manufacturer;
  record.location = location;
  // CheckFirmwareUpdate is handed the record, so the state and device id get their defaults before
  // that call.
  record.updateState = kUpdateNone;
  record.devId = -1;
  record.updateText = CheckFirmwareUpdate(hardware, record, numeric, oem, target);
  return true;
}
