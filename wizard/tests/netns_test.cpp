// Route, neighbour and ping tests that change the network tables. Each runs in the test
// kit's private network namespace, and is skipped where it cannot.
#include "platform/net_helpers.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/wait_until.h"
#include "wizard/firmhand_app.h"
#include "wizard/icmp_echo.h"
#include "wizard/net_ops.h"
#include "wizard/tool_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>

namespace {

using tessera::testkit::kGenerousWaitMs;

std::string run(const std::vector<std::string>& argv) {
  std::string out;
  RunConsoleTool([&](std::string_view t) { out.append(t); }, argv, false, nullptr, nullptr, nullptr);
  return out;
}

class NetworkTables : public testing::Test {
 protected:
  void SetUp() override {
    ip = platform::find_system_program("ip");
    if (ip.empty()) GTEST_SKIP() << "no ip program";
  }
  // The pair goes with the routes over it, so the next test finds no address of the PC.
  void TearDown() override {
    if (added) run({ip, "link", "del", "wz0"});
  }
  // A veth pair with the PC's address 192.0.2.1/24 on wz0.
  void add_interface() {
    added = true;
    run({ip, "link", "add", "wz0", "type", "veth", "peer", "name", "wz1"});
    run({ip, "addr", "add", "192.0.2.1/24", "dev", "wz0"});
    run({ip, "link", "set", "wz0", "up"});
    run({ip, "link", "set", "wz1", "up"});
    if (platform::local_ipv4_addresses().empty()) GTEST_SKIP() << "cannot add a veth interface here";
  }
  std::string routes_to_default_address() {
    return run({ip, "route", "show", "table", "all", "10.10.10.10"});
  }
  tessera::testkit::PrivateNetwork network;
  std::string ip;
  bool added = false;
};

TEST_F(NetworkTables, NoOwnAddressMeansNoRoute) {
  EXPECT_TRUE(platform::local_ipv4_addresses().empty());
  EXPECT_FALSE(add_device_route("10.10.10.10"));
  EXPECT_FALSE(platform::add_route("10.10.10.10"));
  std::vector<std::string> subnets;
  EXPECT_FALSE(platform::get_local_subnets(&subnets));
}

TEST_F(NetworkTables, DefaultAddressRouteGoesOverTheOwnInterface) {
  add_interface();
  const platform::RouteCommand command = platform::default_route_command("10.10.10.10");
  ASSERT_TRUE(command.result.ok) << command.result.failed;
  EXPECT_EQ(command.argv, (std::vector<std::string>{ip, "route", "add", "10.10.10.10/32", "dev", "wz0"}));
  EXPECT_TRUE(add_device_route("10.10.10.10"));
  EXPECT_NE(routes_to_default_address().find("dev wz0"), std::string::npos);
  run({ip, "route", "del", "10.10.10.10/32"});
  EXPECT_TRUE(platform::add_route("10.10.10.10"));
  EXPECT_NE(routes_to_default_address().find("dev wz0"), std::string::npos);

  std::vector<std::string> subnets{"kept"};
  EXPECT_TRUE(platform::get_local_subnets(&subnets));
  EXPECT_EQ(subnets, (std::vector<std::string>{"kept", "192.0.2.*"}));
}

// An administrator's route to the default address, here via a gateway, is left as it is.
TEST_F(NetworkTables, ExistingRouteStaysAsItWas) {
  add_interface();
  run({ip, "route", "add", "10.10.10.10/32", "via", "192.0.2.254"});
  const std::string before = routes_to_default_address();
  ASSERT_NE(before.find("via 192.0.2.254 dev wz0"), std::string::npos) << before;
  EXPECT_FALSE(add_device_route("10.10.10.10")) << "the system refuses a second route";
  EXPECT_EQ(routes_to_default_address(), before);
  EXPECT_TRUE(platform::add_route("10.10.10.10")) << "the route command started";
  EXPECT_EQ(routes_to_default_address(), before);
}

TEST_F(NetworkTables, NeighbourEntryIsDropped) {
  add_interface();
  run({ip, "neigh", "add", "192.0.2.77", "lladdr", "02:00:00:00:00:77", "dev", "wz0"});
  ASSERT_NE(run({ip, "neigh", "show", "192.0.2.77"}).find("02:00:00:00:00:77"), std::string::npos);
  EXPECT_TRUE(arp_delete(0xC000024D));
  EXPECT_EQ(run({ip, "neigh", "show", "192.0.2.77"}), "");
  EXPECT_TRUE(arp_delete(0xC000024D));  // nothing left to drop: still true
}

TEST_F(NetworkTables, PingOverBothSocketKinds) {
  using icmp_detail::SocketKind;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
  PingReply reply;
  // The pings end with the reply; only a failing test waits the whole time.
  for (SocketKind kind : {SocketKind::PingSocket, SocketKind::Raw}) {
    if (!icmp_detail::PingWith(kind, "127.0.0.1", &reply, 128, kGenerousWaitMs, 32, 0, false).ok &&
        errno == ENOENT)
      continue;
    const Result echo = icmp_detail::PingWith(kind, "127.0.0.1", &reply, 128, kGenerousWaitMs, 32, 0, false);
    EXPECT_TRUE(echo.ok) << echo.failed;
    EXPECT_EQ(reply.address, htonl(0x7f000001));
  }
  // Nothing answers in the namespace's own subnet: a short wait, as silence is the expected outcome.
  add_interface();
  EXPECT_FALSE(Ping("192.0.2.200", &reply, 128, 300, 32, 0, false));
}

}  // namespace
