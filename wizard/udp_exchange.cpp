/*
 * Sends one datagram from a fresh IPv4 socket and, if asked, gathers the answer in a poll loop.
 * Two limits end that loop: a deadline for the whole wait and, once bytes have arrived, one step
 * of silence. The socket is closed on every return path, so nothing carries over between calls.
 */
#include "wizard/udp_exchange.h"

#include "platform/net_helpers.h"
#include "platform/winsock_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr const char* kNoSocket = "Invalid socket!";
constexpr const char* kBindFailed = "Failed to bind()";
constexpr const char* kSendFailed = "Failed to sendto()";
constexpr const char* kNoAnswer = "Failed to receive an answer";

UdpAnswer failure(const char* step, int err) {
  const int error = platform::winsock_error_from_errno(err);
  return {Result::Failure(std::string(step) + " <" + std::to_string(error) + ">"), 0, error};
}

}  // namespace

UdpAnswer udp_exchange(const std::string& host, std::uint16_t port, std::string_view request,
                       bool expectAnswer, int waitMs, char* buffer, std::size_t size,
                       std::chrono::milliseconds step) {
  UdpSocket sock;
  if (sock.get() < 0) return failure(kNoSocket, errno);

  sockaddr_in device{};
  device.sin_family = AF_INET;
  device.sin_port = htons(port);
  const bool resolved = platform::resolve_host(host.c_str(), &device.sin_addr.s_addr);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    return failure(kBindFailed, errno);
  // A failed lookup is reported only here, after bind, so a bind failure takes precedence and an
  // unknown host reads as a send failure.
  if (!resolved) return failure(kSendFailed, EDESTADDRREQ);
  if (sendto(sock.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&device),
             sizeof device) < 0)
    return failure(kSendFailed, errno);

  UdpAnswer result{Result::Success(), 0, 0};
  if (!expectAnswer) return result;

  // Only whole steps count: 250 ms in steps of 100 gives 2 steps, so the deadline is 200 ms away.
  const long steps = step.count() > 0 ? waitMs / step.count() : 0;
  if (steps <= 0) return failure(kNoAnswer, 0);
  const bool collect = buffer && size > 0;
  const auto deadline = std::chrono::steady_clock::now() + steps * step;
  // Larger than any UDP payload, so recvfrom never cuts a datagram short.
  std::vector<char> datagram(65536);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Once the answer has begun, one step of silence ends it.
    if (result.received > 0) wait = std::min(wait, step);
    pollfd fd{sock.get(), POLLIN, 0};
    // A remainder below one millisecond rounds down to 0, which would make poll return at once and
    // the loop spin until the deadline; hence at least 1.
    const int ready = poll(&fd, 1, static_cast<int>(std::max<long>(1, wait.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (result.received > 0) return result;
      continue;
    }
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t n = recvfrom(sock.get(), datagram.data(), datagram.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (n < 0) continue;
    if (sender.sin_addr.s_addr != device.sin_addr.s_addr || sender.sin_port != device.sin_port) continue;
    // An empty datagram from the device also ends the exchange as a success, keeping what was
    // collected before it.
    if (!collect || result.received >= size || n == 0) return result;
    // With size 1024 and 1000 bytes received, a datagram of 100 adds 24 and its rest is dropped.
    const std::size_t take = std::min(static_cast<std::size_t>(n), size - result.received);
    std::memcpy(buffer + result.received, datagram.data(), take);
    result.received += take;
  }
  // The deadline can pass while datagrams still arrive; what was collected by then counts as the
  // answer.
  if (result.received > 0) return result;
  return failure(kNoAnswer, 0);
}
