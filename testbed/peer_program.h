#pragma once
// What the peers' own programs (simadapter, relaybox) share: their error line, numbers read
// from their arguments, and serving until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testbed {

// Prints "<program>: <message>" on standard error; returns the exit code of a program that
// cannot serve.
inline int program_failure(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return 2;
}

// A whole decimal number from 0 to max.
inline bool to_number(const char* text, long max, long& number) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > max) return false;
  number = value;
  return true;
}

// Blocks SIGINT and SIGTERM from construction on, so that the threads a peer starts afterwards
// leave them to Wait; make it before the peer.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  void Wait() const {
    int signal = 0;
    sigwait(&signals_, &signal);
  }

 private:
  sigset_t signals_;
};

}  // namespace testbed
