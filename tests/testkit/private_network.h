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

#include "support/result.h"

namespace tessera::testkit {

class PrivateNetwork {
 public:
  // Once per process; later calls give the first call's result. Also drops the proxy
  // settings of the environment, which would lead out of the namespace.
  static Result Enter();
  // Adds a host address (e.g. "10.10.10.10") to the loopback interface.
  static Result AddAddress(const std::string& address);
  // Routes a range (e.g. "10.77.0.0/16") to the silent interface: connections to it get
  // no answer at all, so connect time-outs run for real.
  static Result AddSilentRange(const std::string& range);
};

}  // namespace tessera::testkit
