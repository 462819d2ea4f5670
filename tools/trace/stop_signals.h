#pragma once
// Ctrl+C (SIGINT) and SIGTERM stop Tesstrace. Everything received up to then stays in the
// log file: a stop that arrives while a message is being written waits until it is written.
namespace tesstrace {

// Installs the handlers; a stop ends the process with 128 + the signal number.
void install_stop_handlers();

// Held while one message goes to the log file.
class LogWriteGuard {
 public:
  LogWriteGuard();
  ~LogWriteGuard();
  LogWriteGuard(const LogWriteGuard&) = delete;
  LogWriteGuard& operator=(const LogWriteGuard&) = delete;
};

}  // namespace tesstrace
