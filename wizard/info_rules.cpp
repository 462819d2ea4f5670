/*
 * Fills the facts about a device one read at a time. Each function first resets its own fields, so
 * nothing of an earlier device remains, and leaves them so when an answer it needs is absent.
 */
#include "wizard/info_rules.h"

#include "wizard/ftp_ops.h"
#include "wizard/tool_invocations.h"
#include "wizard/udp_requests.h"

void ShowMacAddress(const InfoQuery& query, const std::string& exeDir, DeviceFacts& facts) {
  facts.macAddress = kNotAvailable;
  facts.macRed = false;
  if (!query.ipAddress || !query.udpPort) return;
  std::string mac;
  int invalid = 0;
  if (!get_mac_address(&mac, exeDir, *query.ipAddress, static_cast<std::uint16_t>(*query.udpPort), &invalid))
    return;
  facts.macAddress = mac;
  // Red needs a definite answer that the address is not the default one; with defaultIp unanswered
  // a foreign address stays uncoloured.
  facts.macRed = invalid != 0 && query.defaultIp.has_value() && !*query.defaultIp;
}

void ShowRomVersion(const InfoQuery& query, const std::string& exeDir, const OutputSink& romOutput,
                    DeviceFacts& facts) {
  facts.romVersion.clear();
  if (!query.ipText || !query.udpPort) return;
  std::string version;
  // The tool's "N/A" counts as no version, so the field stays empty.
  if (read_rom_version(romOutput, &version, exeDir, *query.ipText, static_cast<std::uint16_t>(*query.udpPort)) &&
      version != "N/A")
    facts.romVersion = version;
}

void ShowFirmwareVersion(const InfoQuery& query, DeviceFacts& facts) {
  facts.firmwareRead = false;
  facts.firmwareVersion = kNotAvailable;
  if (!query.ftpAvailable.value_or(false) || !query.ipText || !query.ftpUser || !query.ftpPort ||
      !query.ftpPassword)
    return;
  facts.firmwareRead =
      read_firmware_version(&facts.firmwareVersion, *query.ipText, *query.ftpUser, *query.ftpPassword, *query.ftpPort);
}
