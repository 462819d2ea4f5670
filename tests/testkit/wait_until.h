#pragma once
// Waiting on a condition that another thread or process makes true, with a deadline generous
// enough for a heavily loaded machine: a test never guesses how long something takes.
#include <chrono>
#include <thread>

namespace tessera::testkit {

// How long a test waits for what should come at once: only a failing test waits that long.
inline constexpr std::chrono::milliseconds kGenerousWait{30000};
// The same in the int milliseconds of the thread classes' and the adapter operations' time-outs.
inline constexpr int kGenerousWaitMs = static_cast<int>(kGenerousWait.count());

// Polls condition every millisecond until it holds (true) or timeout has passed (false).
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = kGenerousWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tessera::testkit
