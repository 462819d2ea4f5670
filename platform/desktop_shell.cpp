/*
 * Decides whether an address may go to a browser, and starts programs as children that run on
 * their own. The two functions do not call each other: a caller checks the address before it hands
 * it on.
 */
#include "platform/desktop_shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

bool IsWebUrl(const std::string& url) {
  std::string scheme;
  for (const char c : url.substr(0, url.find("://"))) scheme.push_back(static_cast<char>(std::tolower(c)));
  const std::size_t separator = url.find("://");
  if (separator == std::string::npos || (scheme != "http" && scheme != "https")) return false;
  const std::string rest = url.substr(separator + 3);
  if (rest.empty() || rest.front() == '/') return false;
  for (const char c : url) {
    // As signed chars, UTF-8 bytes would be negative and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

Result SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || program.front() != '/')
    return Result::Failure("not an absolute path: '" + program + "'");
  // The pointers lead into program and args, which outlive the call; the null ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: closing the starting program's terminal does not end it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) return Result::Failure("cannot start " + program + ": " + std::strerror(rc));
  // Nobody waits for the program; this reaps it when it ends, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Result::Success();
}

}  // namespace platform
