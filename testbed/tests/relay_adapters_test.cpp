// The adapters behind a relay box in the test's own network: output n on, adapter n answers
// at 10.10.10.10; output off, silence.
#include "testbed/relay_adapters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "relay_frames.h"
#include "stream_clients.h"
#include "testbed/relay_box.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"
#include "udp_client.h"
#include "wizard/icmp_echo.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::kGenerousWait;
using tessera::testkit::wait_until;
using testbed::RelayAdapters;
using testbed::RelayBox;
using testbed::RelayBoxKind;
using testbed_test::Bytes;
using testbed_test::SerialClient;
using testbed_test::TcpClient;
using testbed_test::UdpClient;
using testbed_test::frame30;

constexpr const char* kAddress = "10.10.10.10";

// A TCP exchange with the address: the text received until it holds until (or the peer
// closes); nothing when the connection is refused.
std::optional<std::string> tcp_exchange(int port, const std::vector<std::string>& requests,
                                        const std::string& until) {
  const auto client = TcpClient::connect(kAddress, port);
  if (!client) return std::nullopt;
  for (const std::string& request : requests) client->write(request);
  return client->read_until(until);
}

std::string syspar(UdpClient& client) {
  std::string all;
  for (const std::string& datagram : client.ask("show syspar")) all += datagram;
  return all;
}

// Modbus write of the module of device with the output codes of value.
Bytes frame56(int device, unsigned value) {
  return testbed_test::modbus(static_cast<std::uint8_t>(device / 4 + 1), 6, 0x23, value & 0xFF);
}

class PoweredAdapters : public ::testing::Test {
 protected:
  PoweredAdapters() { network_.add_address(kAddress); }

  testbed::RelayAdaptersOptions options(int outputs) {
    testbed::RelayAdaptersOptions options;
    for (int i = 0; i < outputs; ++i) options.adapters.push_back(testbed::numbered_adapter(i));
    return options;
  }

  static RelayBox make_box(RelayBoxKind kind) {
    testbed::RelayBoxOptions options;
    options.kind = kind;
    return RelayBox(options);
  }

  tessera::testkit::PrivateNetwork network_;  // first, before any thread starts
};

TEST_F(PoweredAdapters, OutputThreeOnAnswersAsAdapterThreeOnEveryService) {
  tessera::testkit::TempDir ftp_root;
  auto adapter_options = options(30);
  adapter_options.ftp_root = ftp_root.path();
  RelayAdapters adapters(adapter_options);
  ftp_root.write("3/version.txt", "4.26\n");
  RelayBox box = make_box(RelayBoxKind::outputs30);
  box.set_power_callback([&](int output, bool on) { adapters.power(output, on); });
  SerialClient relay(box.slave_path(), {B2400, 1});
  UdpClient udp(4000, kAddress);

  relay.write(frame30(1, 3));
  ASSERT_TRUE(wait_until([&] { return adapters.powered() == 3; }));
  EXPECT_NE(syspar(udp).find("Mac address      : 00-11-22-00-00-03\r\n"), std::string::npos);
  const auto page = tcp_exchange(80, {"GET /net.shtml HTTP/1.0\r\n\r\n"}, "</html>");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("00-11-22-00-00-03"), std::string::npos) << *page;
  EXPECT_NE(page->find("AX310 v 4.26.3 (DE)"), std::string::npos) << *page;
  const auto ftp =
      tcp_exchange(21,
                   {"USER " + adapters.ftp_user() + "\r\n", "PASS " + adapters.ftp_password() + "\r\n",
                    "TYPE I\r\n", "SIZE version.txt\r\n"},
                   "213 5\r\n");
  ASSERT_TRUE(ftp);
  EXPECT_NE(ftp->find("230 "), std::string::npos) << *ftp;
  EXPECT_NE(ftp->find("213 5\r\n"), std::string::npos) << *ftp;

  relay.write(frame30(3, 0));
  ASSERT_TRUE(wait_until([&] { return !adapters.powered(); }));
  EXPECT_TRUE(udp.ask_unanswered("<VERSION>").empty());
  EXPECT_FALSE(tcp_exchange(80, {}, ""));
  EXPECT_FALSE(tcp_exchange(21, {}, ""));
}

// On the 56-output box several modules may have an output on; the one switched on last answers.
TEST_F(PoweredAdapters, TheAdapterSwitchedOnLastAnswers) {
  RelayAdapters adapters(options(56));
  RelayBox box = make_box(RelayBoxKind::outputs56);
  box.set_power_callback([&](int output, bool on) { adapters.power(output, on); });
  SerialClient relay(box.slave_path(), {B9600, 1});
  UdpClient udp(4000, kAddress);

  struct Step {
    Bytes frame;
    std::optional<int> answering;
  };
  for (const Step& step : std::vector<Step>{{frame56(9, 0x0E), 9},    // module 3, output 1 on
                                            {frame56(13, 0x0E), 13},  // module 4, output 1 on
                                            {frame56(13, 0x0A), 9},   // module 4 off
                                            {frame56(9, 0xAE), 9},    // module 3 switches output 1 again
                                            {frame56(9, 0x00), std::nullopt}}) {
    const std::size_t before = box.frames().size();
    relay.write(step.frame);
    ASSERT_TRUE(box.wait_for_frames(before + 1, kGenerousWait));
    ASSERT_EQ(relay.read(8), step.frame);
    ASSERT_TRUE(wait_until([&] { return adapters.powered() == step.answering; }));
    if (step.answering) {
      char mac[24];
      std::snprintf(mac, sizeof mac, "00-11-22-00-00-%02X", *step.answering);
      EXPECT_NE(syspar(udp).find(mac), std::string::npos) << mac;
    } else {
      EXPECT_TRUE(udp.ask_unanswered("show syspar").empty());
    }
  }
}

TEST_F(PoweredAdapters, APowerCycleKeepsTheFaultPlanButItsSilence) {
  RelayAdapters adapters(options(2));
  testbed::FaultPlan plan;
  plan.version_reply = "<VERSION> patched";
  adapters.udp().set_fault_plan(plan);
  adapters.power(1, true);
  UdpClient udp(4000, kAddress);
  EXPECT_EQ(udp.ask("<VERSION>"), std::vector<std::string>{"<VERSION> patched"});
  adapters.power(1, false);
  EXPECT_TRUE(udp.ask_unanswered("<VERSION>").empty());
  adapters.power(0, true);
  EXPECT_EQ(udp.ask("<VERSION>"), std::vector<std::string>{"<VERSION> patched"});
}

// With the private network given, an adapter that is off is gone from the network: ICMP echo,
// which the multi-flash job asks before it works on a device, finds nobody.
TEST_F(PoweredAdapters, GivenTheNetworkAnAdapterThatIsOffAnswersNoEcho) {
  const auto answers_echo = [] {
    PingReply reply;
    return Ping(kAddress, &reply, 64, 1000, 32, 0, false);
  };
  auto adapter_options = options(2);
  adapter_options.network = &network_;
  RelayAdapters adapters(adapter_options);
  EXPECT_FALSE(answers_echo());
  adapters.power(1, true);
  EXPECT_TRUE(answers_echo());
  UdpClient udp(4000, kAddress);
  EXPECT_NE(syspar(udp).find("00-11-22-00-00-01"), std::string::npos);
  adapters.power(1, false);
  EXPECT_FALSE(answers_echo());
  adapters.power(0, true);
  EXPECT_TRUE(answers_echo());
  EXPECT_NE(syspar(udp).find("00-11-22-00-00-00"), std::string::npos)
      << "the same client reaches the next adapter";
}

}  // namespace
