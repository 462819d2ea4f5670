#include "tools/link/target_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace tessera {
namespace {

// A UDP peer on loopback that the link under test talks to.
class Peer {
 public:
  Peer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Peer() { ::close(fd_); }
  int port() const { return port_; }
  // Receives one datagram and remembers who sent it.
  std::string receive() {
    char buf[2048];
    socklen_t len = sizeof from_;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from_), &len);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  }
  void answer(const std::string& text) {
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  sockaddr_in from_{};
};

class TargetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_set_target(link, "127.0.0.1", peer.port()));
    link_open_socket(link);
    ASSERT_EQ(link_connect(link), 1);
  }
  void TearDown() override { link_close_socket(link); }

  Peer peer;
  TargetLink link;
};

TEST(TargetLinkTarget, AcceptsOnlyDottedIpv4) {
  struct Case {
    const char* host;
    bool accepted;
  };
  const Case cases[] = {
      {"127.0.0.1", true}, {"10.10.10.10", true},  {"255.255.255.255", true},
      {"localhost", false}, {"10.1", false},      {"0x7f.0.0.1", false},
      {"", false},          {"1.2.3.4.5", false}, {"300.1.1.1", false},
  };
  for (const Case& c : cases) {
    TargetLink link;
    EXPECT_EQ(link_set_target(link, c.host, 4000), c.accepted) << c.host;
  }
}

TEST(TargetLinkTarget, KeepsTheLow16BitsOfThePort) {
  TargetLink link;
  ASSERT_TRUE(link_set_target(link, "127.0.0.1", 65536 + 4000));
  EXPECT_EQ(ntohs(link.target.sin_port), 4000);
}

TEST_F(TargetLinkTest, SendKeepsItsOwnCopyOfTheRequest) {
  char request[] = "<VERSION>";
  link_send(link, request, 9);
  std::memset(request, 'x', sizeof request);
  EXPECT_EQ(peer.receive(), "<VERSION>");
  std::lock_guard lock(link.mutex);
  EXPECT_EQ(std::string(link.last_sent.begin(), link.last_sent.end()), "<VERSION>");
}

TEST_F(TargetLinkTest, ReceiveEndsAFullBufferWithNulAndCutsLongerDatagrams) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  const Case cases[] = {
      {"<ACK>", "<ACK>"},
      {std::string(7, 'a'), std::string(7, 'a')},
      {std::string(8, 'b'), std::string(7, 'b')},
      {std::string(300, 'c'), std::string(7, 'c')},
  };
  for (const Case& c : cases) {
    link_send(link, "<VERSION>", 9);
    peer.receive();
    peer.answer(c.answer);
    char buf[8 + 4];
    std::memset(buf, '#', sizeof buf);
    const int n = link_receive(link, buf, 8);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buf), c.expected);
    EXPECT_EQ(buf[9], '#') << "wrote past the buffer";
    EXPECT_EQ(link.waiting, 0);
    EXPECT_TRUE(link.last_sent.empty());
  }
}

TEST_F(TargetLinkTest, ReceiveWithinReportsSilence) {
  char buf[16];
  EXPECT_EQ(link_receive_within(link, buf, sizeof buf, 50), -1);
  link_send(link, "<VERSION>", 9);
  peer.receive();
  peer.answer("<VERSION> x");
  EXPECT_EQ(link_receive_within(link, buf, sizeof buf, 1000), 11);
  EXPECT_STREQ(buf, "<VERSION> x");
}

}  // namespace
}  // namespace tessera
