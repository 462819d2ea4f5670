#include "scanner/status_probe.h"

#include "platform/code_page.h"
#include "platform/http_client.h"
#include "scanner/page_text.h"
#include "scanner/update_check.h"
#include "support/debug_report.h"
#include "support/paths.h"
#include "support/token.h"

namespace {

// Plain label with the wide cell, plain label, then the two forms written through the
// page's script function "_dw"; the manufacturer row tries the narrow cell first.
constexpr const char* kMarkers[5][kMarkersPerLabel] = {
    {"AX310&nbsp;Hardware</td><td class=\"mainb\" width=\"100%\">",
     "AX310&nbsp;Hardware</td><td class=\"mainb\">",
     "_dw(\"AX310 Hardware\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"AX310 Hardware\")</script></td><td class=\"mainb\">"},
    {"AX310&nbsp;Firmware</td><td class=\"mainb\" width=\"100%\">",
     "AX310&nbsp;Firmware</td><td class=\"mainb\">",
     "_dw(\"AX310 Firmware\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"AX310 Firmware\")</script></td><td class=\"mainb\">"},
    {"MAC&nbsp;Address</td><td class=\"mainb\" width=\"100%\">", "MAC&nbsp;Address</td><td class=\"mainb\">",
     "_dw(\"MAC Address\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"MAC Address\")</script></td><td class=\"mainb\">"},
    {"UPS&nbsp;Manufacturer</td><td class=\"mainb\">",
     "UPS&nbsp;Manufacturer</td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"UPS Manufacturer\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"UPS Manufacturer\")</script></td><td class=\"mainb\">"},
    {"Location</td><td class=\"mainb\" width=\"100%\">", "Location</td><td class=\"mainb\">",
     "_dw(\"Location\")</script></td><td class=\"mainb\" width=\"100%\">",
     "_dw(\"Location\")</script></td><td class=\"mainb\">"},
};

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
  std::string shown;
  const std::string rest = Cut(Field(text, 2, separator.c_str()), 127);
  const std::string major = Cut(Field(rest, 1, "."), 63);
  if (major.empty()) {
    *numeric = "?";
    shown = "?";
  } else {
    *numeric = major;
    shown = major;
  }
  std::string minor = Cut(Field(rest, 2, "."), 63);
  if (minor.empty()) minor = "?";
  shown += "." + minor;
  *numeric += minor;
  *oem = Cut(Field(Cut(Field(rest, 3, "."), 63), 1, " "), 127);
  if (display) *display = shown;
  return true;
}

const char* const* StatusLabelMarkers(StatusLabel label) { return kMarkers[static_cast<int>(label)]; }

std::string ReadStatusLabel(StatusLabel label, const std::string& page) {
  std::string value;
  for (int i = 0; i < kMarkersPerLabel; ++i) {
    if (GetCellText(StatusLabelMarkers(label)[i], page, value)) break;
  }
  return value;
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
  record.updateState = kUpdateNone;
  record.devId = -1;
  record.updateText = CheckFirmwareUpdate(hardware, record, numeric, oem, target);
  return true;
}
