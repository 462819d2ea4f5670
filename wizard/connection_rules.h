#pragma once
// What the connection pages decide, without the widgets: the dotted form of a device address,
// the buttons and the adapter-type list of the multi-flash page, and the run's temporary
// directory that page keeps.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"
#include "support/temp_dir.h"
#include "wizard/adapter_ini.h"

inline constexpr const char* kDefaultDeviceAddress = "10.10.10.10";
inline constexpr int kDefaultUdpPort = 4000;
inline constexpr int kDefaultFtpPort = 21;
inline constexpr const char* kDefaultFtpUser = "admin";

// A device address as the four numbers of its dotted form.
struct DeviceAddress {
  std::array<std::uint8_t, 4> bytes{10, 10, 10, 10};

  std::uint32_t Number() const;  // the first number in the high-order byte
  std::string Text() const;      // "%d.%d.%d.%d"
  bool IsDefault() const;        // 10.10.10.10, the adapters' own address
};

enum class DottedForm {
  NotDotted,   // not four '.'-separated decimal numbers: a host name to look up
  Address,     // four numbers in 0..255
  OutOfRange,  // four numbers, one of them above 255: no address, and no name either
};

// How the address field's text is taken: four fields of decimal digits are a dotted address,
// anything else ("ups.lab.example.com", "1.2.3.x") names a host.
DottedForm ReadDottedAddress(const std::string& text, DeviceAddress* address);

// A port field (UDP or FTP) as the page reads it: a decimal number in 0..65535 with blanks
// around it. Anything else fails with the field's check message, "Please enter an integer." or
// "Enter an integer between 0 and 65535.", before anything is sent to that port.
inline constexpr int kHighestPort = 65535;
Result ReadPortField(const std::string& text, int* port);

// The lines a device check appends to the page's output box, as it goes.
std::string ReplyLine(const DeviceAddress& address);                   // "... replied\r\n"
std::string NoReplyLine(const DeviceAddress& address, int lastError);  // "Failed to connect to ..."
std::string PortCheckLine(int port);                                   // "Checking port %d ..."
std::string PortCheckResult(bool ok);                                  // " OK" or " FAILED"

// The multi-flash page's list of adapter types: the display name of each entry in list order,
// and in front of them, whenever the page becomes active, the placeholder string 164 that
// carries no entry.
struct TypeListItem {
  std::string text;
  const AdapterTypeEntry* entry = nullptr;
};
std::vector<TypeListItem> FillTypeList(const std::vector<AdapterTypeEntry>& types);
// Puts the placeholder at position 0 unless it is there already.
void InsertTypePlaceholder(std::vector<TypeListItem>& items);

// What the multi-flash page shows for the chosen item (none when nothing is chosen): the
// type's description, the product-information link only when the type names an info file,
// and Next only for a real type (the placeholder leaves Back and Next disabled).
struct TypeChoice {
  const AdapterTypeEntry* selectedType = nullptr;
  std::string description;
  bool showLink = false;
  bool nextEnabled = false;
};
TypeChoice ChooseType(const TypeListItem* item);

// A run's temporary directory: "flash" and five digits below the system's temporary folder,
// made anew on every activation of the page that keeps it after the old one was removed, and
// removed when the page's window goes. Empty when none could be made; a run never starts
// without it.
class RunTempDir {
 public:
  RunTempDir() = default;
  ~RunTempDir() = default;
  RunTempDir(const RunTempDir&) = delete;
  RunTempDir& operator=(const RunTempDir&) = delete;

  // Removes the old tree and makes a new one; a failure leaves the path empty and names the
  // folder that could not be made and why.
  Result RenewResult();
  void Renew() { (void)RenewResult(); }  // the failure shows as the empty path
  // The tree, made now when there is none: what a page checks before the run goes on.
  Result Ensure();
  // Removes the tree; the path is emptied when that succeeds.
  void Remove();
  const std::string& path() const { return path_; }

 private:
  CXTempDir maker_{10000};  // the numbers go on from one renewal to the next
  std::string path_;
};
