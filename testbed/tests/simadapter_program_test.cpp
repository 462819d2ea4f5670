// The simadapter program as a child process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "udp_client.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testbed_test::UdpClient;

class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(TESSERA_PACKAGE_DIR) + "/simadapter");
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = ::fdopen(out[0], "r");
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) finish(SIGKILL);
    std::fclose(out_);
    ::close(err_);
  }

  std::string stdout_line() {
    char line[64] = {};
    return std::fgets(line, sizeof line, out_) ? std::string(line) : std::string();
  }

  // Sends sig (0: none), waits for the end; returns the exit code and collects standard error.
  int finish(int sig) {
    if (sig) ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    char buf[4096];
    for (ssize_t n; (n = ::read(err_, buf, sizeof buf)) > 0;) errors.append(buf, static_cast<std::size_t>(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string errors;

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int err_ = -1;
};

TEST(SimadapterProgram, ServesAndLogsUntilTerminated) {
  Program program({"--address", "127.0.0.4", "--port", "0", "--print-port", "--fault", "version-answers=2"});
  const int port = std::stoi(program.stdout_line());
  UdpClient client(static_cast<std::uint16_t>(port), "127.0.0.4");
  EXPECT_EQ(client.ask("<VERSION>").size(), 2u);
  EXPECT_EQ(program.finish(SIGTERM), 0);
  EXPECT_NE(program.errors.find("<VERSION> -> <VERSION> Tessera"), std::string::npos) << program.errors;
}

TEST(SimadapterProgram, QuietLogsNothing) {
  Program program({"--address", "127.0.0.4", "--port", "0", "--print-port", "--quiet", "--mac", "00-0A-0B-0C-0D-0E"});
  UdpClient client(static_cast<std::uint16_t>(std::stoi(program.stdout_line())), "127.0.0.4");
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  std::string syspar;
  for (const auto& datagram : client.ask("show syspar")) syspar += datagram;
  EXPECT_NE(syspar.find("Mac address      : 00-0A-0B-0C-0D-0E"), std::string::npos) << syspar;
  EXPECT_EQ(program.finish(SIGINT), 0);
  EXPECT_EQ(program.errors, "");
}

TEST(SimadapterProgram, RejectsBadArguments) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--fault", "bogus"},
                                        std::vector<std::string>{"--port", "70000"},
                                        std::vector<std::string>{"--address", "192.0.2.1", "--port", "0"},
                                        std::vector<std::string>{"--port"}}) {
    Program program(args);
    EXPECT_EQ(program.finish(0), 2) << args[0];
    EXPECT_NE(program.errors.find("simadapter: "), std::string::npos);
  }
}

}  // namespace
