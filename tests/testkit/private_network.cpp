#include "tests/testkit/private_network.h"

#include <sched.h>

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

void RunIp(const std::vector<std::string>& args, bool existingIsFine = false) {
  const std::string ip = platform::find_system_program("ip");
  if (ip.empty()) throw std::runtime_error("the ip program is missing");
  const ChildRun run = run_child(ip, args);
  if (run.exit_code == 0) return;
  if (existingIsFine && (run.err.find("File exists") != std::string::npos ||
                         run.err.find("already assigned") != std::string::npos))
    return;
  std::string command = "ip";
  for (const std::string& a : args) command += " " + a;
  throw std::runtime_error(command + ": " + run.err);
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  static std::once_flag once;
  static std::string failure;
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

void PrivateNetwork::add_address(const std::string& address) const {
  RunIp({"addr", "add", address + "/32", "dev", "lo"}, true);
}

void PrivateNetwork::add_silent_range(const std::string& range) const {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "silent0", "type", "veth", "peer", "name", "silent1"},
        std::vector<std::string>{"link", "set", "silent0", "arp", "off", "up"},
        std::vector<std::string>{"link", "set", "silent1", "up"},
        std::vector<std::string>{"route", "add", range, "dev", "silent0"}})
    RunIp(args, true);
}

}  // namespace tessera::testkit
