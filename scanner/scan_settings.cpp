/*
 * Moves Lookout's settings between lookout.ini, the site configuration and the structures a run
 * works with. LoadSettings and LoadLookoutConfig start from default values and overwrite what the
 * files supply; MakeScanSettings merges both into one run, and MakeProbeSettings narrows that to
 * what a probe needs. On the way back StoreScanSettings copies the run into the stored form, which
 * SaveSettings turns into keys and values, compares with the file and writes when something
 * differs.
 */
#include "scanner/scan_settings.h"

#include <cstdlib>

#include "support/directory.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "support/token.h"

namespace {

constexpr const char* kSection = "settings";
constexpr const char* kConfigSection = "Config";
// Longest piece of a ';' list that is kept; Field cuts off the rest without an error.
constexpr std::size_t kFieldLimit = 127;

std::string Field(const std::string& value, int n) {
  return CVToken::GetField(value.c_str(), n, ";", true).substr(0, kFieldLimit);
}

// A missing key leaves flag as it was, so the caller's default stands. Text without a leading
// number counts as off, since atoi gives 0 for it: "1" and "2" are on, "0" and "yes" are off.
bool ReadFlag(const GlobalProfileScope& ini, const char* key, bool& flag) {
  std::string value;
  if (!ini.read(kSection, key, value)) return false;
  flag = std::atoi(value.c_str()) != 0;
  return true;
}

using Entry = std::pair<const char*, std::string>;

// The keys as SaveSettings writes them, in their order.
std::vector<Entry> SettingsEntries(const LookoutSettings& settings) {
  std::string subnets;
  for (const std::string& subnet : settings.storedSubnets) {
    if (!subnets.empty()) subnets += ';';
    subnets += subnet;
  }
  const auto flag = [](bool on) { return on ? "1" : "0"; };
  return {
      {"subnets", subnets},
      {"autoscan", flag(settings.autoscan)},
      {"scansubnet", flag(settings.scanSubnet)},
      {"scan10", flag(settings.scan10)},
      {"selsubnet", settings.selSubnet},
      {"subnetrange", std::to_string(settings.rangeStart) + ";" + std::to_string(settings.rangeEnd)},
  };
}

// True when the file holds every value already (an empty one as no line): there is nothing to
// save, so a file that cannot be written loses nothing.
bool FileHolds(const std::string& path, const std::vector<Entry>& entries) {
  GlobalProfileScope ini(path, PROFILE_READ);
  if (!ini.open()) return false;
  for (const auto& [key, value] : entries) {
    std::string held;
    // A line that exists must match as text, so a flag stored as "2" differs from "1" and leads to
    // a write. A missing line matches an empty value only.
    if (ini.read(kSection, key, held) ? held != value : !value.empty()) return false;
  }
  return true;
}

}  // namespace

LookoutSettings LoadSettings(const std::string& programDir) {
  LookoutSettings settings;
  GlobalProfileScope ini(join_path(programDir, kLookoutIni), PROFILE_READ);
  if (!ini.open()) {
    settings.firstRun = true;
    return settings;
  }
  std::string value;
  if (ini.read(kSection, "subnets", value)) {
    const int count = CVToken(";").Count(value.c_str());
    for (int n = 1; n <= count; ++n) {
      std::string subnet = Field(value, n);
      // Empty pieces are dropped, so the list never offers a blank subnet.
      if (!subnet.empty()) settings.storedSubnets.push_back(std::move(subnet));
    }
  }
  if (ini.read(kSection, "subnetrange", value)) {
    // Text that is no number becomes 0, not the default: "5;x" gives the range 5 to 0, for which
    // ProbeCount counts no host.
    settings.rangeStart = std::atoi(Field(value, 1).c_str());
    settings.rangeEnd = std::atoi(Field(value, 2).c_str());
  }
  ReadFlag(ini, "autoscan", settings.autoscan);
  ReadFlag(ini, "scansubnet", settings.scanSubnet);
  ReadFlag(ini, "scan10", settings.scan10);
  if (ini.read(kSection, "selsubnet", value)) settings.selSubnet = value;
  ReadFlag(ini, "https", settings.useHttps);
  return settings;
}

Result SaveSettings(const std::string& programDir, const LookoutSettings& settings) {
  const std::string path = join_path(programDir, kLookoutIni);
  const std::vector<Entry> entries = SettingsEntries(settings);
  if (FileHolds(path, entries)) return Result::Success();
  // A read-only file is kept as it is, also when the user may write over it (root may).
  FileInfo file;
  if (CVDirectory().GetFileInfo(path.c_str(), &file) && file.read_only)
    return Result::Failure(path + " is read-only");
  GlobalProfileScope ini(path, PROFILE_WRITE);
  if (!ini.open()) return Result::Failure("cannot open " + path + " for writing");
  std::string refused;
  // A refused key does not stop the loop: the other values are still written, and the failure
  // names all the refused keys together.
  for (const auto& [key, value] : entries) {
    // An empty value removes the line, and there may be none to remove.
    if (!ini.write(kSection, key, value.c_str()) && !value.empty()) refused += std::string(" ") + key;
  }
  // Closing can fail too, and that failure is returned in place of the list of refused keys.
  if (!ini.close()) return Result::Failure("cannot write " + path);
  if (!refused.empty()) return Result::Failure("values not stored in " + path + ":" + refused);
  return Result::Success();
}

LookoutConfig LoadLookoutConfig(const std::string& programDir) {
  LookoutConfig config;
  ProfileFile profile(join_path(programDir, kLookoutConfigFile), PROFILE_READ);
  if (!profile.open()) return config;
  // Assigns only when the key is found, so a file without RestUser keeps "admin". Values are
  // trimmed, the password included.
  const auto read = [&](const char* key, std::string& out) {
    std::string value;
    if (profile.read(kConfigSection, key, value)) out = trim(value);
  };
  read("RestUser", config.restUser);
  read("RestPassword", config.restPassword);
  read("UpdateHost", config.updateHost);
  read("WebHost", config.webHost);
  return config;
}

ScanSettings MakeScanSettings(const LookoutSettings& stored, const LookoutConfig& config) {
  ScanSettings run;
  run.subnet = stored.selSubnet;
  run.storedSubnets = stored.storedSubnets;
  run.rangeStart = stored.rangeStart;
  run.rangeEnd = stored.rangeEnd;
  run.scan10 = stored.scan10 ? 1 : 0;
  run.scanSubnet = stored.scanSubnet ? 1 : 0;
  run.autoscan = stored.autoscan ? 1 : 0;
  run.user = config.restUser;
  run.password = config.restPassword;
  run.useHttps = stored.useHttps ? 1 : 0;
  return run;
}

// Fills an existing structure because firstRun, noRouteOff and useHttps must keep their values; a
// fresh one would reset them to defaults.
void StoreScanSettings(const ScanSettings& run, LookoutSettings& stored) {
  stored.selSubnet = run.subnet;
  stored.storedSubnets = run.storedSubnets;
  stored.rangeStart = run.rangeStart;
  stored.rangeEnd = run.rangeEnd;
  stored.scan10 = run.scan10 != 0;
  stored.scanSubnet = run.scanSubnet != 0;
  stored.autoscan = run.autoscan != 0;
}

// The login comes from run, not from config, so a login changed during the run reaches the next
// probes. Members not set here keep the defaults of ProbeSettings.
ProbeSettings MakeProbeSettings(const ScanSettings& run, const LookoutConfig& config) {
  ProbeSettings probe;
  probe.user = run.user;
  probe.password = run.password;
  probe.useHttps = run.useHttps != 0;
  probe.updateHost = config.updateHost;
  return probe;
}
