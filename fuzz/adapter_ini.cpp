// firmhand.ini of the package folder and the firmware's version.txt. The input is
// "<firmhand.ini>\0<version.txt>"; the folder "fw" holds the version file, so entries that
// name it reach read_local_version.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "wizard/adapter_ini.h"

// Splits one input at its first NUL, writes the halves as two files in the scratch folder and
// reads them back through the package readers. The adapter types that LoadAdapterTypes finds drive
// the entry, path and version lookups. Most results are dropped, since reaching the end without a
// crash is the main test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view ini = input.substr(0, split);
  // Without a NUL the whole input is the INI text and the version is empty, so version.txt is
  // still replaced.
  const std::string_view version = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::string& dir = fuzzkit::scratch_dir();
  (void)::mkdir((dir + "/fw").c_str(), 0700);  // already there from an earlier input: fine
  (void)fuzzkit::write_file("firmhand.ini", reinterpret_cast<const std::uint8_t*>(ini.data()), ini.size());
  (void)fuzzkit::write_file("fw/version.txt", reinterpret_cast<const std::uint8_t*>(version.data()),
                            version.size());

  for (const AdapterTypeEntry& type : LoadAdapterTypes(dir)) {
    std::string value;
    for (const char* key : {"files", "sharedfiles", "hecfile", "config", "disksize"}) {
      if (GetAdapterEntry(dir, type.section, key, &value)) {
        (void)entry_fields(value, kFolderFieldLength);
        (void)entry_fields(value, kConfigFieldLength);
        (void)package_path(dir, entry_field(value, 1));
      }
    }
    std::string local;
    if (read_local_version(type.section, dir, &local)) {
      // A local version that was read successfully may hold 31 characters at most.
      if (local.size() > 31) __builtin_trap();
      (void)version_number(local);
      (void)version_major(local);
    }
  }
  (void)read_udp_wait_seconds(dir);
  (void)read_vendor_mac_prefix(dir);
  (void)read_ftp_login(dir);
  // The raw version bytes are parsed even when no entry leads to the file.
  const std::string text(version);
  (void)version_number(text);
  (void)version_major(text);
  return 0;
}
