#pragma once
// One request datagram to a device and the collection of its answer datagrams. Only
// datagrams from the device's own address and port count; a socket error is no answer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

struct [[nodiscard]] UdpAnswer {
  Result result;
  std::size_t received = 0;  // bytes placed into the buffer
  int error = 0;             // the Windows Sockets error number of a failure (0 for silence)
};

// Sends request to host:port (a dotted address or a host name). Without expectAnswer it
// succeeds once the datagram has left. Otherwise the answer is awaited in steps of `step`
// for waitMs (a wait shorter than one step fails without receiving): with no buffer (or no
// room left in it) the first datagram of the device ends the wait; otherwise the device's
// datagrams are appended to the buffer until one step passes without another. A failure
// names the step and the Windows Sockets error number, as "Failed to bind() <10048>".
UdpAnswer udp_exchange(const std::string& host, std::uint16_t port, std::string_view request,
                       bool expectAnswer, int waitMs, char* buffer, std::size_t size,
                       std::chrono::milliseconds step = std::chrono::milliseconds(100));
