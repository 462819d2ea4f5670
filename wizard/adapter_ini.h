#pragma once
// firmhand.ini of the firmware package folder: the adapter types, their per-type entries with
// the [default] fallback, the general settings, and the new firmware's version.txt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

struct AdapterTypeEntry {
  std::int32_t DevID = 0;
  std::string displayName;
  std::string description;
  std::string section;
  std::string info;
};

// The key from the type's own section, else from [default]; true when the value is not empty.
bool GetAdapterEntry(const std::string& exeDir, const std::string& section, const char* key,
                     std::string* value);

// The adapter types of [AdapterTypes] that can be flashed: a type is offered only when it
// names firmware folders ("files", "sharedfiles"; its own section, else [default]) that all
// exist and a "hecfile" that is an existing file. Each entry left out is named in flash.log.
struct LeftOutType {
  std::int32_t DevID = 0;
  std::string why;  // names the [AdapterTypes] entry and what of it is wrong
};
struct [[nodiscard]] AdapterTypes {
  std::vector<AdapterTypeEntry> list;  // in file order
  std::vector<LeftOutType> leftOut;
  // Fails when no type can be offered (the file cannot be read, names no type, or none of its
  // types can be flashed); its text names the file and what is wrong.
  Result result = Result::Success();
};
AdapterTypes LoadAdapterTypesResult(const std::string& exeDir);
std::vector<AdapterTypeEntry> LoadAdapterTypes(const std::string& exeDir);

// The first line (at most 31 characters) of version.txt in the type's firmware folders, the
// last listed folder first.
bool read_local_version(const std::string& section, const std::string& exeDir, std::string* version);

// Major × 100 + minor of the first two '.'-separated numbers ("4.25" gives 425); 0, the
// "no version" result, when that does not fit an int.
int version_number(const std::string& version);
// The major number alone, the first '.'-separated number ("4.25" gives 4); 0 as above.
int version_major(const std::string& version);

// A path of the package folder named by a firmhand.ini field, which may use '\'.
std::string package_path(const std::string& exeDir, const std::string& field);

// Whether path is a regular file, a link counting as what it points to. Wherever the wizard
// looks for a file nothing else is one: a folder opens like a file on Linux (only its reads
// fail), and opening a pipe waits for a writer.
bool is_plain_file(const std::string& path);

// Field n (from 1) of a '|'-separated entry, trimmed; empty fields count.
std::string entry_field(const std::string& entry, int n);

// The longest folder and configuration-file names taken from a '|'-separated entry.
constexpr std::size_t kFolderFieldLength = 255;
constexpr std::size_t kConfigFieldLength = 63;

// The fields of a '|'-separated entry, trimmed and cut to length; empty fields left out.
std::vector<std::string> entry_fields(const std::string& entry, std::size_t length);

// [Settings] "UDPWait" in seconds; 10 when missing or below 10.
int read_udp_wait_seconds(const std::string& exeDir);

// The maker's prefix of its adapters' MAC addresses, [Settings] "VendorMacPrefix": the first
// three octets as two-digit hex groups joined by '-' ("00-11-22"); empty when not set.
std::string read_vendor_mac_prefix(const std::string& exeDir);

// The device's FTP login offered on the connection page: [Settings] "FtpUser" (default
// "admin") and "FtpPassword" (the shipped firmhand.ini holds the adapters' factory password).
struct FtpLogin {
  std::string user;
  std::string password;
};
FtpLogin read_ftp_login(const std::string& exeDir);
