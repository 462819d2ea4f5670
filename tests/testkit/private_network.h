#pragma once
// A network namespace of the test process's own: its loopback up, test addresses such as
// 10.10.10.10 on it, and address ranges routed into one end of a veth pair without ARP,
// where packets leave and nothing ever answers (the kernels of the test machines may lack
// the dummy interface type). Nothing of it reaches the machine's own network, and it ends
// with the process.
//
// Enter it from the test's main thread before any other thread starts (a fixture's SetUp):
// threads and child processes made afterwards share it. It needs the right to make a
// namespace (root); without it, tests skip with the failure text.
#include <string>

namespace tessera::testkit {

struct NetworkResult {
  bool ok = false;
  std::string failure;
};

class PrivateNetwork {
 public:
  // Once per process; later calls give the first call's result. Also drops the proxy
  // settings of the environment, which would lead out of the namespace.
  static NetworkResult Enter();
  // Adds a host address (e.g. "10.10.10.10") to the loopback interface.
  static NetworkResult AddAddress(const std::string& address);
  // Routes a range (e.g. "10.77.0.0/16") to the silent interface: connections to it get
  // no answer at all, so connect time-outs run for real.
  static NetworkResult AddSilentRange(const std::string& range);
  // Gives the PC an address of its own (e.g. "192.0.2.1/24") on one end of a veth pair, so
  // that routes over the PC's own interface can be added.
  static NetworkResult AddOwnAddress(const std::string& addressWithPrefix);
  // Makes hostsFile the process's /etc/hosts: a private mount namespace with the file bound
  // over /etc/hosts, so names the test chooses resolve without any name server. The machine's
  // own /etc/hosts stays untouched. Needs a process that runs no other thread yet.
  static NetworkResult UseHostsFile(const std::string& hostsFile);
};

}  // namespace tessera::testkit
