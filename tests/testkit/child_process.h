#pragma once
// One of our programs run as a child process, its standard output and error collected while
// it runs.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/result.h"
#include "tests/testkit/temp_dir.h"

namespace tessera::testkit {

using Millis = std::chrono::milliseconds;

struct ChildOptions {
  std::vector<std::string> env;          // "NAME=value" entries added to the inherited environment
  std::string cwd;                       // the working directory; empty: the test's own
  std::string stdin_path = "/dev/null";  // opened as standard input, e.g. a pseudo terminal
  // As root, the child drops to user nobody so that permission bits apply. It then runs a copy
  // of the program in a folder of its own that every user may read, since the build folder may
  // lie in a private one (a home folder); the program must not need files beside it.
  bool as_nobody = false;
};

// Whether user nobody may enter folder (always when we are not root, so that as_nobody changes
// nothing); a failure says why a test that runs a child as nobody on files there cannot work.
Result nobody_can_enter(const std::string& folder);

class ChildProcess {
 public:
  // program is an absolute path and becomes argv[0] (under as_nobody: its copy's path); throws
  // std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until standard output holds text; false on time-out.
  bool wait_for_output(std::string_view text, Millis timeout);
  std::string output() const;
  std::string errors() const;

  // The exit code, or 128 + the signal that ended it; nothing when it still runs after timeout.
  // Once it has ended, everything the child wrote has been collected.
  std::optional<int> wait_exit(Millis timeout);
  bool ended_by_signal() const { return signalled_; }
  void send_signal(int sig);
  // From the start to the end seen by wait_exit.
  double seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }

 private:
  void read_pipes(int out_fd, int err_fd);

  std::optional<TempDir> staged_;  // the program's copy for user nobody
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool signalled_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  std::thread reader_;
};

struct ChildRun {
  int exit_code = -1;  // -1: ended by a signal, or killed after the time limit
  std::string out;     // standard output
  std::string err;     // standard error
  double seconds = 0;  // wall time of the run
};

// Runs program to its end, for at most limit.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& options = {}, Millis limit = Millis{60000});

}  // namespace tessera::testkit
