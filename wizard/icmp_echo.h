#pragma once
// ICMP echo ("ping") over an unprivileged ping socket, or a raw socket where ping sockets
// are not allowed; replies are matched by identifier and sequence number.
#include <cstddef>
#include <cstdint>

#include "support/result.h"

struct PingReply {
  std::uint32_t address = 0;        // responding address, network byte order
  std::uint32_t roundTripTime = 0;  // milliseconds
  std::uint32_t status = 0;         // 0: success
};

// Sends one echo with a payload of 'E' bytes and waits up to timeoutMs for its reply. On a
// failure errno tells why: ENOENT when no ICMP socket can be had, EPROTO when the reply's data
// differs from what was sent, ETIMEDOUT when no reply came.
bool Ping(const char* target, PingReply* reply, int ttl, int timeoutMs, std::size_t payloadSize,
          int typeOfService, bool dontFragment);

namespace icmp_detail {

enum class SocketKind { PingSocket, Raw };

// One echo over one kind of socket. A failure says what failed and why, and sets errno as
// Ping does (ENOENT: this kind of socket cannot be had).
Result PingWith(SocketKind kind, const char* target, PingReply* reply, int ttl, int timeoutMs,
                std::size_t payloadSize, int typeOfService, bool dontFragment);

enum class EchoMatch { Other, Match, BadData };

// Judges one received packet: an echo reply with the identifier and sequence number (the raw
// socket's packets start with their IP header) whose data must be payloadSize 'E' bytes.
EchoMatch check_echo_reply(const std::uint8_t* packet, std::size_t length, bool withIpHeader,
                           std::uint16_t id, std::uint16_t sequence, std::size_t payloadSize);

}  // namespace icmp_detail
