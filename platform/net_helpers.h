#pragma once
// Network helpers shared by Lookout and Firmhand: name resolution, the PC's own IPv4
// addresses and subnets, and the host route to the adapters' default address.
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace platform {

struct LocalAddress {
  std::string interfaceName;
  std::uint32_t address = 0;  // network byte order
};

// The PC's IPv4 addresses on interfaces that are up, in the system's order; loopback skipped.
std::vector<LocalAddress> local_ipv4_addresses();

// The IPv4 address of a host name (a text beginning with a letter) or a dotted address,
// in network byte order.
bool resolve_host(const char* name, std::uint32_t* out);

// Appends one "a.b.c.*" entry per local address; true when the list is not empty afterwards.
bool get_local_subnets(std::vector<std::string>* list);

// The absolute path of a system program ("ip") in the system's program folders, or empty.
std::string find_system_program(const char* name);

// The command that routes target (a dotted address) as a host route over the interface of
// the PC's own address: "ip route add <target>/32 dev <interface>". Like route add, it fails
// where a route to target is already in place and leaves that route as the administrator set
// it. Fails when the PC has no address of its own or the ip program is missing.
struct [[nodiscard]] RouteCommand {
  Result result;
  std::vector<std::string> argv;
};
RouteCommand default_route_command(const std::string& target);

// The commands that drop address from the neighbour (ARP) table of every interface that has
// an address of the PC: "ip neigh del <address> dev <interface>".
std::vector<std::vector<std::string>> neighbour_delete_commands(const std::string& address);

// Lookout's route to the default address: runs the route command with its output discarded.
// True when the command could be started; whether the system accepted the route is not judged.
bool add_route(const std::string& target);

}  // namespace platform
