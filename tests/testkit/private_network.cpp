/*
 * Moves the process into a network namespace of its own once, then shapes that namespace by
 * running the ip program for each change. A PrivateNetwork must be constructed before the other
 * methods mean anything, because they change whatever namespace the caller is in. An address, link
 * or route that is there already counts as done, so the methods can be repeated. The hosts file
 * takes another way, through a mount namespace.
 */
#include "tests/testkit/private_network.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/net_helpers.h"
#include "tests/testkit/child_process.h"

namespace tessera::testkit {
namespace {

// alreadyDoneIsFine: an address or link that is already there (or, for a removal, already
// gone) is no failure.
void RunIp(const std::vector<std::string>& args, bool alreadyDoneIsFine = false) {
  const std::string ip = platform::find_system_program("ip");
  if (ip.empty()) throw std::runtime_error("the ip program is missing");
  const ChildRun run = run_child(ip, args);
  if (run.exit_code == 0) return;
  // Only the error text tells these cases from real failures; without the flag they throw too.
  if (alreadyDoneIsFine && (run.err.find("File exists") != std::string::npos ||
                            run.err.find("already assigned") != std::string::npos ||
                            run.err.find("Address not found") != std::string::npos))
    return;
  std::string command = "ip";
  for (const std::string& a : args) command += " " + a;
  throw std::runtime_error(command + ": " + run.err);
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  static std::once_flag once;
  static std::string failure;
  // The lambda records a failure instead of throwing it: an exception leaving call_once would keep
  // the flag unset, and the next object would try again rather than report the first reason.
  std::call_once(once, [] {
    // The machine's proxy settings lead out of the namespace, where nothing can be reached.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    if (::unshare(CLONE_NEWNET) != 0) {
      failure = std::string("no private network namespace: ") + std::strerror(errno);
      return;
    }
    try {
      RunIp({"link", "set", "lo", "up"});
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
}

// With /32 only this one address becomes local; a wider prefix on lo would make the whole subnet
// local.
void PrivateNetwork::add_address(const std::string& address) const {
  RunIp({"addr", "add", address + "/32", "dev", "lo"}, true);
}

void PrivateNetwork::remove_address(const std::string& address) const {
  RunIp({"addr", "del", address + "/32", "dev", "lo"}, true);
}

void PrivateNetwork::add_silent_range(const std::string& range) const {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // The order matters: the link must exist and be up before a route can use it. With ARP off,
  // packets leave without a neighbour lookup, whose failure would end a connect early with an
  // error instead of a time-out. For a second range the pair is there already and only the route
  // is new.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "silent0", "type", "veth", "peer", "name", "silent1"},
        std::vector<std::string>{"link", "set", "silent0", "arp", "off", "up"},
        std::vector<std::string>{"link", "set", "silent1", "up"},
        std::vector<std::string>{"route", "add", range, "dev", "silent0"}})
    RunIp(args, true);
}

void PrivateNetwork::add_own_address(const std::string& address_with_prefix) const {
  // Both ends are brought up, as own0 has no carrier while its peer is down.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "own0", "type", "veth", "peer", "name", "own1"},
        std::vector<std::string>{"addr", "add", address_with_prefix, "dev", "own0"},
        std::vector<std::string>{"link", "set", "own0", "up"},
        std::vector<std::string>{"link", "set", "own1", "up"}})
    RunIp(args, true);
}

void PrivateNetwork::use_hosts_file(const std::string& hosts_file) const {
  const auto fail = [](const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
  };
  if (::unshare(CLONE_NEWNS) != 0) fail("no private mount namespace");
  // Private first, so that the binding below never reaches the machine's own mounts.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
  // The file is bound, not copied: it must exist by now, and later writes into it show up in
  // /etc/hosts.
  if (::mount(hosts_file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) fail("cannot bind the hosts file");
}

}  // namespace tessera::testkit
