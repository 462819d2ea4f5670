#pragma once
// Firmhand's own requests in the adapter text protocol: "<VERSION>" to see whether an adapter
// answers, "RESET" to restart it, and "show syspar" to read its MAC address.
#include <cstddef>
#include <cstdint>
#include <string>

// The first three octets of the MAC addresses the maker gives its adapters.
inline constexpr const char* kVendorMacPrefix = "00-11-22";

// One exchange; failures go to the debug trace and, with logFailures, to flash.log.
bool send_udp_request(const std::string& host, std::uint16_t port, const char* request, bool expectAnswer,
                      int waitMs, char* buffer, std::size_t size, bool logFailures);

bool probe_adapter(const std::string& host, std::uint16_t port, int waitMs, bool logFailures);

// The final reachability probe, with the wait of firmhand.ini's [Settings] "UDPWait".
bool check_adapter_port(const std::string& exeDir, const std::string& host, std::uint16_t port);

bool RebootAdapter(const std::string& host, std::uint16_t port);

// Reads the MAC address from the device's "show syspar" answer. deviceAddress has the first
// octet in its most significant byte. invalid becomes 1 when the MAC lacks the vendor prefix.
bool get_mac_address(std::string* mac, std::uint32_t deviceAddress, std::uint16_t port, int* invalid);
