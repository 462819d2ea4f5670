// Route, neighbour and ping tests that change the network tables. Each runs in a network
// namespace that this process makes for itself, and is skipped where it cannot.
#include "platform/net_helpers.h"
#include "wizard/firmhand_app.h"
#include "wizard/icmp_echo.h"
#include "wizard/net_ops.h"
#include "wizard/tool_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <net/if.h>
#include <sched.h>

namespace {

std::string run(const std::vector<std::string>& argv) {
  std::string out;
  RunConsoleTool([&](std::string_view t) { out.append(t); }, argv, false, nullptr, nullptr, nullptr);
  return out;
}

class PrivateNetwork : public testing::Test {
 protected:
  void SetUp() override {
    ip = platform::find_system_program("ip");
    if (ip.empty()) GTEST_SKIP() << "no ip program";
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace here";
    // A namespace of our own holds nothing but its loopback interface.
    struct if_nameindex* names = if_nameindex();
    std::vector<std::string> interfaces;
    for (auto* n = names; n && n->if_name; ++n) interfaces.push_back(n->if_name);
    if_freenameindex(names);
    if (interfaces != std::vector<std::string>{"lo"}) GTEST_SKIP() << "not in a private network namespace";
    run({ip, "link", "set", "lo", "up"});
  }
  // A veth pair with the PC's address 192.0.2.1/24 on wz0.
  void add_interface() {
    run({ip, "link", "add", "wz0", "type", "veth", "peer", "name", "wz1"});
    run({ip, "addr", "add", "192.0.2.1/24", "dev", "wz0"});
    run({ip, "link", "set", "wz0", "up"});
    run({ip, "link", "set", "wz1", "up"});
    if (platform::local_ipv4_addresses().empty()) GTEST_SKIP() << "cannot add a veth interface here";
  }
  std::string ip;
};

TEST_F(PrivateNetwork, NoOwnAddressMeansNoRoute) {
  EXPECT_TRUE(platform::local_ipv4_addresses().empty());
  EXPECT_FALSE(add_device_route("10.10.10.10"));
  EXPECT_FALSE(platform::add_route("10.10.10.10"));
  std::vector<std::string> subnets;
  EXPECT_FALSE(platform::get_local_subnets(&subnets));
}

TEST_F(PrivateNetwork, DefaultAddressRouteGoesOverTheOwnInterface) {
  add_interface();
  const auto command = platform::default_route_command("10.10.10.10");
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (std::vector<std::string>{ip, "route", "replace", "10.10.10.10/32", "dev", "wz0"}));
  EXPECT_TRUE(add_device_route("10.10.10.10"));
  EXPECT_NE(run({ip, "route", "show", "10.10.10.10"}).find("dev wz0"), std::string::npos);
  EXPECT_TRUE(add_device_route("10.10.10.10"));  // replacing an existing route succeeds too
  run({ip, "route", "del", "10.10.10.10/32"});
  EXPECT_TRUE(platform::add_route("10.10.10.10"));
  EXPECT_NE(run({ip, "route", "show", "10.10.10.10"}).find("dev wz0"), std::string::npos);

  std::vector<std::string> subnets{"kept"};
  EXPECT_TRUE(platform::get_local_subnets(&subnets));
  EXPECT_EQ(subnets, (std::vector<std::string>{"kept", "192.0.2.*"}));
}

TEST_F(PrivateNetwork, NeighbourEntryIsDropped) {
  add_interface();
  run({ip, "neigh", "add", "192.0.2.77", "lladdr", "02:00:00:00:00:77", "dev", "wz0"});
  ASSERT_NE(run({ip, "neigh", "show", "192.0.2.77"}).find("02:00:00:00:00:77"), std::string::npos);
  EXPECT_TRUE(arp_delete(0xC000024D));
  EXPECT_EQ(run({ip, "neigh", "show", "192.0.2.77"}), "");
  EXPECT_TRUE(arp_delete(0xC000024D));  // nothing left to drop: still true
}

TEST_F(PrivateNetwork, PingOverBothSocketKinds) {
  using icmp_detail::SocketKind;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
  PingReply reply;
  constexpr int kWaitMs = 10000;  // the ping ends with the reply
  for (SocketKind kind : {SocketKind::PingSocket, SocketKind::Raw}) {
    if (!icmp_detail::PingWith(kind, "127.0.0.1", &reply, 128, kWaitMs, 32, 0, false) && errno == ENOENT)
      continue;
    EXPECT_TRUE(icmp_detail::PingWith(kind, "127.0.0.1", &reply, 128, kWaitMs, 32, 0, false));
    EXPECT_EQ(reply.address, htonl(0x7f000001));
  }
  // Nothing answers in the namespace's own subnet.
  add_interface();
  EXPECT_FALSE(Ping("192.0.2.200", &reply, 128, 300, 32, 0, false));
}

}  // namespace
