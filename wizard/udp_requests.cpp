/*
 * Builds the adapter's text requests and passes each through send_udp_request, which makes the
 * exchange and reports its failure in one place. The probes and the restart need only its verdict,
 * while the MAC query also searches the collected text.
 */
#include "wizard/udp_requests.h"

#include "support/debug_report.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_app.h"
#include "wizard/udp_exchange.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSysparWaitMs = 2000;
constexpr std::size_t kSysparSize = 1024;

}  // namespace

bool send_udp_request(const std::string& host, std::uint16_t port, const char* request, bool expectAnswer,
                      int waitMs, char* buffer, std::size_t size, bool logFailures, int* lastError) {
  const UdpAnswer answer =
      udp_exchange(host, port, request ? request : "", expectAnswer, waitMs, buffer, size);
  // Silence also yields 0, so only the return value tells it from success.
  if (lastError) *lastError = answer.result.ok ? 0 : answer.error;
  if (answer.result.ok) return true;
  YDbgTrace("%s", answer.result.failed.c_str());
  if (logFailures) theApp.Log(answer.result.failed);
  return false;
}

bool probe_adapter(const std::string& host, std::uint16_t port, int waitMs, bool logFailures, int* lastError) {
  // Without a buffer the first datagram from the device is enough, and its content is not
  // examined.
  return send_udp_request(host, port, "<VERSION>", true, waitMs, nullptr, 0, logFailures, lastError);
}

bool check_adapter_port(const std::string& exeDir, const std::string& host, std::uint16_t port) {
  return probe_adapter(host, port, read_udp_wait_seconds(exeDir) * 1000, true);
}

// True means only that the datagram was sent; no reply is awaited.
bool RebootAdapter(const std::string& host, std::uint16_t port) {
  YDbgTrace("RebootAdapter() enter\n");
  const bool sent = send_udp_request(host, port, "RESET", false, 0, nullptr, 0, true);
  YDbgTrace("RebootAdapter() leave\n");
  return sent;
}

bool get_mac_address(std::string* mac, const std::string& exeDir, std::uint32_t deviceAddress,
                     std::uint16_t port, int* invalid) {
  if (!mac || !invalid) return false;
  *mac = "Not available";
  *invalid = 0;
  char host[32];
  std::snprintf(host, sizeof host, "%u.%u.%u.%u", deviceAddress >> 24, (deviceAddress >> 16) & 0xff,
                (deviceAddress >> 8) & 0xff, deviceAddress & 0xff);
  // The extra zero byte ends the text even when the answer fills all 1024 bytes.
  std::vector<char> answer(kSysparSize + 1, '\0');
  if (!send_udp_request(host, port, "show syspar", true, kSysparWaitMs, answer.data(), kSysparSize, true))
    return false;
  const std::string text = answer.data();
  const std::string marker = "stored in flash memory";
  const std::string label = "Mac address      : ";
  const auto stored = text.find(marker);
  if (stored == std::string::npos) return false;
  // Searching from behind the marker passes over a MAC address listed before it.
  const auto at = text.find(label, stored + marker.size());
  if (at == std::string::npos) return false;
  const std::string found = text.substr(at + label.size(), 17);
  const std::string prefix = read_vendor_mac_prefix(exeDir);
  // The first 8 characters must equal the whole prefix, case included. A mismatch only sets the
  // flag; the address is still returned with true.
  if (!prefix.empty() && found.compare(0, 8, prefix) != 0) {
    *invalid = 1;
    theApp.Log("Invalid MAC address found: " + found);
  }
  *mac = found;
  return true;
}
