/*
 * Runs a TaplinkFeeder on loopback and reads it back with a blocking TCP client. Passing port 0
 * lets the system pick a free port, which the client learns from feeder.port(). StreamReader
 * appends what arrives to the caller's string and counts its reads, so a test can check both the
 * bytes and how they were split.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testbed/sim_adapter.h"
#include "tests/testkit/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::kGenerousWait;
using tessera::testkit::wait_until;
using testbed::TaplinkFeeder;
using Millis = std::chrono::milliseconds;

// A TCP reader that keeps every read separate, as the trace program sees them.
class StreamReader {
 public:
  explicit StreamReader(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~StreamReader() { ::close(fd_); }

  bool connected() const { return connected_; }

  // Reads until the peer closes (true) or nothing comes for quiet (false).
  bool read_until_closed(std::string& all, Millis quiet = kGenerousWait) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The quiet time starts anew before each read, so a slow but steady sender never times out.
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return false;
      char buf[1024];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      // End of stream and a receive error such as a reset both count as closed.
      if (n <= 0) return true;
      all.append(buf, static_cast<std::size_t>(n));
      ++reads;
    }
  }

  int reads = 0;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(TaplinkFeeder, FrameWrapsTextInOpenerAndCloser) {
  // The length 6 is given because the literal holds a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(TaplinkFeeder::frame("hi"), std::string("\xC1\x02\x00hi\xC0", 6));
}

TEST(TaplinkFeeder, SendsEveryChunkThenCloses) {
  const std::string frame = TaplinkFeeder::frame("boot ok\r\n");
  // The cuts fall inside the frame: its first byte arrives with the noise, the next four alone,
  // then the rest. The last chunk starts with a zero byte, hence its explicit size.
  const std::vector<std::string> chunks = {"noise" + frame.substr(0, 1), frame.substr(1, 4), frame.substr(5),
                                           std::string("\0after", 6)};
  TaplinkFeeder feeder("127.0.0.1", 0, chunks, 30ms);
  StreamReader reader(feeder.port());
  ASSERT_TRUE(reader.connected());
  std::string all;
  EXPECT_TRUE(reader.read_until_closed(all));
  EXPECT_EQ(all, chunks[0] + chunks[1] + chunks[2] + chunks[3]);
  EXPECT_GE(reader.reads, 2);  // the gap keeps chunks apart (a loaded machine may still merge some)
  EXPECT_TRUE(feeder.wait_done(kGenerousWait));
}

TEST(TaplinkFeeder, ListensOnlyOnItsAddress) {
  TaplinkFeeder feeder("127.0.0.2", 0, {TaplinkFeeder::frame("x")});
  // The port is the same and only the address differs, so a feeder bound to all addresses would
  // accept this connection.
  StreamReader elsewhere(feeder.port());  // 127.0.0.1
  EXPECT_FALSE(elsewhere.connected());
}

TEST(TaplinkFeeder, OpenConnectionEndsWithStop) {
  // The last argument, false, keeps the connection open after the final chunk.
  TaplinkFeeder feeder("127.0.0.1", 0, {TaplinkFeeder::frame("x")}, 10ms, false);
  StreamReader reader(feeder.port());
  std::string all;
  bool closed = false;
  EXPECT_TRUE(wait_until([&] {
    // With 1 ms of quiet each try returns quickly, and all keeps its bytes between tries.
    closed = reader.read_until_closed(all, 1ms);
    return closed || all == TaplinkFeeder::frame("x");
  }));
  EXPECT_EQ(all, TaplinkFeeder::frame("x"));
  // A short wait: silence is the expected outcome.
  EXPECT_FALSE(closed || reader.read_until_closed(all, 200ms)) << "the connection stays open";
  feeder.stop();
  EXPECT_TRUE(reader.read_until_closed(all));
}

TEST(TaplinkFeeder, StopsWithoutAConnection) {
  TaplinkFeeder feeder("127.0.0.1", 0, {"never sent"});
  // The feeder then goes out of scope without ever having had a client.
  EXPECT_FALSE(feeder.wait_done(20ms));  // nobody connects: a short wait
}

}  // namespace
