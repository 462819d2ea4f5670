#pragma once
// A flash page without a window: it hosts a flash job on the calling thread's behalf, keeps
// every message of the job in order, answers the coldboot dialog and the repair prompt from
// scripted answers, and runs the reboot wait on a timer thread of its own.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/thread.h"
#include "wizard/flash_thread.h"
#include "wizard/reboot_wait.h"

class HeadlessFlashPage : public FlashPage {
 public:
  HeadlessFlashPage(std::string address, std::uint16_t port, RebootWait::Timing timing);
  ~HeadlessFlashPage() override;

  // Starts the flash and gauge threads on the job and waits until it is done (at most limit);
  // nothing when the job sent no done message in time.
  std::optional<FlashOutcome> Run(CFlashThread& flash, FlashData data,
                                  std::chrono::milliseconds limit = std::chrono::minutes(2));
  // Closes the page while Run waits (from any thread): Run then stops the flash thread at once,
  // as a window page does when it is destroyed, and returns what the job reported.
  void Close();

  // The job's messages in order, gauge steps left out: "status <id> <colour>" (with " <cause>"
  // when the job named one), "color <hex>",
  // "coldboot <kind>", "repair", "reboot-wait <ticks>", "done <ok> <abort> <clockNotSet> <stopped>".
  std::vector<std::string> Events() const;
  std::vector<int> GaugePositions() const;

  // Answers of the dialogs, used in order; when none is left, OK.
  std::deque<int> coldbootAnswers;
  std::deque<bool> repairAnswers;
  // Called with each event as it is noted, on the thread that sent the message.
  std::function<void(const std::string& event)> onEvent;
  // Called on the flash thread as a reboot wait begins, and on the timer thread as it ends.
  std::function<void(int waitNumber)> onWaitBegins;
  std::function<void(int waitNumber, bool answered)> onWaitEnds;

  void FlashStatus(int stringId, ColorRef colour) override;
  void FlashStatusCause(int stringId, const std::string& cause, ColorRef colour) override;
  void FlashDone(const FlashOutcome& outcome) override;
  void FlashGauge(int position) override;
  int FlashColdboot(int kind) override;
  void FlashColor(ColorRef colour) override;
  bool RepairPrompt() override;
  bool StartRebootWait(int tickLimit) override;
  int RebootTimerId() const override { return wait_.TimerId(); }
  bool DeviceAnswered() const override { return wait_.Answered(); }

 private:
  // The page's window timer: one tick per period until the wait ends.
  class RebootTimer : public vwin::CVThreadEx {
   public:
    explicit RebootTimer(HeadlessFlashPage& page) : vwin::CVThreadEx("RebootTimer"), page_(page) {}
    ~RebootTimer() override { Stop(); }

   protected:
    int Run() override;

   private:
    HeadlessFlashPage& page_;
  };

  void Note(std::string event);

  std::string address_;
  std::uint16_t port_;
  RebootWait wait_;
  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  std::vector<std::string> events_;
  std::vector<int> gauge_;
  std::optional<FlashOutcome> outcome_;
  bool closed_ = false;
  int waits_ = 0;
  RebootTimer timer_{*this};
};
