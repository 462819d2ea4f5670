/*
 * Sends one ICMP echo request and waits until its reply comes or the time is up. Ping tries the
 * unprivileged socket first and turns to the raw one when errno says ENOENT, so errno carries
 * control here as well as the reason for the caller. PingWith resolves the target, builds and
 * sends the packet, then polls against a fixed deadline and hands what the target sent to
 * check_echo_reply, which tells strangers' packets from the awaited reply and from one with
 * altered data.
 */
#include "wizard/icmp_echo.h"

#include "platform/net_helpers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace icmp_detail {
namespace {

constexpr std::uint8_t kPayloadByte = 'E';
constexpr std::size_t kIcmpHeader = 8;

// Shared by all pings of the process and atomic, so concurrent pings take different numbers; after
// 65535 it wraps to 0.
std::atomic<std::uint16_t> nextSequence{1};

// The Internet checksum: 16-bit words, high byte first, are added, carries are folded back in and
// the result is inverted. The words 0800 0000 1234 0001 4545 add up to 5F7A, which gives A085.
std::uint16_t checksum(const std::uint8_t* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2)
    sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (length % 2) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// A failed echo: the result says what failed for target and the system's reason, and errno
// becomes error, which Ping's callers read. Nothing after it may touch errno: the caller passes
// only what it already has.
Result echo_failure(int error, const char* what, const std::string& target, int reason) {
  // The text is built before errno is set, because building it may allocate and so change errno.
  Result result = Result::Failure(std::string(what) + " " + target + ": " + std::strerror(reason));
  errno = error;
  return result;
}
Result echo_failure(int error, const char* what, const std::string& target) {
  return echo_failure(error, what, target, error);
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    // The test also protects errno: close(-1) would put EBADF over the ENOENT that Ping looks for
    // after a failed socket call.
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

EchoMatch check_echo_reply(const std::uint8_t* packet, std::size_t length, bool withIpHeader,
                           std::uint16_t id, std::uint16_t sequence, std::size_t payloadSize) {
  if (withIpHeader) {
    if (length < 20) return EchoMatch::Other;
    // The low four bits count the IP header in 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46
    // gives 24 with options. A length below 20 or beyond the packet is refused before the pointer
    // moves.
    const std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    if (headerLength < 20 || headerLength > length) return EchoMatch::Other;
    packet += headerLength;
    length -= headerLength;
  }
  if (length < kIcmpHeader || packet[0] != ICMP_ECHOREPLY || packet[1] != 0) return EchoMatch::Other;
  // Identifier and sequence number are compared in host order, as read16 returns them.
  if (read16(packet + 4) != id || read16(packet + 6) != sequence) return EchoMatch::Other;
  const std::uint8_t* data = packet + kIcmpHeader;
  const std::size_t dataLength = length - kIcmpHeader;
  // From here on the reply is known to be ours, so a wrong length or byte is BadData, which ends
  // the wait, and not Other, which continues it.
  if (dataLength != payloadSize) return EchoMatch::BadData;
  for (std::size_t i = 0; i < dataLength; ++i)
    if (data[i] != kPayloadByte) return EchoMatch::BadData;
  return EchoMatch::Match;
}

Result PingWith(SocketKind kind, const char* target, PingReply* reply, int ttl, int timeoutMs,
                std::size_t payloadSize, int typeOfService, bool dontFragment) {
  const std::string to = target;
  std::uint32_t address = 0;
  if (!platform::resolve_host(target, &address)) return echo_failure(EDESTADDRREQ, "resolve", to);
  Socket sock(socket(AF_INET, kind == SocketKind::Raw ? SOCK_RAW : SOCK_DGRAM, IPPROTO_ICMP));
  if (sock.get() < 0) {
    // Whatever the system's reason, errno becomes ENOENT so that Ping can tell this case; the real
    // reason survives in the message.
    return echo_failure(ENOENT, kind == SocketKind::Raw ? "raw ICMP socket for" : "ICMP ping socket for", to,
                        errno);
  }
  setsockopt(sock.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  setsockopt(sock.get(), IPPROTO_IP, IP_TOS, &typeOfService, sizeof typeOfService);
  // With IP_PMTUDISC_DO the packet carries the don't-fragment bit, and one larger than the known
  // path MTU makes sendto fail instead of being split.
  if (dontFragment) {
    const int pmtu = IP_PMTUDISC_DO;
    setsockopt(sock.get(), IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
  }

  const std::uint16_t sequence = nextSequence.fetch_add(1);
  // Mixes the process and the ping into 16 bits: process 4096 with sequence 1 gives 4096 ^ 8 =
  // 4104. This value holds for the raw socket; a ping socket's is replaced below.
  std::uint16_t id = static_cast<std::uint16_t>(getpid() ^ (sequence << 3));
  std::vector<std::uint8_t> request(kIcmpHeader + payloadSize, kPayloadByte);
  request[0] = ICMP_ECHO;
  request[1] = 0;
  // The buffer was filled with the payload byte, so the checksum field must be zeroed before the
  // sum is taken over the whole packet.
  request[2] = request[3] = 0;
  request[4] = static_cast<std::uint8_t>(id >> 8);
  request[5] = static_cast<std::uint8_t>(id);
  request[6] = static_cast<std::uint8_t>(sequence >> 8);
  request[7] = static_cast<std::uint8_t>(sequence);
  const std::uint16_t sum = checksum(request.data(), request.size());
  request[2] = static_cast<std::uint8_t>(sum >> 8);
  request[3] = static_cast<std::uint8_t>(sum);

  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = address;
  const auto start = std::chrono::steady_clock::now();
  if (sendto(sock.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination) < 0)
    return echo_failure(errno, "send echo request to", to);
  // This has to follow the send, since an unbound ping socket gets its port with its first send.
  // Without the new id no reply would match.
  if (kind == SocketKind::PingSocket) {
    // The system gives a ping socket an identifier of its own: the socket's local port.
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
      return echo_failure(errno, "identifier of the ping socket for", to);
    id = ntohs(local.sin_port);
  }

  // Counted from the send and never moved, so packets meant for others cannot prolong the wait.
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  // Large enough for the largest IPv4 packet, so no reply is cut short and mistaken for one with
  // other data.
  std::vector<std::uint8_t> packet(65536);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{sock.get(), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    // A signal interrupted the wait; the next round works out the remaining time afresh.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t n = recvfrom(sock.get(), packet.data(), packet.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      return echo_failure(errno, "receive echo reply from", to);
    }
    // A router's error message comes from another address and is passed over here, so an echo
    // whose ttl runs out on the way ends as ETIMEDOUT.
    if (sender.sin_addr.s_addr != address) continue;
    const auto match = check_echo_reply(packet.data(), static_cast<std::size_t>(n), kind == SocketKind::Raw,
                                        id, sequence, payloadSize);
    if (match == EchoMatch::Other) continue;
    if (match == EchoMatch::BadData) return echo_failure(EPROTO, "echo reply with other data from", to);
    // The reply is optional and is written on success alone. Its time is in whole milliseconds, so
    // an answer after 0.8 ms reads 0.
    if (reply) {
      reply->address = sender.sin_addr.s_addr;
      reply->roundTripTime = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count());
      reply->status = 0;
    }
    return Result::Success();
  }
  return echo_failure(ETIMEDOUT, "echo reply from", to);
}

}  // namespace icmp_detail

bool Ping(const char* target, PingReply* reply, int ttl, int timeoutMs, std::size_t payloadSize,
          int typeOfService, bool dontFragment) {
  using icmp_detail::SocketKind;
  const Result viaPingSocket = icmp_detail::PingWith(SocketKind::PingSocket, target, reply, ttl, timeoutMs,
                                                     payloadSize, typeOfService, dontFragment);
  // Any other errno means that the first attempt got past opening its socket or failed to resolve
  // the target, and a raw socket is not tried. When it is tried, errno is left by that second
  // attempt.
  if (viaPingSocket.ok || errno != ENOENT) return viaPingSocket.ok;
  return icmp_detail::PingWith(SocketKind::Raw, target, reply, ttl, timeoutMs, payloadSize, typeOfService,
                               dontFragment)
      .ok;
}
