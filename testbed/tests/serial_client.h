#pragma once
// A serial-port client of the tests: opens a terminal device (a pseudo-terminal's slave side
// or a link to it), sets its line as a program sets a COM port, and writes and reads bytes.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/testkit/wait_until.h"

namespace testbed_test {

using Bytes = std::vector<std::uint8_t>;

struct SerialLine {
  speed_t speed = B2400;
  int stop_bits = 1;
};

class SerialClient {
 public:
  SerialClient(const std::string& path, SerialLine line) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, line.speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) throw std::runtime_error("cannot set the line of " + path);
  }
  ~SerialClient() { ::close(fd_); }
  SerialClient(const SerialClient&) = delete;
  SerialClient& operator=(const SerialClient&) = delete;

  void write(const Bytes& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write");
  }

  // Up to count bytes: what arrived when count came or timeout passed.
  Bytes read(std::size_t count, std::chrono::milliseconds timeout = tessera::testkit::kGenerousWait) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buf[64];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

 private:
  int fd_ = -1;
};

}  // namespace testbed_test
