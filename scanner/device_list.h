#pragma once
// What the main dialog's device list holds and decides, without the widget: the rows in
// their shown order, the "No device found" row, the sort by a column, the selected device
// (which stays with its device through sorting and new rows) and the enable rules of the
// device buttons.
#include <optional>
#include <string>
#include <vector>

#include "scanner/device_record.h"

inline constexpr int kColumnCount = 7;
inline constexpr int kIpColumn = 5;

// The seven cell texts of a device row: name, firmware, update text, manufacturer, MAC,
// IP address, location.
std::vector<std::string> DeviceCells(const DeviceRecord& device);

// The order of two rows for one column, as a three-way result; a descending sort swaps
// the rows first. Columns 0-4 and 6 compare their texts ignoring letter case; the IP
// column compares the last parts of the two addresses padded with '0' to three
// characters, and gives 0 when either address has no '.' after its first character.
int CompareDevices(const DeviceRecord* a, const DeviceRecord* b, int column, bool ascending);

struct DeviceButtons {
  bool configure = false;  // hidden, kept in step with "Visit Device"
  bool visit = false;
  bool update = false;
};
// UpdateButtons' rule: a device row enables Visit; Update goes with a newer firmware
// (state 1), or with Firmhand for state 0; without a device row Update goes with Firmhand.
DeviceButtons ButtonsFor(const DeviceRecord* device, bool firmhandFound);

class DeviceList {
 public:
  struct Row {
    std::optional<DeviceRecord> device;  // none for the "No device found" row
    std::vector<std::string> cells;
  };

  const std::vector<Row>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }

  // Empties the list for a new scan. Its rows come in the order they are found, so the list
  // has no sort order any more: a click on any column sorts ascending again.
  void Clear();
  // Appends a device row and returns its index; a "No device found" row goes first, as
  // a device was found after all (a late probe).
  int Add(const DeviceRecord& device);
  // The end of a scan: "No device found" when there is no row; otherwise row 0 becomes
  // selected when nothing is. Returns the selected index.
  int Finish(const std::string& noDeviceText);

  // A click on a column header: the same column again reverses the direction, another
  // column sorts ascending. The selection stays with its device.
  void SortBy(int column);
  int SortColumn() const { return sortColumn_; }  // -1 while the rows are in the order found
  bool SortAscending() const { return sortAscending_; }

  // -1 clears the selection; an index outside the list counts as -1.
  void Select(int index);
  int Selected() const { return selected_; }
  // The device of the selected row; null without a selection or on "No device found".
  const DeviceRecord* SelectedDevice() const;

 private:
  std::vector<Row> rows_;
  int selected_ = -1;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
};
