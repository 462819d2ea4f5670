/*
 * Finds out whether newer firmware exists for a device and words the answer for display.
 * CheckFirmwareUpdate first rules out versions that are too low, then turns the hardware name into
 * the key the server expects, fetches the page and hands it to UpdateAnswerText, which compares
 * the two versions found there. The record is filled in along the way, so an early return can
 * leave some of its fields untouched.
 */
#include "scanner/update_check.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "platform/http_client.h"
#include "platform/status_page.h"
#include "scanner/scanner_texts.h"
#include "scanner/status_probe.h"
#include "support/debug_report.h"
#include "support/paths.h"

namespace {

struct AdapterType {
  std::string_view name;
  int devId;
};

// Names are compared whole, so "AX320 16MB" does not fall back to "AX320" and the order of the
// rows does not matter.
constexpr AdapterType kAdapterTypeTable[] = {
    {"AX310e", 14},
    {"AX320", 7},
    {"CELLORA II Portalbox BUDGET", 16},
    {"AX320 16MB", 17},
    {"AX320 Budget 4MB", 13},
    {"AX320 Minislot 16/32", 23},
    {"AX320 Minislot", 15},
    {"Plantwarden 4MB", 12},
    {"Roomsentry 4MB", 11},
    {"KRX2 4MB", 9},
    {"AX320 Budget 16MB", 18},
    {"AX320 16MB 88MHz", 19},
    {"AX320 88MHz", 20},
    {"AX320 Budget 4MB 88MHz", 21},
    {"AX320 Budget 16MB 88MHz", 22},
    {"Plantwarden V", 25},
    {"Plantwarden IV", 24},
};

constexpr const char* kYourVersionMarker = "Your version:</b></td><td class=\"mainb\">";
constexpr const char* kLatestVersionMarker = "Latest version:</b></td><td class=\"mainb\">";
constexpr double kLowestUpdatableVersion = 400.0;

// The decimal number at the start of a text (after white space), read the same way in
// every locale; false when the text does not begin with one.
bool ReadNumber(const std::string& text, double& number) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  // from_chars takes a minus sign but no plus sign. It also stops at the first character that does
  // not fit, so "4.30 beta" reads as 4.3.
  if (begin != end && *begin == '+') ++begin;
  return std::from_chars(begin, end, number).ec == std::errc{};
}

}  // namespace

int GetDevID(const std::string& hardwareName) {
  for (const AdapterType& type : kAdapterTypeTable) {
    if (type.name == hardwareName) return type.devId;
  }
  return -1;
}

std::string UpdateCheckQuery(const std::string& numeric, const std::string& oem, const std::string& device) {
  return "cgi-bin/krx_update.cgi?ver=" + UrlEncode(numeric) + "&oem=" + UrlEncode(oem) +
         "&dev=" + UrlEncode(device);
}

std::string CheckFirmwareUpdate(const std::string& name, DeviceRecord& record, const std::string& numeric,
                                const std::string& oem, const ProbeTarget& target) {
  double version = 0;  // a text that is no number counts as 0, below every version
  // The version limit does not apply to REST devices. For the others 400 itself passes and 399 is
  // refused.
  if (!record.rest && (!ReadNumber(numeric, version) || version < kLowestUpdatableVersion)) {
    record.updateState = kUpdateNotPossible;
    return ScannerText(IDS_UPDATE_NOT_POSSIBLE);
  }
  std::string text = ScannerText(IDS_UPDATE_INFO_NA);
  std::string key = name;
  const std::size_t rs485 = key.find("RS485");
  // "AX320 RS485" is cut to "AX320 ", and the trim in the lookup below then finds number 7.
  if (rs485 != std::string::npos) key.resize(rs485);
  std::string device = key;
  if (!record.rest) {
    record.devId = GetDevID(trim(key));
    // The -1 stays in the record's devId when the name is unknown, and no request is made.
    if (record.devId < 0) {
      YDbgTrace("DevID not found: <%s>\n", key.c_str());
      return text;
    }
    device = std::to_string(record.devId);
  }
  // By now devId is set, so a status-page device gets its number even without an update host.
  if (target.settings.updateHost.empty()) return text;
  std::string page;
  if (!HttpGetPage(target.settings.updateHost, UpdateCheckQuery(numeric, oem, device), page,
                   target.settings.http, target.stopRequested, PageServer::UpdateServer))
    return text;
  return UpdateAnswerText(page, record);
}

std::string UpdateAnswerText(const std::string& page, DeviceRecord& record) {
  std::string yours, latest;
  if (!GetCellText(kYourVersionMarker, page, yours) || !GetCellText(kLatestVersionMarker, page, latest))
    return ScannerText(IDS_UPDATE_INFO_NA);
  double yourNumber = 0, latestNumber = 0;
  if (!ReadNumber(yours, yourNumber) || !ReadNumber(latest, latestNumber)) return ScannerText(IDS_UPDATE_INFO_NA);
  // With 4.20 against 4.30 the update is available; an equal or higher own version leaves
  // updateState as the caller set it.
  if (yourNumber < latestNumber) {
    record.updateState = kUpdateAvailable;
    record.latestVersion = latest;
    return ScannerTextWith(IDS_UPDATE_AVAILABLE, latest);
  }
  return ScannerText(IDS_UPDATE_UP_TO_DATE);
}
