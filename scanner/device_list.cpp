/*
 * Keeps each device record together with its ready-made cell texts, so both move as one row
 * through sorting. A scan runs Clear, then Add for the devices found, then Finish, which leaves
 * either a selected device or a single row without a device. The selection is a row index, so the
 * methods that move rows also correct it. Sorting orders indices through CompareDevices and then
 * rebuilds the rows.
 */
#include "scanner/device_list.h"

#include <algorithm>
#include <cctype>

namespace {

int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast is needed because tolower is undefined for negative values, and the bytes of UTF-8
    // letters beyond ASCII are negative where char is signed.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With an equal common part the shorter text comes first, so "AP" sorts before "AP2".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The host part of an address padded with '0' to three characters; none when the address
// has no '.' after its first character.
std::optional<std::string> PaddedHostPart(const std::string& ip) {
  const std::size_t dot = ip.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string host = ip.substr(dot + 1);
  // Padding lets a text comparison order numbers: 7 becomes "007" and sorts before "012", while
  // the bare "7" would sort after "12".
  if (host.size() < 3) host.insert(0, 3 - host.size(), '0');
  return host;
}

const std::string& Field(const DeviceRecord& device, int column) {
  switch (column) {
    case 0:
      return device.name;
    case 1:
      return device.firmware;
    case 2:
      return device.updateText;
    case 3:
      return device.manufacturer;
    case 4:
      return device.mac;
    case kIpColumn:
      return device.ip;
    default:
      return device.location;
  }
}

}  // namespace

std::vector<std::string> DeviceCells(const DeviceRecord& device) {
  std::vector<std::string> cells;
  for (int column = 0; column < kColumnCount; ++column) cells.push_back(Field(device, column));
  return cells;
}

int CompareDevices(const DeviceRecord* a, const DeviceRecord* b, int column, bool ascending) {
  // Swapping the rows, unlike reversing the finished order, keeps equal rows at 0, so the stable
  // sort leaves them in their previous order in both directions.
  if (!ascending) std::swap(a, b);
  if (a == nullptr || b == nullptr || column < 0 || column >= kColumnCount) return 0;
  if (column != kIpColumn) return CompareIgnoringCase(Field(*a, column), Field(*b, column));
  const auto hostA = PaddedHostPart(a->ip);
  const auto hostB = PaddedHostPart(b->ip);
  if (!hostA || !hostB) return 0;
  return CompareIgnoringCase(*hostA, *hostB);
}

DeviceButtons ButtonsFor(const DeviceRecord* device, bool firmhandFound) {
  DeviceButtons buttons;
  if (device == nullptr) {
    buttons.update = firmhandFound;
    return buttons;
  }
  buttons.configure = buttons.visit = true;
  // Without a newer version Update still makes sense when Firmhand is there to install its own
  // package; kUpdateNotPossible leaves the button off in either case.
  buttons.update =
      device->updateState == kUpdateAvailable || (device->updateState == kUpdateNone && firmhandFound);
  return buttons;
}

void DeviceList::Clear() {
  rows_.clear();
  selected_ = -1;
  sortColumn_ = -1;
  sortAscending_ = true;
}

int DeviceList::Add(const DeviceRecord& device) {
  // Finish adds the row without a device only to an empty list, so looking at the front row is
  // enough.
  if (!rows_.empty() && !rows_.front().device) {
    rows_.erase(rows_.begin());
    // Erasing row 0 shifts the others up by one: a selection on it is dropped, a later one moves
    // along.
    if (selected_ >= 0) selected_ = selected_ == 0 ? -1 : selected_ - 1;
  }
  rows_.push_back(Row{device, DeviceCells(device)});
  return Count() - 1;
}

int DeviceList::Finish(const std::string& noDeviceText) {
  if (rows_.empty()) {
    Row none;
    none.cells.assign(kColumnCount, std::string());
    none.cells[0] = noDeviceText;
    rows_.push_back(std::move(none));
  } else if (selected_ < 0) {
    selected_ = 0;
  }
  return selected_;
}

void DeviceList::SortBy(int column) {
  sortAscending_ = column != sortColumn_ ? true : !sortAscending_;
  sortColumn_ = column;
  // The address identifies the selected row during the rebuild. It stays valid because rows_ keeps
  // its elements in place until the loop is over; moving a row's content out does not change its
  // address.
  const Row* chosen = selected_ >= 0 ? &rows_[static_cast<std::size_t>(selected_)] : nullptr;
  std::vector<std::size_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const auto& a = rows_[x].device;
    const auto& b = rows_[y].device;
    return CompareDevices(a ? &*a : nullptr, b ? &*b : nullptr, column, sortAscending_) < 0;
  });
  std::vector<Row> sorted;
  int newSelected = -1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (chosen == &rows_[order[i]]) newSelected = static_cast<int>(i);
    sorted.push_back(std::move(rows_[order[i]]));
  }
  rows_ = std::move(sorted);
  selected_ = newSelected;
}

void DeviceList::Select(int index) { selected_ = index >= 0 && index < Count() ? index : -1; }

const DeviceRecord* DeviceList::SelectedDevice() const {
  if (selected_ < 0) return nullptr;
  const auto& device = rows_[static_cast<std::size_t>(selected_)].device;
  return device ? &*device : nullptr;
}
