/*
 * Sends UDP requests to a simulated adapter on the loopback address and checks how answers,
 * silence, late replies and full buffers are reported. A test first shapes the simulator through a
 * fault plan or a config, and writes firmhand.ini where a setting matters; then it makes the call
 * and compares the result, the out values and often the log. The UdpExchange tests call
 * udp_exchange directly, one of them against a peer with two sockets that replies from the wrong
 * port first.
 */
#include "wizard/udp_requests.h"

#include "testbed/sim_adapter.h"
#include "tests/testkit/wait_until.h"
#include "wizard/firmhand_app.h"
#include "wizard/udp_exchange.h"
#include "app_log_test.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class UdpRequests : public AppLogTest {
 protected:
  std::uint32_t loopback() const { return 0x7f000001; }

  // Built afresh with the fixture, so a fault plan or config set in one test does not reach the
  // next. Tests ask it for its port instead of assuming one.
  testbed::SimAdapter adapter{"127.0.0.1", 0};
};

// Where an answer is expected the probes wait long: they end with the answer, and only a
// failing test waits that long.
using tessera::testkit::kGenerousWaitMs;

TEST_F(UdpRequests, ProbeAnswered) {
  EXPECT_TRUE(probe_adapter("127.0.0.1", adapter.port(), kGenerousWaitMs, true));
  // An exact count: a probe that repeated its request would fail here even though it got its
  // answer.
  EXPECT_EQ(adapter.request_count("<VERSION>"), 1u);
}

TEST_F(UdpRequests, SilentDeviceIsLoggedOnlyWhenAsked) {
  testbed::FaultPlan plan;
  plan.silent = true;
  adapter.set_fault_plan(plan);
  // Short waits: silence is the expected outcome.
  EXPECT_FALSE(probe_adapter("127.0.0.1", adapter.port(), 300, false));
  // Starts at -1 so that the 0 expected below proves the probe wrote it.
  int lastError = -1;
  EXPECT_FALSE(probe_adapter("127.0.0.1", adapter.port(), 300, true, &lastError));
  EXPECT_EQ(lastError, 0);
  // The whole log is compared, so this single line also proves that the first probe, called with
  // false, logged nothing.
  EXPECT_EQ(log(), "Failed to receive an answer <0>\n");
}

TEST_F(UdpRequests, WaitBelowOneStepFailsWithoutReceiving) {
  // The adapter answers at once, so a probe that waited would see the answer; how long the
  // failure took says nothing on a loaded machine.
  EXPECT_FALSE(probe_adapter("127.0.0.1", adapter.port(), 99, true));
  EXPECT_EQ(log(), "Failed to receive an answer <0>\n");
}

TEST_F(UdpRequests, LateAnswerWithinTheWait) {
  testbed::FaultPlan plan;
  // Silence before the first datagram does not end the wait. This delay is longer than the 300 ms
  // gap that cuts an answer short in SilenceOfOneStepEndsTheAnswer.
  plan.reply_delay = 800ms;
  adapter.set_fault_plan(plan);
  EXPECT_TRUE(probe_adapter("127.0.0.1", adapter.port(), kGenerousWaitMs, true));
}

TEST_F(UdpRequests, FinalProbeUsesTheConfiguredWait) {
  // The call below gets the folder but no wait of its own, so the setting has to be on disk before
  // it.
  dir.write("firmhand.ini", "[Settings]\nUDPWait=30\n");
  EXPECT_TRUE(check_adapter_port(dir.path(), "127.0.0.1", adapter.port()));
}

TEST_F(UdpRequests, ResetNeedsNoListener) {
  EXPECT_TRUE(RebootAdapter("127.0.0.1", adapter.port()));
  // Waits until the request has arrived before the simulator is stopped; a successful send over
  // UDP does not show that anyone received it.
  EXPECT_TRUE(adapter.wait_for_request("RESET", 1, tessera::testkit::kGenerousWait));
  adapter.stop();
  EXPECT_TRUE(RebootAdapter("127.0.0.1", adapter.port()));
}

TEST_F(UdpRequests, UnresolvableHostFailsTheSend) {
  // The top-level domain .invalid is reserved and does not resolve, so no real host can make this
  // test pass or fail.
  EXPECT_FALSE(probe_adapter("no-such-host.invalid", adapter.port(), 200, true));
  // Searching backwards from position 0 can match only at the start, so the error after the "<"
  // may differ between systems.
  EXPECT_EQ(log().rfind("Failed to sendto() <", 0), 0u);
}

TEST_F(UdpRequests, MultiDatagramAnswerIsCollectedWhole) {
  // The datagrams leave back to back: a gap in the answer that a loaded machine stretches
  // beyond the step would end it early.
  auto config = adapter.config();
  config.syspar_gap = 0ms;
  adapter.set_config(config);
  // One byte more than the 1024 offered below. The zeroed last byte ends the text even if the
  // answer fills its whole space.
  char answer[1025] = {};
  ASSERT_TRUE(send_udp_request("127.0.0.1", adapter.port(), "show syspar", true, kGenerousWaitMs, answer,
                               1024, true));
  std::string expected;
  for (const auto& d : adapter.config().syspar_datagrams) expected += d;
  EXPECT_EQ(std::string(answer), expected);
}

TEST_F(UdpRequests, SilenceOfOneStepEndsTheAnswer) {
  auto config = adapter.config();
  // The gap falls between datagrams. Although the total wait is 2000 ms, 300 ms of silence after
  // the first one closes the answer, and the rest is left out.
  config.syspar_gap = 300ms;
  adapter.set_config(config);
  char answer[1025] = {};
  ASSERT_TRUE(send_udp_request("127.0.0.1", adapter.port(), "show syspar", true, 2000, answer, 1024, true));
  EXPECT_EQ(std::string(answer), config.syspar_datagrams.front());
}

// Ten bytes are offered and the first datagram fills them, so the call has nothing left to wait
// for. The 1500 ms bound lies below the 2000 ms wait: a call that ran into its time limit would
// fail the test.
TEST_F(UdpRequests, FullBufferEndsTheWait) {
  char answer[11] = {};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_udp_request("127.0.0.1", adapter.port(), "show syspar", true, 2000, answer, 10, true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(std::string(answer), adapter.config().syspar_datagrams.front().substr(0, 10));
}

// One answer of the device and what get_mac_address must make of it. The label becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores; invalid is the
// flag expected for a foreign prefix, and logged is the entire log.
struct MacCase {
  const char* label;
  std::string prefixSetting;  // firmhand.ini's whole [Settings] section
  std::vector<std::string> datagrams;
  bool result;
  std::string mac;
  int invalid;
  std::string logged;
};

const std::string kPrefix = "VendorMacPrefix=00-11-22\r\n";

class MacAddress : public UdpRequests, public testing::WithParamInterface<MacCase> {};

TEST_P(MacAddress, ReadFromSyspar) {
  const auto& c = GetParam();
  auto config = adapter.config();
  config.syspar_datagrams = c.datagrams;
  config.syspar_gap = 0ms;  // as above
  adapter.set_config(config);
  // An empty prefixSetting leaves a [Settings] section without a prefix, which turns the maker
  // check off.
  dir.write("firmhand.ini", "[Settings]\r\n" + c.prefixSetting);
  std::string mac;
  int invalid = -1;
  EXPECT_EQ(get_mac_address(&mac, dir.path(), loopback(), adapter.port(), &invalid), c.result);
  EXPECT_EQ(mac, c.mac);
  EXPECT_EQ(invalid, 0 + c.invalid);
  EXPECT_EQ(log(), c.logged);
}

// The address counts only after the "stored in flash memory" marker, which may come in a later
// datagram. A foreign prefix is no failure: with 00-11-22 set, 0A-0B-0C-0D-0E-0F still returns
// true and the address, but sets invalid to 1 and logs a line. The value is not checked for
// length, so 00-11-22 at the very end of the text is accepted.
INSTANTIATE_TEST_SUITE_P(
    Udp, MacAddress,
    testing::Values(
        MacCase{"vendor",
                kPrefix,
                {"head\r\n", "Parameters stored in flash memory\r\nMac address      : 00-11-22-33-44-55\r\n"},
                true,
                "00-11-22-33-44-55",
                0,
                ""},
        MacCase{"foreign",
                kPrefix,
                {"stored in flash memory\r\nMac address      : 0A-0B-0C-0D-0E-0F\r\n"},
                true,
                "0A-0B-0C-0D-0E-0F",
                1,
                "Invalid MAC address found: 0A-0B-0C-0D-0E-0F\n"},
        MacCase{"other_maker",
                "VendorMacPrefix=0A-0B-0C\r\n",
                {"stored in flash memory\r\nMac address      : 0A-0B-0C-0D-0E-0F\r\n"},
                true,
                "0A-0B-0C-0D-0E-0F",
                0,
                ""},
        MacCase{"no_prefix_setting",
                "",
                {"stored in flash memory\r\nMac address      : 0A-0B-0C-0D-0E-0F\r\n"},
                true,
                "0A-0B-0C-0D-0E-0F",
                0,
                ""},
        MacCase{"label_before_marker",
                kPrefix,
                {"Mac address      : 00-11-22-33-44-55\r\nstored in flash memory\r\n"},
                false,
                "Not available",
                0,
                ""},
        MacCase{"no_marker", kPrefix, {"Mac address      : 00-11-22-33-44-55\r\n"}, false, "Not available", 0, ""},
        MacCase{"short", kPrefix, {"stored in flash memory Mac address      : 00-11-22"}, true, "00-11-22", 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(UdpRequests, MacWithoutOutArguments) {
  std::string mac;
  int invalid = 0;
  EXPECT_FALSE(get_mac_address(nullptr, dir.path(), loopback(), adapter.port(), &invalid));
  EXPECT_FALSE(get_mac_address(&mac, dir.path(), loopback(), adapter.port(), nullptr));
}

TEST_F(UdpRequests, SilentDeviceLeavesMacNotAvailable) {
  testbed::FaultPlan plan;
  plan.silent = true;
  adapter.set_fault_plan(plan);
  // Both out values start with something else to show that a failed read overwrites them instead
  // of leaving old values behind.
  std::string mac = "x";
  int invalid = 5;
  EXPECT_FALSE(get_mac_address(&mac, dir.path(), loopback(), adapter.port(), &invalid));
  EXPECT_EQ(mac, "Not available");
  EXPECT_EQ(invalid, 0);
}

// A peer at 127.0.0.3 that answers from another port than the one asked, then (optionally)
// from its own port.
class TwoFacedPeer {
 public:
  // Both sockets are bound before the thread starts, so port() works as soon as the constructor
  // returns, and a request sent before the thread reaches recvfrom waits in the socket's queue.
  explicit TwoFacedPeer(bool answerProperly) {
    device_ = bound_socket(0);
    impostor_ = bound_socket(0);
    thread_ = std::thread([this, answerProperly] {
      char buffer[256];
      sockaddr_in client{};
      socklen_t length = sizeof client;
      if (recvfrom(device_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length) < 0)
        return;
      // The count is the length of the text without its terminator: 9 for "<VERSION>", 1 for the
      // space and 8 for the word.
      sendto(impostor_, "<VERSION> impostor", 18, 0, reinterpret_cast<sockaddr*>(&client), length);
      std::this_thread::sleep_for(300ms);
      if (answerProperly)
        sendto(device_, "<VERSION> real", 14, 0, reinterpret_cast<sockaddr*>(&client), length);
    });
  }
  // Joins before closing, since the thread still uses both sockets. The thread waits for a request
  // without a time limit, so a test must send one before the peer goes out of scope.
  ~TwoFacedPeer() {
    thread_.join();
    close(device_);
    close(impostor_);
  }
  std::uint16_t port() const {
    // The socket was bound to port 0, which lets the system choose, so the real number has to be
    // asked for.
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(device_, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }

 private:
  static int bound_socket(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7f000003);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  int device_ = -1;
  int impostor_ = -1;
  std::thread thread_;
};

TEST(UdpExchange, OnlyTheDevicesOwnDatagramsCount) {
  {
    // The wrong port answers at once, well within the 800 ms, and the exchange must still end as
    // if nothing had come.
    TwoFacedPeer peer(false);
    EXPECT_EQ(udp_exchange("127.0.0.3", peer.port(), "<VERSION>", true, 800, nullptr, 0).result.failed,
              "Failed to receive an answer <0>");
  }
  {
    TwoFacedPeer peer(true);
    char answer[64] = {};
    // The true answer follows about 300 ms after the false one, so the exchange has to drop the
    // first datagram and go on waiting.
    const UdpAnswer r = udp_exchange("127.0.0.3", peer.port(), "<VERSION>", true, 2000, answer, 63);
    EXPECT_TRUE(r.result.ok) << r.result.failed;
    EXPECT_EQ(std::string(answer), "<VERSION> real");
  }
}

TEST(UdpExchange, RefusedPortIsNoAnswer) {
  // No test binds this address, so the port stays refused even while other tests run.
  EXPECT_EQ(udp_exchange("127.0.0.254", 4000, "<VERSION>", true, 300, nullptr, 0).result.failed,
            "Failed to receive an answer <0>");
}

}  // namespace
