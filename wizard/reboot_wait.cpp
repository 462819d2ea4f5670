#include "wizard/reboot_wait.h"

#include <algorithm>

#include "wizard/udp_requests.h"

void RebootWait::Begin(const std::string& address, std::uint16_t port, int tickLimit) {
  address_ = address;
  port_ = port;
  tickLimit_ = std::min(tickLimit, timing_.maxTicks);
  ticks_ = 0;
  answered_.store(false);
  timerId_.store(kTimerId);
}

bool RebootWait::Tick() {
  if (timerId_.load() == 0) return false;
  if (probe_adapter(address_, port_, timing_.answerMs, false)) {
    // The flag goes first: the flash thread reads it once it sees the id turn 0.
    answered_.store(true);
  } else if (++ticks_ < tickLimit_) {
    return true;
  }
  timerId_.store(0);
  return false;
}
