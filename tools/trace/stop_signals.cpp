#include "tools/trace/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tesstrace {

namespace {

std::atomic<int> writes_in_progress{0};
std::atomic<int> stop_signal{0};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

// Only async-signal-safe work here. The log file is flushed after every message, so ending
// the process at once keeps it whole, unless a message is being written this moment: then
// the writer ends the process as soon as it is done.
void on_stop_signal(int sig) {
  stop_signal.store(sig);
  if (writes_in_progress.load() == 0) _exit(128 + sig);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read that waits on a quiet probe must be interrupted, so that the stop
  // takes effect at once also where the handler only runs when the call returns.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

LogWriteGuard::LogWriteGuard() { writes_in_progress.fetch_add(1); }

LogWriteGuard::~LogWriteGuard() {
  writes_in_progress.fetch_sub(1);
  if (int sig = stop_signal.load(); sig != 0) _exit(128 + sig);
}

}  // namespace tesstrace
