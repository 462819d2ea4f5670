#include "tests/testkit/private_network.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/net_helpers.h"
#include "tests/testkit/child_process.h"

namespace tessera::testkit {
namespace {

Result RunIp(const std::vector<std::string>& args, bool existingIsFine = false) {
  const std::string ip = platform::find_system_program("ip");
  if (ip.empty()) return Result::Failure("the ip program is missing");
  const ChildRun run = run_child(ip, args);
  if (run.exit_code == 0) return Result::Success();
  if (existingIsFine && (run.err.find("File exists") != std::string::npos ||
                         run.err.find("already assigned") != std::string::npos))
    return Result::Success();
  std::string command = "ip";
  for (const std::string& a : args) command += " " + a;
  return Result::Failure(command + ": " + run.err);
}

}  // namespace

Result PrivateNetwork::Enter() {
  static std::once_flag once;
  static Result result;
  std::call_once(once, [] {
    // The machine's proxy settings lead out of the namespace, where nothing can be reached.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    if (::unshare(CLONE_NEWNET) != 0) {
      result = Result::Failure(std::string("no private network namespace: ") + std::strerror(errno));
      return;
    }
    result = RunIp({"link", "set", "lo", "up"});
  });
  return result;
}

Result PrivateNetwork::AddAddress(const std::string& address) {
  if (Result entered = Enter(); !entered.ok) return entered;
  return RunIp({"addr", "add", address + "/32", "dev", "lo"}, true);
}

Result PrivateNetwork::AddSilentRange(const std::string& range) {
  if (Result entered = Enter(); !entered.ok) return entered;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "silent0", "type", "veth", "peer", "name", "silent1"},
        std::vector<std::string>{"link", "set", "silent0", "arp", "off", "up"},
        std::vector<std::string>{"link", "set", "silent1", "up"},
        std::vector<std::string>{"route", "add", range, "dev", "silent0"}}) {
    if (Result step = RunIp(args, true); !step.ok) return step;
  }
  return Result::Success();
}

}  // namespace tessera::testkit
