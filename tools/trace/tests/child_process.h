#pragma once
// A program under test, run as a child process with its standard output and error collected.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tesstrace::testing {

using Millis = std::chrono::milliseconds;

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until standard output holds text; false on time-out.
  bool wait_for_output(std::string_view text, Millis timeout);
  std::string output() const;
  std::string errors() const;

  // The exit code, or 128 + the signal that ended it; nothing when it still runs after timeout.
  std::optional<int> wait_exit(Millis timeout);
  void send_signal(int sig);

 private:
  void read_pipes(int out_fd, int err_fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  std::thread reader_;
};

}  // namespace tesstrace::testing
