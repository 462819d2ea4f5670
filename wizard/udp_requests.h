#pragma once
// Firmhand's own requests in the adapter text protocol: "<VERSION>" to see whether an adapter
// answers, "RESET" to restart it, and "show syspar" to read its MAC address.
#include <cstddef>
#include <cstdint>
#include <string>

// One exchange; failures go to the debug trace and, with logFailures, to flash.log. lastError,
// when given, receives the Windows Sockets error of a failure (0 for silence, as on Windows).
bool send_udp_request(const std::string& host, std::uint16_t port, const char* request, bool expectAnswer,
                      int waitMs, char* buffer, std::size_t size, bool logFailures, int* lastError = nullptr);

bool probe_adapter(const std::string& host, std::uint16_t port, int waitMs, bool logFailures,
                   int* lastError = nullptr);

// The final reachability probe, with the wait of firmhand.ini's [Settings] "UDPWait".
bool check_adapter_port(const std::string& exeDir, const std::string& host, std::uint16_t port);

bool RebootAdapter(const std::string& host, std::uint16_t port);

// Reads the MAC address from the device's "show syspar" answer. deviceAddress has the first
// octet in its most significant byte. invalid becomes 1 when the MAC lacks the maker's prefix,
// firmhand.ini's [Settings] "VendorMacPrefix" in exeDir; without that setting no MAC is
// judged foreign.
bool get_mac_address(std::string* mac, const std::string& exeDir, std::uint32_t deviceAddress,
                     std::uint16_t port, int* invalid);
