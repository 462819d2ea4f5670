#include "tests/testkit/private_network.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/net_helpers.h"
#include "tests/testkit/child_process.h"

namespace tessera::testkit {
namespace {

NetworkResult RunIp(const std::vector<std::string>& args, bool existingIsFine = false) {
  const std::string ip = platform::find_system_program("ip");
  if (ip.empty()) return {false, "the ip program is missing"};
  const ChildRun run = run_child(ip, args);
  if (run.exit_code == 0) return {true, {}};
  if (existingIsFine && (run.err.find("File exists") != std::string::npos ||
                         run.err.find("already assigned") != std::string::npos))
    return {true, {}};
  std::string command = "ip";
  for (const std::string& a : args) command += " " + a;
  return {false, command + ": " + run.err};
}

}  // namespace

NetworkResult PrivateNetwork::Enter() {
  static std::once_flag once;
  static NetworkResult result;
  std::call_once(once, [] {
    // The machine's proxy settings lead out of the namespace, where nothing can be reached.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    if (::unshare(CLONE_NEWNET) != 0) {
      result = {false, std::string("no private network namespace: ") + std::strerror(errno)};
      return;
    }
    result = RunIp({"link", "set", "lo", "up"});
  });
  return result;
}

NetworkResult PrivateNetwork::AddAddress(const std::string& address) {
  if (NetworkResult entered = Enter(); !entered.ok) return entered;
  return RunIp({"addr", "add", address + "/32", "dev", "lo"}, true);
}

NetworkResult PrivateNetwork::AddSilentRange(const std::string& range) {
  if (NetworkResult entered = Enter(); !entered.ok) return entered;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "silent0", "type", "veth", "peer", "name", "silent1"},
        std::vector<std::string>{"link", "set", "silent0", "arp", "off", "up"},
        std::vector<std::string>{"link", "set", "silent1", "up"},
        std::vector<std::string>{"route", "add", range, "dev", "silent0"}}) {
    if (NetworkResult step = RunIp(args, true); !step.ok) return step;
  }
  return {true, {}};
}

NetworkResult PrivateNetwork::AddOwnAddress(const std::string& addressWithPrefix) {
  if (NetworkResult entered = Enter(); !entered.ok) return entered;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "own0", "type", "veth", "peer", "name", "own1"},
        std::vector<std::string>{"addr", "add", addressWithPrefix, "dev", "own0"},
        std::vector<std::string>{"link", "set", "own0", "up"},
        std::vector<std::string>{"link", "set", "own1", "up"}}) {
    if (NetworkResult step = RunIp(args, true); !step.ok) return step;
  }
  return {true, {}};
}

NetworkResult PrivateNetwork::UseHostsFile(const std::string& hostsFile) {
  if (NetworkResult entered = Enter(); !entered.ok) return entered;
  if (::unshare(CLONE_NEWNS) != 0)
    return {false, std::string("no private mount namespace: ") + std::strerror(errno)};
  // Private first, so that the binding below never reaches the machine's own mounts.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return {false, std::string("cannot make the mounts private: ") + std::strerror(errno)};
  if (::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    return {false, std::string("cannot bind the hosts file: ") + std::strerror(errno)};
  return {true, {}};
}

}  // namespace tessera::testkit
