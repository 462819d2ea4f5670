/*
 * Plays the page's part for a flash job without a window. Run starts the job's thread and a gauge
 * thread, then sleeps on a condition variable until FlashDone stores an outcome, Close is called
 * or the time runs out. The job's messages come in through the overridden callbacks, so events,
 * gauge steps, outcome, closed flag and wait count share one mutex. The hooks are called with that
 * mutex released.
 */
#include "testbed/headless_flash_page.h"

#include <cstdio>
#include <thread>

HeadlessFlashPage::HeadlessFlashPage(std::string address, std::uint16_t port, RebootWait::Timing timing)
    : address_(std::move(address)), port_(port), wait_(timing) {}

HeadlessFlashPage::~HeadlessFlashPage() { timer_.Stop(); }

std::optional<FlashOutcome> HeadlessFlashPage::Run(CFlashThread& flash, FlashData data,
                                                   std::chrono::milliseconds limit) {
  data.pPage = this;
  flash.SetData(data);
  {
    // Cleared before the threads start, so an outcome or a Close from before this call can't end
    // the new wait.
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.reset();
    closed_ = false;
  }
  CGaugeThread gauge;
  gauge.pPage = this;
  flash.Start(10000, false);
  gauge.Start(10000, false);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    doneChanged_.wait_for(lock, limit, [this] { return outcome_.has_value() || closed_; });
  }
  flash.Stop(10000);  // as a window page does when it goes
  std::optional<FlashOutcome> outcome;
  {
    // Read only after the stop, so a done message sent while the flash thread winds down still
    // counts.
    std::lock_guard<std::mutex> lock(mutex_);
    outcome = outcome_;
  }
  gauge.Stop(10000);
  // Stopped after the flash thread, which is the one that starts reboot waits.
  timer_.Stop();
  return outcome;
}

std::vector<std::string> HeadlessFlashPage::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<int> HeadlessFlashPage::GaugePositions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gauge_;
}

void HeadlessFlashPage::Note(std::string event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  // Called outside the lock because the mutex isn't recursive: a hook may call Events() or Close()
  // without deadlock.
  if (onEvent) onEvent(event);
}

void HeadlessFlashPage::FlashStatus(int stringId, ColorRef colour) {
  Note("status " + std::to_string(stringId) + " " + std::to_string(colour));
}

void HeadlessFlashPage::FlashStatusCause(int stringId, const std::string& cause, ColorRef colour) {
  Note("status " + std::to_string(stringId) + " " + std::to_string(colour) + " " + cause);
}

void HeadlessFlashPage::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  doneChanged_.notify_all();
}

void HeadlessFlashPage::FlashDone(const FlashOutcome& outcome) {
  Note("done " + std::to_string(outcome.ok) + " " + std::to_string(outcome.userAbort) + " " +
       std::to_string(outcome.clockNotSet) + " " + std::to_string(outcome.stopped));
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_ = outcome;
  doneChanged_.notify_all();
}

void HeadlessFlashPage::FlashGauge(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  gauge_.push_back(position);
}

int HeadlessFlashPage::FlashColdboot(int kind) {
  Note("coldboot " + std::to_string(kind));
  std::lock_guard<std::mutex> lock(mutex_);
  if (coldbootAnswers.empty()) return DIALOG_OK;
  const int answer = coldbootAnswers.front();
  coldbootAnswers.pop_front();
  return answer;
}

void HeadlessFlashPage::FlashColor(ColorRef colour) {
  char text[32];
  // Pads to six hex digits: 255 becomes "color 0000FF".
  std::snprintf(text, sizeof text, "color %06X", static_cast<unsigned>(colour));
  Note(text);
}

bool HeadlessFlashPage::RepairPrompt() {
  Note("repair");
  std::lock_guard<std::mutex> lock(mutex_);
  if (repairAnswers.empty()) return true;
  const bool answer = repairAnswers.front();
  repairAnswers.pop_front();
  return answer;
}

bool HeadlessFlashPage::StartRebootWait(int tickLimit) {
  Note("reboot-wait " + std::to_string(tickLimit));
  int number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    number = ++waits_;
  }
  if (onWaitBegins) onWaitBegins(number);
  // The old timer thread ticks the same wait_, so it is stopped before Begin sets up the next
  // wait.
  timer_.Stop();
  wait_.Begin(address_, port_, tickLimit);
  return timer_.Start(10000, false);
}

int HeadlessFlashPage::RebootTimer::Run() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(page_.wait_.PeriodMs());
  int number;
  {
    std::lock_guard<std::mutex> lock(page_.mutex_);
    number = page_.waits_;
  }
  // Due times advance by whole periods from the start, so a slow tick doesn't shift later ones:
  // with a period of 100 ms, ticks fall due at 100, 200 and 300.
  for (auto due = Clock::now() + period; IsRunning(); due += period) {
    while (IsRunning() && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!IsRunning()) break;
    // onWaitEnds is called only when Tick ends the wait; a timer stopped from outside leaves
    // without it.
    if (!page_.wait_.Tick()) {
      if (page_.onWaitEnds) page_.onWaitEnds(number, page_.wait_.Answered());
      break;
    }
  }
  return 0;
}
