#pragma once
// What the information page reads and shows, without the widgets: the device's MAC address
// (red when it lacks the maker's prefix, except at the default address), its boot-loader
// (ROM) version and its firmware version, each from what the connection page answers.
#include <cstdint>
#include <optional>
#include <string>

#include "wizard/tool_runner.h"

inline constexpr const char* kNotAvailable = "Not available";

// The connection page's answers the reads need; a value nobody answered is absent.
struct InfoQuery {
  std::optional<std::uint32_t> ipAddress;  // first octet in the high-order byte
  std::optional<std::string> ipText;
  std::optional<bool> defaultIp;
  std::optional<int> udpPort;
  std::optional<bool> ftpAvailable;
  std::optional<std::string> ftpUser;
  std::optional<std::string> ftpPassword;
  std::optional<int> ftpPort;
};

struct DeviceFacts {
  std::string macAddress;
  bool macRed = false;  // a foreign MAC of a device that is not at 10.10.10.10
  std::string romVersion;
  std::string firmwareVersion = "n/a";
  bool firmwareRead = false;
};

// ShowMacAddress: "Not available" unless the device answers "show syspar".
void ShowMacAddress(const InfoQuery& query, const std::string& exeDir, DeviceFacts& facts);
// ShowRomVersion: tessflash "version", its output going to romOutput; empty when the tool
// is missing or silent.
void ShowRomVersion(const InfoQuery& query, const std::string& exeDir, const OutputSink& romOutput,
                    DeviceFacts& facts);
// ShowFirmwareVersion: /flash/version.txt over FTP, only when the FTP login was tested
// successfully; "Not available" otherwise.
void ShowFirmwareVersion(const InfoQuery& query, DeviceFacts& facts);
