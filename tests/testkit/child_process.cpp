/*
 * Starts a program with fork and execve, its output and error going into two pipes that a reader
 * thread drains until both end. The thread and the callers share out_ and err_ under mutex_, and
 * changed_ wakes whoever waits for output. wait_exit polls for the end of the child, records its
 * status once and joins the thread, so the collected text is then complete. run_child wraps one
 * such run with a time limit.
 */
#include "tests/testkit/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/testkit/wait_until.h"

extern char** environ;

namespace tessera::testkit {

namespace {

constexpr uid_t kNobody = 65534;

// "TZ=UTC" gives "TZ"; an entry without '=' is its own name, since substr then takes everything.
std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// options.env first, then every inherited entry it does not replace.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env(extra);
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || env_name(x) == env_name(*e);
    if (!replaced) env.emplace_back(*e);
  }
  return env;
}

// The result points into texts, which must stay alive and unchanged until execve has used it. The
// closing null pointer marks the end of the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& t : texts) result.push_back(t.data());
  result.push_back(nullptr);
  return result;
}

// In a forked child: as root, becomes user nobody; false when that fails.
bool drop_to_nobody() {
  if (geteuid() != 0) return true;
  // The user id goes last: once it is dropped, the process may no longer change its groups.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

void write_text(int fd, const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    // A write may take only part of the text, so the loop carries on from where it stopped and
    // gives up on an error.
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// In the forked child: only async-signal-safe calls until the program is executed.
[[noreturn]] void become(const char* program, char* const argv[], char* const envp[],
                         const ChildOptions& options, int out_fd, int err_fd) {
  const int in_fd = open(options.stdin_path.c_str(), O_RDONLY);
  // The copies made by dup2 lose the close-on-exec flag, so 0, 1 and 2 survive execve while the
  // original pipe ends close.
  if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
  close(in_fd);
  // Comes after standard input is opened, so a relative stdin_path counts from the parent's
  // folder, and before the drop to nobody, so root's rights still apply to entering cwd.
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  if (options.as_nobody && !drop_to_nobody()) _exit(125);
  execve(program, argv, envp);
  // The test shows standard error; without this line a folder the user may not enter looks
  // like a missing program.
  write_text(2, "testkit: cannot execute ");
  // Descriptor 2 is already the pipe, so this message ends up in errors().
  write_text(2, program);
  write_text(2, options.as_nobody ? " as user nobody\n" : "\n");
  _exit(127);
}

// A copy of program, readable and executable by every user, in a folder of its own.
std::string stage_for_nobody(const std::string& program, std::optional<TempDir>& folder) {
  namespace fs = std::filesystem;
  constexpr fs::perms kEveryoneReadsAndRuns = fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec;
  // The folder belongs to the caller's optional, so the copy can outlast this function.
  folder.emplace();
  const fs::path copy = fs::path(folder->path()) / fs::path(program).filename();
  fs::copy_file(program, copy);
  fs::permissions(folder->path(), kEveryoneReadsAndRuns);
  fs::permissions(copy, kEveryoneReadsAndRuns);
  return copy.string();
}

}  // namespace

Result nobody_can_enter(const std::string& folder) {
  if (geteuid() != 0) return Result::Success();
  // The drop cannot be undone, so a short-lived child does it and reports through its exit code, 0
  // meaning that nobody may enter.
  const pid_t pid = fork();
  if (pid == 0) _exit(drop_to_nobody() && access(folder.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return Result::Failure("cannot start a process to test " + folder);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Result::Success();
  return Result::Failure("user nobody cannot enter " + folder +
                         ", so a program run as nobody cannot reach its files there; set TMPDIR to a folder "
                         "every user may enter");
}

ChildProcess::ChildProcess(const std::string& given_program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  const std::string program =
      options.as_nobody && geteuid() == 0 ? stage_for_nobody(given_program, staged_) : given_program;
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Argument and environment lists are built before the fork, because allocating memory in the
  // child is not async-signal-safe.
  std::vector<char*> argv = pointers(argv_text);
  std::vector<std::string> env_text = child_environment(options.env);
  std::vector<char*> envp = pointers(env_text);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile; an inherited write end
  // would hold off the end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("pipe");
  }
  started_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) become(program.c_str(), argv.data(), envp.data(), options, out_pipe[1], err_pipe[1]);
  // The parent must give up its write ends, or the reader would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid_ < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program);
  }
  reader_ = std::thread([this, out = out_pipe[0], err = err_pipe[0]] { read_pipes(out, err); });
}

ChildProcess::~ChildProcess() {
  // A zero timeout still checks once, so a child that has already ended is collected and not
  // killed.
  if (!wait_exit(Millis{0})) {
    kill(pid_, SIGKILL);
    wait_exit(kGenerousWait);
  }
  // Destroying a thread that is still joinable would terminate the test program.
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::read_pipes(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (pollfd& p : fds) {
      // A closed pipe has fd -1, which poll skips. Other events than POLLIN, such as a hang-up,
      // also lead to the read, which then reports the end.
      if (p.fd < 0 || p.revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_count;
        continue;
      }
      std::lock_guard lock(mutex_);
      (&p == &fds[0] ? out_ : err_).append(buf, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }
}

bool ChildProcess::wait_for_output(std::string_view text, Millis timeout) {
  std::unique_lock lock(mutex_);
  // Searches everything received so far, so text that came before the call counts, as does text
  // split over several reads.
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
  // Once status_ is set, later calls skip waitpid, which can collect a child only once.
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = std::chrono::steady_clock::now();
      signalled_ = !WIFEXITED(status);
      // Exit code 3 gives 3; an end by SIGKILL, signal 9, gives 137.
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
  // After the child has been collected its process id may belong to another process, so nothing is
  // sent.
  if (!status_) kill(pid_, sig);
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& options, Millis limit) {
  ChildProcess child(program, args, options);
  std::optional<int> code = child.wait_exit(limit);
  if (!code) {
    child.send_signal(SIGKILL);
    code = child.wait_exit(kGenerousWait);
  }
  ChildRun run;
  // A child killed at the limit yields 137 from wait_exit but -1 here, while a program that itself
  // exits with 137 keeps that code.
  run.exit_code = code && !child.ended_by_signal() ? *code : -1;
  run.out = child.output();
  run.err = child.errors();
  run.seconds = child.seconds();
  return run;
}

}  // namespace tessera::testkit
