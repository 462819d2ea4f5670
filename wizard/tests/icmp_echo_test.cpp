/*
 * Feeds hand-built packets to the reply check, then runs the ping itself against loopback and
 * against a name that cannot resolve. The table cases all go through one packet builder and one
 * check call, so a row differs from the matching one only in the fields it sets. The live tests
 * need a socket the system may refuse, and they read errno straight after the call.
 */
#include "wizard/icmp_echo.h"

#include <gtest/gtest.h>

#include "tests/testkit/wait_until.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using icmp_detail::EchoMatch;
using tessera::testkit::kGenerousWaitMs;

std::vector<std::uint8_t> echo_reply(std::uint8_t type, std::uint16_t id, std::uint16_t seq, std::string data,
                                     bool withIpHeader) {
  std::vector<std::uint8_t> packet;
  if (withIpHeader) {
    packet.assign(20, 0);
    // Version 4 and a header length of 5 words, which is the 20 bytes assigned above; the ICMP
    // part starts right behind them.
    packet[0] = 0x45;
  }
  // Identifier and sequence go out high byte first, as ICMP has them: 0x1234 becomes 0x12, 0x34.
  // The checksum bytes stay zero, and the matching rows still expect Match.
  const std::uint8_t header[8] = {type,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(id >> 8),
                                  static_cast<std::uint8_t>(id),
                                  static_cast<std::uint8_t>(seq >> 8),
                                  static_cast<std::uint8_t>(seq)};
  packet.insert(packet.end(), header, header + 8);
  packet.insert(packet.end(), data.begin(), data.end());
  return packet;
}

struct ReplyCase {
  const char* label;
  std::uint8_t type;
  std::uint16_t id;
  std::uint16_t seq;
  std::string data;
  bool withIpHeader;
  EchoMatch expected;
};

class EchoReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(EchoReply, IsJudged) {
  const auto& c = GetParam();
  const auto packet = echo_reply(c.type, c.id, c.seq, c.data, c.withIpHeader);
  // Every row is judged against identifier 0x1234, sequence 7 and 4 data bytes, so "EEE" is too
  // short and "EEXE" has a wrong byte.
  EXPECT_EQ(icmp_detail::check_echo_reply(packet.data(), packet.size(), c.withIpHeader, 0x1234, 7, 4),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Icmp, EchoReply,
    testing::Values(ReplyCase{"match", 0, 0x1234, 7, "EEEE", false, EchoMatch::Match},
                    ReplyCase{"match_raw", 0, 0x1234, 7, "EEEE", true, EchoMatch::Match},
                    ReplyCase{"other_data", 0, 0x1234, 7, "EEXE", false, EchoMatch::BadData},
                    ReplyCase{"short_data", 0, 0x1234, 7, "EEE", true, EchoMatch::BadData},
                    ReplyCase{"other_id", 0, 0x1235, 7, "EEEE", false, EchoMatch::Other},
                    ReplyCase{"other_sequence", 0, 0x1234, 8, "EEEE", false, EchoMatch::Other},
                    ReplyCase{"request_not_reply", 8, 0x1234, 7, "EEEE", true, EchoMatch::Other}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Icmp, TruncatedPacketsAreOther) {
  // Four bytes are less than the 8-byte ICMP header, and less still than an IP header. The
  // expected data length is 0, so the result cannot come from missing data.
  const std::uint8_t tiny[4] = {0, 0, 0x12, 0x34};
  EXPECT_EQ(icmp_detail::check_echo_reply(tiny, sizeof tiny, false, 0x1234, 7, 0), EchoMatch::Other);
  EXPECT_EQ(icmp_detail::check_echo_reply(tiny, sizeof tiny, true, 0x1234, 7, 0), EchoMatch::Other);
}

TEST(Icmp, PingLoopback) {
  // The ping ends with the reply; only a failing test waits the whole time.
  PingReply reply;
  // ENOENT alone leads to the skip; after another failure the ping is repeated below and has to
  // succeed.
  if (!Ping("127.0.0.1", &reply, 128, kGenerousWaitMs, 32, 0, false) && errno == ENOENT)
    GTEST_SKIP() << "neither a ping socket nor a raw socket is allowed here";
  ASSERT_TRUE(Ping("127.0.0.1", &reply, 128, kGenerousWaitMs, 32, 0, false));
  EXPECT_EQ(reply.address, htonl(0x7f000001));
  EXPECT_EQ(reply.status, 0u);
  EXPECT_LT(reply.roundTripTime, static_cast<unsigned>(kGenerousWaitMs));
  EXPECT_TRUE(Ping("127.0.0.1", &reply, 64, kGenerousWaitMs, 0, 0, true));
}

TEST(Icmp, UnknownTargetFails) {
  PingReply reply;
  // The top-level domain "invalid" is reserved and never resolves.
  EXPECT_FALSE(Ping("no-such-host.invalid", &reply, 128, 200, 32, 0, false));
}

TEST(Icmp, AFailedEchoSaysWhatFailedAndWhy) {
  PingReply reply;
  const Result echo = icmp_detail::PingWith(icmp_detail::SocketKind::PingSocket, "no-such-host.invalid",
                                            &reply, 128, 200, 32, 0, false);
  // Checked before anything else, because later library calls may overwrite errno.
  EXPECT_EQ(errno, EDESTADDRREQ);  // as Ping's callers read it
  EXPECT_FALSE(echo.ok);
  EXPECT_EQ(echo.failed, "resolve no-such-host.invalid: " + std::string(std::strerror(EDESTADDRREQ)));
}

}  // namespace
