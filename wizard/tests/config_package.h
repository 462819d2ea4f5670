#pragma once
// The package folder and the device's FTP tree of the configuration page's tests: two adapter
// types (an AX 320 and a CELLORA adapter, DevID 16) sharing one firmware folder with its
// version.txt, default configuration and packed UPS model database, and a device whose
// /flash holds the configuration a kept run carries over.
#include <zlib.h>

#include <stdexcept>
#include <string>

#include "support/profile.h"
#include "tests/testkit/scrambled_file.h"
#include "tests/testkit/temp_dir.h"

namespace config_package {

// The configuration files of both types besides voltkeep.cfg.
inline constexpr const char* kConfigFiles = "snmp.cfg|events.cfg";

// settings: lines of [Settings]; newVersion: the new firmware's version.txt.
inline void WritePackage(const tessera::testkit::TempDir& package, const std::string& newVersion,
                         const std::string& settings = "") {
  package.write("firmhand.ini",
                "[Settings]\r\n" + settings +
                    "[AdapterTypes]\r\nadap00=7|ax320|AX 320|The second model\r\n"
                    "adap01=16|cellora|CELLORA adapter|With battery monitoring\r\n"
                    "[ax320]\r\nfiles=fw\\fw1\r\nvoltkeepcfg=defaults\\fw1.cfg\r\nconfigfiles=" +
                    kConfigFiles + "\r\ninfo=ax320.pdf\r\nhecfile=hec.bin|hec.bin\r\n[cellora]\r\nfiles=fw\\fw1\r\nvoltkeepcfg=defaults\\fw1.cfg\r\n"
                    "configfiles=" + kConfigFiles + "\r\nhecfile=hec.bin|hec.bin\r\n");
  package.write("hec.bin", "hec");
  package.write("fw/fw1/version.txt", newVersion + "\r\n");
  package.write("defaults/fw1.cfg", "UpsModel=\r\nNewKey=from defaults\r\n");
  package.write("fw/fw1/snmp.cfg", "community=default\r\n");
  package.write("fw/fw1/events.cfg", "events=default\r\n");
  // The new firmware's model database has the device's event lists, so that the configuration
  // of firmware before 4.16 is kept.
  profile_set_scramble_table(tessera::testkit::kTestScrambleTable);
  std::string twin = tessera::testkit::read_source_file("wizard/tests/data/device.ups.txt");
  twin.replace(twin.find("|1A|"), 4, "|0x1A|");
  const std::string scrambled = tessera::testkit::scramble_lines(twin);
  gzFile out = gzopen(package.file("fw/fw1/upstyp.ups.gz").c_str(), "wb");
  if (!out || gzwrite(out, scrambled.data(), static_cast<unsigned>(scrambled.size())) !=
                  static_cast<int>(scrambled.size()) ||
      gzclose(out) != Z_OK)
    throw std::runtime_error("cannot pack the model database");
}

// voltkeep: the device's voltkeep.cfg (CR LF lines).
inline void WriteDevice(const tessera::testkit::TempDir& device, const std::string& voltkeep) {
  device.write("flash/voltkeep.cfg", voltkeep);
  device.write("flash/ftp_accounts.txt", "admin\r\n");
  device.write("flash/upstyp.ups", tessera::testkit::scramble_lines(
                                       tessera::testkit::read_source_file("wizard/tests/data/device.ups.txt")));
  // Large enough that a cut transfer ends before the file does.
  device.write("flash/snmp.cfg", "community=device\r\n" + std::string(100000, '#') + "\r\n");
  device.write("flash/events.cfg", "events=device\r\n");
}

inline constexpr const char* kDeviceConfig = "DeviceType=7\r\nUpsModel=Volta 3000\r\nMailTrap_Enabled=1\r\n";

}  // namespace config_package
