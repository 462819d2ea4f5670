#pragma once
// A network namespace of the test process's own: its loopback up, test addresses such as
// 10.10.10.10 on it, and address ranges routed into one end of a veth pair without ARP,
// where packets leave and nothing ever answers (the kernels of the test machines may lack
// the dummy interface type). Nothing of it reaches the machine's own network, and it ends
// with the process.
//
// Make it on the test's main thread before any other thread starts (a fixture's first member,
// or its SetUpTestSuite): threads and child processes made afterwards share it. It needs the
// right to make a namespace (root); without it, the constructor throws, so the test fails
// with the reason.
#include <string>

namespace tessera::testkit {

class PrivateNetwork {
 public:
  // Enters the namespace, once per process: later objects find it entered (or throw the
  // first one's reason). Also drops the proxy settings of the environment, which would lead
  // out of the namespace. Throws std::runtime_error when it cannot.
  PrivateNetwork();

  // Adds a host address (e.g. "10.10.10.10") to the loopback interface; one already there is
  // fine. Throws std::runtime_error when it cannot.
  void add_address(const std::string& address) const;
  // Takes a host address off the loopback interface again; one not there is fine. Throws
  // std::runtime_error when it cannot.
  void remove_address(const std::string& address) const;
  // Routes a range (e.g. "10.77.0.0/16") to the silent interface: connections to it get no
  // answer at all, so connect time-outs run for real. Throws std::runtime_error when it cannot.
  void add_silent_range(const std::string& range) const;
  // Gives the PC an address of its own (e.g. "192.0.2.1/24") on one end of a veth pair, so
  // that routes over the PC's own interface can be added. Throws std::runtime_error when it cannot.
  void add_own_address(const std::string& address_with_prefix) const;
  // Makes hosts_file the process's /etc/hosts: a private mount namespace with the file bound
  // over /etc/hosts, so names the test chooses resolve without any name server. The machine's
  // own /etc/hosts stays untouched. Needs a process that runs no other thread yet. Throws
  // std::runtime_error when it cannot.
  void use_hosts_file(const std::string& hosts_file) const;
};

}  // namespace tessera::testkit
