#pragma once
// The wait for a device's restart, hosted by the flash page on its window timer: each tick
// asks the device for its version and the wait ends on its first answer (only datagrams from
// the device's own address and port count) or after the tick limit. The flash thread starts
// it through the page and polls the timer id, which turns 0 after the answered flag is set.
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "support/thread.h"

class RebootWait {
 public:
  static constexpr int kTimerId = 153;

  struct Timing {
    int periodMs = 2000;  // between ticks
    int answerMs = 1000;  // how long a tick waits for the answer
    // No wait takes more ticks than this, whatever limit it was begun with.
    int maxTicks = std::numeric_limits<int>::max();
  };

  RebootWait() = default;
  explicit RebootWait(Timing timing) : timing_(timing) {}
  // Between waits only.
  void SetTiming(Timing timing) { timing_ = timing; }

  // A new wait of at most tickLimit ticks (and the timing's maxTicks): the ticks and the
  // answered flag start from zero; the timer id becomes kTimerId.
  void Begin(const std::string& address, std::uint16_t port, int tickLimit);
  // One tick of the page's timer (blocks for up to the answer time); false once the wait has
  // ended, so the page can kill its timer.
  bool Tick();
  // Ends the wait at once; a wait that has not ended yet ends unanswered.
  void End() { timerId_.store(0); }

  int TimerId() const { return timerId_.load(); }
  bool Answered() const { return answered_.load(); }
  int PeriodMs() const { return timing_.periodMs; }

 private:
  Timing timing_;
  std::string address_;
  std::uint16_t port_ = 0;
  int tickLimit_ = 90;
  int ticks_ = 0;
  std::atomic<bool> answered_{false};
  std::atomic<int> timerId_{0};
};

// One tick of a reboot wait, on a thread of its own: the page's timer starts it and the window
// stays responsive while the tick waits for the device's answer.
class CRebootProbeThread : public vwin::CVThreadEx {
 public:
  explicit CRebootProbeThread(RebootWait& wait) : vwin::CVThreadEx("RebootProbe"), wait_(wait) {}
  ~CRebootProbeThread() override { Stop(); }

 protected:
  int Run() override {
    (void)wait_.Tick();  // the page's timer sees the ended wait by its timer id
    return 0;
  }

 private:
  RebootWait& wait_;
};
