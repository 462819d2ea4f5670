// The simadapter program as a child process.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/child_process.h"
#include "tests/testkit/wait_until.h"
#include "udp_client.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::ChildProcess;
using tessera::testkit::kGenerousWait;
using testbed_test::UdpClient;

// The package directory is a string set at build time; wrapping it in std::string makes the + join
// the two parts.
const std::string kSimadapter = std::string(TESSERA_PACKAGE_DIR) + "/simadapter";

// The port the program prints as its first line.
std::uint16_t printed_port(ChildProcess& program) {
  // Waiting for the line break makes sure the whole number has arrived; std::stoi then stops at
  // that break.
  EXPECT_TRUE(program.wait_for_output("\n", kGenerousWait)) << program.errors();
  return static_cast<std::uint16_t>(std::stoi(program.output()));
}

// The fault given on the command line shows as two answers to one request. SIGTERM counts as a
// normal end with exit code 0, and the log is read from the error stream.
TEST(SimadapterProgram, ServesAndLogsUntilTerminated) {
  ChildProcess program(
      kSimadapter, {"--address", "127.0.0.4", "--port", "0", "--print-port", "--fault", "version-answers=2"});
  UdpClient client(printed_port(program), "127.0.0.4");
  EXPECT_EQ(client.ask("<VERSION>").size(), 2u);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(kGenerousWait), 0);
  EXPECT_NE(program.errors().find("<VERSION> -> <VERSION> Tessera"), std::string::npos) << program.errors();
}

// SIGINT ends the program with 0 as well, and with --quiet the error stream must stay empty for
// the whole run.
TEST(SimadapterProgram, QuietLogsNothing) {
  ChildProcess program(kSimadapter, {"--address", "127.0.0.4", "--port", "0", "--print-port", "--quiet",
                                     "--mac", "00-0A-0B-0C-0D-0E"});
  UdpClient client(printed_port(program), "127.0.0.4");
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  std::string syspar;
  for (const auto& datagram : client.ask("show syspar")) syspar += datagram;
  EXPECT_NE(syspar.find("Mac address      : 00-0A-0B-0C-0D-0E"), std::string::npos) << syspar;
  program.send_signal(SIGINT);
  EXPECT_EQ(program.wait_exit(kGenerousWait), 0);
  EXPECT_EQ(program.errors(), "");
}

// Unknown faults, ports above 65535, addresses outside loopback, negative times and options
// without their value each end with exit code 2 and a message that carries the program's name.
TEST(SimadapterProgram, RejectsBadArguments) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--fault", "bogus"}, std::vector<std::string>{"--port", "70000"},
        std::vector<std::string>{"--address", "192.0.2.1", "--port", "0"}, std::vector<std::string>{"--port"},
        std::vector<std::string>{"--update-silence", "-5"}, std::vector<std::string>{"--updated-version"}}) {
    ChildProcess program(kSimadapter, args);
    EXPECT_EQ(program.wait_exit(kGenerousWait), 2) << args[0];
    EXPECT_NE(program.errors().find("simadapter: "), std::string::npos);
  }
}

}  // namespace
