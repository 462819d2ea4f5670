#pragma once
// Byte-stream clients of the tests: a serial port (a pseudo-terminal's slave side or a link to
// it, its line set as a program sets a COM port) and a TCP connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/testkit/wait_until.h"

namespace testbed_test {

using Bytes = std::vector<std::uint8_t>;

class StreamClient {
 public:
  ~StreamClient() { ::close(fd_); }
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  void write(const Bytes& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write");
  }

  // Up to count bytes: what arrived when count came, the peer closed or timeout passed.
  Bytes read(std::size_t count, std::chrono::milliseconds timeout = tessera::testkit::kGenerousWait) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

 protected:
  explicit StreamClient(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct SerialLine {
  speed_t speed = B2400;
  int stop_bits = 1;
};

class SerialClient : public StreamClient {
 public:
  SerialClient(const std::string& path, SerialLine line)
      : StreamClient(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, line.speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) throw std::runtime_error("cannot set the line of " + path);
  }
};

class TcpClient : public StreamClient {
 public:
  // A connection to address:port; nothing when it is refused.
  static std::unique_ptr<TcpClient> connect(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<TcpClient>(new TcpClient(fd));
  }

  void write(const std::string& text) { StreamClient::write(Bytes(text.begin(), text.end())); }
  using StreamClient::write;

  // The text received until it holds until, or the peer closed, or the generous wait passed.
  std::string read_until(const std::string& until) {
    std::string got;
    while (got.find(until) == std::string::npos) {
      const Bytes more = read(1);
      if (more.empty()) break;
      got.append(more.begin(), more.end());
    }
    return got;
  }

 private:
  explicit TcpClient(int fd) : StreamClient(fd) {}
};

}  // namespace testbed_test
