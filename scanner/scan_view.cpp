#include "scanner/scan_view.h"

#include <algorithm>
#include <iterator>

#include "scanner/lookout_texts.h"
#include "scanner/scanner_texts.h"

std::string FormatStatusLabel(const ScanSettings& settings, const std::string& suffix) {
  std::string text;
  if (settings.scan10) {
    text = LookoutText(IDS_LABEL_SCAN10);
    if (settings.scanSubnet) text += LookoutText(IDS_LABEL_AND);
  }
  if (settings.scanSubnet) {
    const std::size_t dot = settings.subnet.rfind('.');
    const std::string prefix =
        dot == std::string::npos || dot == 0 ? std::string() : settings.subnet.substr(0, dot + 1);
    text += LookoutFormat(IDS_LABEL_NETWORK, prefix, settings.rangeStart, prefix, settings.rangeEnd);
  }
  if (text.empty()) return LookoutText(IDS_LABEL_NO_SEARCH);
  if (!suffix.empty()) text += LookoutText(IDS_LABEL_SCANNING) + suffix;
  return text;
}

int ProbeCount(const ScanSettings& settings) {
  int count = settings.scan10 ? 1 : 0;
  if (settings.scanSubnet) {
    const int start = std::clamp(settings.rangeStart, 0, 254);
    const int end = std::clamp(settings.rangeEnd, 0, 254);
    if (end >= start) count += end - start + 1;
  }
  return count;
}

bool NoRouteDue(const ScanSettings& settings, bool found10, bool isAdmin, bool noRouteOff) {
  return settings.scan10 && !found10 && !isAdmin && !noRouteOff;
}

std::string VisitAddress(const DeviceRecord& device, bool useHttps) {
  return (device.rest && useHttps ? "https://" : "http://") + device.ip;
}

namespace {

constexpr int kDeviceColumn = 0;
constexpr int kFirmwareColumn = 1;
constexpr int kUpdateColumn = 2;
constexpr int kManufacturerColumn = 3;
constexpr int kMacColumn = 4;
constexpr int kLocationColumn = 6;

// What the columns of free texts would take when there is room (the widths of the first list,
// made for a smaller font); Location takes what is left beyond its own.
constexpr int kSharedColumns[] = {kDeviceColumn, kManufacturerColumn, kLocationColumn};
constexpr int kSharedWidths[] = {160, 130, 150};

// part repeated count times, joined by separator.
std::string Repeated(const std::string& part, int count, char separator) {
  std::string text = part;
  for (int n = 1; n < count; ++n) text += separator + part;
  return text;
}

}  // namespace

std::vector<std::string> WidestColumnTexts(int column) {
  const std::string digits = "0123456789";
  std::vector<std::string> texts;
  switch (column) {
    case kFirmwareColumn:
      for (const char d : digits) texts.push_back(Repeated(std::string(2, d), 2, '.'));
      break;
    case kUpdateColumn:
      for (const char d : digits)
        texts.push_back(ScannerTextWith(IDS_UPDATE_AVAILABLE, Repeated(std::string(2, d), 2, '.')));
      for (const int id : {IDS_UPDATE_NOT_POSSIBLE, IDS_UPDATE_INFO_NA, IDS_UPDATE_UP_TO_DATE})
        texts.push_back(ScannerText(id));
      break;
    case kMacColumn:
      for (const char separator : {'-', ':'}) {
        for (const char d : digits + "ABCDEFabcdef")
          texts.push_back(Repeated(std::string(2, d), 6, separator));
      }
      break;
    case kIpColumn:
      for (const char d : digits) texts.push_back(Repeated(std::string(3, d), 4, '.'));
      break;
    default:
      break;
  }
  return texts;
}

std::array<int, kColumnCount> ColumnWidths(const std::array<int, kColumnCount>& least, int room) {
  std::array<int, kColumnCount> widths = least;
  int rest = room;
  for (int column = 0; column < kColumnCount; ++column) rest -= least[static_cast<std::size_t>(column)];
  // What each shared column would take beyond its least width, and how much of that fits.
  int slack[std::size(kSharedColumns)] = {};
  int slackSum = 0;
  for (std::size_t n = 0; n < std::size(kSharedColumns); ++n) {
    slack[n] = std::max(kSharedWidths[n] - least[static_cast<std::size_t>(kSharedColumns[n])], 0);
    slackSum += slack[n];
  }
  const int shortBy = std::clamp(slackSum - rest, 0, slackSum);
  // Each gives way by its share of what is short; the pixels rounding leaves go to those
  // that can still give one.
  int given[std::size(kSharedColumns)] = {};
  int left = shortBy;
  for (std::size_t n = 0; n < std::size(kSharedColumns); ++n) {
    given[n] = slackSum > 0 ? shortBy * slack[n] / slackSum : 0;
    left -= given[n];
  }
  for (std::size_t n = 0; left > 0 && n < std::size(kSharedColumns); ++n) {
    if (given[n] < slack[n]) ++given[n], --left;
  }
  for (std::size_t n = 0; n < std::size(kSharedColumns); ++n)
    widths[static_cast<std::size_t>(kSharedColumns[n])] += slack[n] - given[n];
  // Location takes what the room has left beyond its share.
  int used = 0;
  for (const int width : widths) used += width;
  if (used < room) widths[kLocationColumn] += room - used;
  return widths;
}
