#include "wizard/tool_runner.h"

#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t kPieceSize = 255;

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_all() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Looks for the expected text in the output as one stream, keeping only as much of the
// previous pieces as a match across their border can need.
class SuccessMatcher {
 public:
  explicit SuccessMatcher(const char* expected) : expected_(expected ? expected : "") {}
  bool active() const { return !expected_.empty(); }
  bool found() const { return found_; }
  void feed(std::string_view text) {
    if (!active() || found_) return;
    tail_.append(text);
    if (tail_.find(expected_) != std::string::npos) {
      found_ = true;
      return;
    }
    const std::size_t keep = expected_.size() - 1;
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }

 private:
  std::string expected_;
  std::string tail_;
  bool found_ = false;
};

// Takes one output pipe of the program to flash.log and, as text, to its sink; the standard
// output also to the matcher.
class OutputReader {
 public:
  OutputReader(const OutputSink& sink, SuccessMatcher* matcher) : sink_(sink), matcher_(matcher) {}

  // Reads one piece; false at the end of the output or on a read error.
  bool read_piece(int fd) {
    char buffer[kPieceSize];
    ssize_t n;
    do {
      n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    deliver(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Reads what the pipe holds right now and no more: a grandchild that keeps the pipe open
  // must not keep the run alive after the child itself has ended.
  void drain_available(int fd) {
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0) return;
    char buffer[kPieceSize];
    while (available > 0) {
      const ssize_t n =
          ::read(fd, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(available)));
      if (n <= 0) return;
      deliver(buffer, static_cast<std::size_t>(n));
      available -= static_cast<int>(n);
    }
  }

 private:
  void deliver(const char* bytes, std::size_t n) {
    theApp.LogRaw(bytes, n);
    const std::string_view text(bytes, strnlen(bytes, n));
    if (sink_) sink_(text);
    if (matcher_) matcher_->feed(text);
  }

  const OutputSink& sink_;
  SuccessMatcher* matcher_;
};

void discard_available(int fd) {
  char scratch[4096];
  int available = 0;
  if (ioctl(fd, FIONREAD, &available) != 0) return;
  while (available > 0) {
    const ssize_t n =
        ::read(fd, scratch, std::min<std::size_t>(sizeof scratch, static_cast<std::size_t>(available)));
    if (n <= 0) return;
    available -= static_cast<int>(n);
  }
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Waits for the child and its output. The child's end is seen through a pidfd (or, on kernels
// without one, by polling every 50 ms), so neither an early end of the output nor a grandchild
// that holds the pipe can make the run hang or spin.
// Without an error reader the program's standard error is read and dropped.
int wait_for_child(pid_t pid, ChildPipes& pipes, OutputReader& reader, OutputReader* errorReader) {
  int pidfd = open_pidfd(pid);
  int status = 0;
  bool exited = false;
  while (!exited) {
    pollfd fds[3];
    nfds_t count = 0;
    int outIndex = -1, errIndex = -1, pidIndex = -1;
    if (pipes.stdoutRead >= 0) {
      outIndex = static_cast<int>(count);
      fds[count++] = {pipes.stdoutRead, POLLIN, 0};
    }
    if (pipes.stderrRead >= 0) {
      errIndex = static_cast<int>(count);
      fds[count++] = {pipes.stderrRead, POLLIN, 0};
    }
    if (pidfd >= 0) {
      pidIndex = static_cast<int>(count);
      fds[count++] = {pidfd, POLLIN, 0};
    }
    if (count == 0) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      exited = true;
      break;
    }
    const int ready = poll(fds, count, pidfd >= 0 ? -1 : 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && outIndex >= 0 && fds[outIndex].revents) {
      if (!reader.read_piece(pipes.stdoutRead)) close_fd(pipes.stdoutRead);
    }
    if (ready > 0 && errIndex >= 0 && fds[errIndex].revents) {
      if (errorReader) {
        if (!errorReader->read_piece(pipes.stderrRead)) close_fd(pipes.stderrRead);
      } else {
        char scratch[4096];
        const ssize_t n = ::read(pipes.stderrRead, scratch, sizeof scratch);
        if (n == 0 || (n < 0 && errno != EINTR)) close_fd(pipes.stderrRead);
      }
    }
    if (pidfd < 0 || (ready > 0 && pidIndex >= 0 && fds[pidIndex].revents)) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno == ECHILD)) exited = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (!exited) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pipes.stdoutRead >= 0) reader.drain_available(pipes.stdoutRead);
  if (pipes.stderrRead >= 0) {
    if (errorReader)
      errorReader->drain_available(pipes.stderrRead);
    else
      discard_available(pipes.stderrRead);
  }
  return exit_code_of(status);
}

}  // namespace

pid_t CreateChildProcess(const std::vector<std::string>& argv, ChildPipes& pipes, bool separateStderr) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  Pipe in, out, err;
  if (!in.open() || !out.open() || (separateStderr && !err.open())) {
    in.close_all();
    out.close_all();
    err.close_all();
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, separateStderr ? err.write : out.write, STDERR_FILENO);

  // The child starts with default signal handling and no blocked signals, whatever the
  // wizard's threads have set up for themselves.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (rc != 0) {
    in.close_all();
    out.close_all();
    err.close_all();
    return -1;
  }
  pipes.stdinWrite = in.write;
  pipes.stdoutRead = out.read;
  pipes.stderrRead = separateStderr ? err.read : -1;
  return pid;
}

int RunConsoleTool(const OutputSink& sink, const std::vector<std::string>& argv, bool check, int* failFlag,
                   const char* expected, int* exitCode, const OutputSink& errors) {
  SuccessMatcher matcher(check ? expected : nullptr);
  ChildPipes pipes;
  const pid_t pid = CreateChildProcess(argv, pipes, true);
  if (pid < 0) {
    if (sink) sink(firmhand::LoadString(firmhand::IDS_ERROR));
    if (matcher.active() && failFlag) *failFlag = 1;
    return -1;
  }
  // Nothing is ever written to a tool's input; closing it at once lets a tool that reads
  // its input see the end instead of waiting for ever.
  close_fd(pipes.stdinWrite);

  OutputReader reader(sink, &matcher);
  OutputReader errorReader(errors, nullptr);
  const int code = wait_for_child(pid, pipes, reader, errors ? &errorReader : nullptr);
  close_fd(pipes.stdoutRead);
  close_fd(pipes.stderrRead);

  if (matcher.active() && failFlag) *failFlag = matcher.found() ? 0 : 1;
  if (exitCode) *exitCode = code;
  return code;
}
