#pragma once
// A minimal connected UDP client for driving the simulated adapter in tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testkit/wait_until.h"

namespace testbed_test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

class UdpClient {
 public:
  explicit UdpClient(std::uint16_t port, const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      throw std::runtime_error("cannot make the test client's socket");
    }
  }
  ~UdpClient() { ::close(fd_); }
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  void send(std::string_view datagram) { ::send(fd_, datagram.data(), datagram.size(), 0); }

  // One datagram, or nothing when none arrives within timeout. A receive error is nothing too;
  // last_error() tells it.
  std::optional<std::string> receive(Millis timeout = tessera::testkit::kGenerousWait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    std::string buf(65536, '\0');
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    error_ = n < 0 ? errno : 0;
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

  // Every datagram until quiet passes without one; the first may take up to first_wait, so
  // that a loaded machine does not turn a late answer into silence.
  std::vector<std::string> receive_all(Millis quiet = 250ms,
                                       Millis first_wait = tessera::testkit::kGenerousWait) {
    std::vector<std::string> all;
    for (auto d = receive(first_wait); d; d = receive(quiet)) all.push_back(std::move(*d));
    return all;
  }

  // The answer to request: only a failing test waits long for its first datagram.
  std::vector<std::string> ask(std::string_view request, Millis quiet = 250ms) {
    send(request);
    return receive_all(quiet);
  }

  // For a request that must stay unanswered: waits only a second, so that the test stays
  // quick; a loaded machine can then only miss a wrong answer, never invent one.
  std::vector<std::string> ask_unanswered(std::string_view request) {
    send(request);
    return receive_all(250ms, 1000ms);
  }

  int last_error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace testbed_test
