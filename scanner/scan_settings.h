#pragma once
// Lookout's settings: the stored scan settings of lookout.ini, the settings of one run
// shared by the main dialog, the settings dialog and the scan engine, and the site
// configuration shipped beside the program (default REST login, update and web hosts).
#include <string>
#include <vector>

#include "scanner/probe_settings.h"
#include "support/result.h"

// The application's settings as lookout.ini keeps them (section [settings]).
struct LookoutSettings {
  bool autoscan = true;     // start a scan when the main dialog opens
  bool scanSubnet = false;  // probe the subnet range
  bool scan10 = true;       // probe 10.10.10.10
  bool noRouteOff = false;  // the "No route?" dialog is off for this run; never saved
  bool firstRun = false;    // lookout.ini could not be opened at start
  bool useHttps = true;     // HTTPS for REST devices; read from the file, never written
  std::string selSubnet;    // the selected subnet, "%d.%d.%d.*"
  std::vector<std::string> storedSubnets;
  int rangeStart = 1;  // taken as read: the engine keeps a scan inside 0..254
  int rangeEnd = 254;
};

// The settings of the current run.
struct ScanSettings {
  std::string subnet;  // selected subnet, "%d.%d.%d.*"
  std::vector<std::string> storedSubnets;
  int rangeStart = 1;
  int rangeEnd = 254;
  int scan10 = 1;
  int scanSubnet = 0;
  int autoscan = 1;
  std::string user;      // REST login; starts from the site configuration at every start
  std::string password;  // never written to lookout.ini
  int useHttps = 1;
};

// What lies beside the program in `lookout-config.ini`, section [Config]: the REST login
// that every run starts with (RestUser, RestPassword), the update server's host
// (UpdateHost) and the maker's web host (WebHost). A missing file or key gives the user
// "admin", an empty password and empty hosts (no update check, no download).
struct LookoutConfig {
  std::string restUser = "admin";
  std::string restPassword;
  std::string updateHost;  // host[:port] of the update-check page
  std::string webHost;     // host[:port] of the firmware downloads
};

inline constexpr const char* kLookoutIni = "lookout.ini";
inline constexpr const char* kLookoutConfigFile = "lookout-config.ini";

// Reads lookout.ini in programDir (the folder of the program file). A file that cannot be
// opened gives the defaults with firstRun set.
LookoutSettings LoadSettings(const std::string& programDir);
// Writes lookout.ini in programDir, keeping every other line (the "https" line too); a
// missing file is created. A file that holds the settings already is left untouched; a
// read-only one is never written (a failure when it would change).
Result SaveSettings(const std::string& programDir, const LookoutSettings& settings);

LookoutConfig LoadLookoutConfig(const std::string& programDir);

// The run's settings from the stored ones and the configured login, and back (the login
// and useHttps stay with the run).
ScanSettings MakeScanSettings(const LookoutSettings& stored, const LookoutConfig& config);
void StoreScanSettings(const ScanSettings& run, LookoutSettings& stored);

// What the probes of a scan use: the run's login and HTTPS choice, the configured update
// server, the product's time-outs.
ProbeSettings MakeProbeSettings(const ScanSettings& run, const LookoutConfig& config);
