/*
 * Starts a program with its standard output and error led into two pipes, and collects both while
 * it runs. The constructor spawns the child and starts a reader thread, which appends under mutex_
 * and signals changed_, where wait_for_output sleeps. Once wait_exit has reaped the child it joins
 * the reader, so output() and errors() are complete from then on. status_ is not guarded by
 * mutex_, so wait_exit, send_signal and the destructor belong on one thread.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace tesstrace::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the child. The copies that dup2 puts on 1 and 2 do
  // not inherit the flag, so these two survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end open, the read end never reports end of file and the reader
  // thread would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program);
  }
  reader_ = std::thread([this, out = out_pipe[0], err = err_pipe[0]] { read_pipes(out, err); });
}

ChildProcess::~ChildProcess() {
  // Even with a zero time-out waitpid is tried once, so a child that has already ended is reaped
  // here and not signalled.
  if (!wait_exit(Millis{0})) {
    kill(pid_, SIGKILL);
    wait_exit(Millis{10000});
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::read_pipes(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        // poll skips entries with a negative descriptor, so the closed pipe stays quiet while the
        // other one drains.
        p.fd = -1;
        --open_count;
        continue;
      }
      std::lock_guard lock(mutex_);
      (p.fd == out_fd ? out_ : err_).append(buf, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }
}

bool ChildProcess::wait_for_output(std::string_view text, Millis timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first sleep, so text that came earlier counts at once. It
  // searches all output so far, so text split over two reads is found too.
  return changed_.wait_for(lock, timeout, [&] { return out_.find(text) != std::string::npos; });
}

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ChildProcess::errors() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::optional<int> ChildProcess::wait_exit(Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child ended by SIGINT, signal 2, gives 130.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Millis{10});
  }
  // The pipes close with the process; what it wrote last is then collected.
  if (reader_.joinable()) reader_.join();
  return status_;
}

void ChildProcess::send_signal(int sig) {
  // Once the child is reaped its process number may be given to another process, so nothing is
  // sent after that.
  if (!status_) kill(pid_, sig);
}

}  // namespace tesstrace::testing
