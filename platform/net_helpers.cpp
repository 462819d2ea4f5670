/*
 * Finds the PC's IPv4 addresses, resolves names, and builds or runs commands for the ip program.
 * The address list is the base for the rest: subnets, the route and the neighbour commands are all
 * derived from it, read afresh on each call. Commands are argument lists, not shell lines;
 * add_route starts its own, while neighbour_delete_commands leaves running them to the caller.
 */
#include "platform/net_helpers.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::vector<LocalAddress> local_ipv4_addresses() {
  std::vector<LocalAddress> result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    result.push_back({a->ifa_name, in->sin_addr.s_addr});
  }
  freeifaddrs(list);
  return result;
}

// The first character decides: a letter leads to a lookup that may block, anything else must be a
// numeric address. A host name beginning with a digit therefore fails. Of several addresses found,
// the first is taken.
bool resolve_host(const char* name, std::uint32_t* out) {
  if (!name || !out) return false;
  *out = 0;
  if (std::isalpha(static_cast<unsigned char>(name[0]))) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
  }
  const in_addr_t address = inet_addr(name);
  if (address == INADDR_NONE) return false;
  *out = address;
  return true;
}

bool get_local_subnets(std::vector<std::string>* list) {
  if (!list) return false;
  for (const auto& local : local_ipv4_addresses()) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = local.address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    std::string entry = text;
    const auto dot = entry.rfind('.');
    if (dot != std::string::npos && dot > 0) entry = entry.substr(0, dot + 1) + "*";
    list->push_back(entry);
  }
  return !list->empty();
}

std::string find_system_program(const char* name) {
  // The first folder holding an executable of that name wins.
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

RouteCommand default_route_command(const std::string& target) {
  const auto locals = local_ipv4_addresses();
  if (locals.empty()) return {Result::Failure("no IPv4 address of this PC to route " + target + " over"), {}};
  const std::string ip = find_system_program("ip");
  if (ip.empty()) return {Result::Failure("the ip program is missing"), {}};
  // With several interfaces, the one listed first by the system carries the route. The /32 limits
  // it to the single target address.
  return {Result::Success(), {ip, "route", "add", target + "/32", "dev", locals.front().interfaceName}};
}

std::vector<std::vector<std::string>> neighbour_delete_commands(const std::string& address) {
  std::vector<std::vector<std::string>> commands;
  const std::string ip = find_system_program("ip");
  if (ip.empty()) return commands;
  std::vector<std::string> seen;
  for (const auto& local : local_ipv4_addresses()) {
    // An interface with several addresses appears several times in the list but needs only one
    // command.
    bool known = false;
    for (const auto& name : seen) known = known || name == local.interfaceName;
    if (known) continue;
    seen.push_back(local.interfaceName);
    commands.push_back({ip, "neigh", "del", address, "dev", local.interfaceName});
  }
  return commands;
}

bool add_route(const std::string& target) {
  const RouteCommand command = default_route_command(target);
  if (!command.result.ok) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into command.argv, so command must live until the program has been started.
  for (const auto& a : command.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::printf("route.exe failed with <%d>\n", rc);
    return false;
  }
  // The route command ends within milliseconds; waiting for it leaves no zombie behind.
  int status = 0;
  // Only an interrupted wait is repeated. The exit status is collected but not used.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace platform
