#include "scanner/scan_view.h"

#include <algorithm>

#include "scanner/lookout_texts.h"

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
