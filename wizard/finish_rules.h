#pragma once
// What the finish page decides: the reboot countdown on its check box "&Configure the
// device", its colours, and the wait after the browser was asked for the device's page.
#include <string>

#include "wizard/flash_job.h"

inline constexpr int kDefaultRebootWait = 150;  // seconds, when the flash page gives none
inline constexpr int kCountdownPeriodMs = 1000;
inline constexpr int kBrowserStartWaitMs = 2000;

inline constexpr ColorRef kFinishResultColour = 0x008000;  // RGB(0, 128, 0)
inline constexpr ColorRef kCountdownColour = 0x000080;     // RGB(128, 0, 0)

// The result line: the update, and below it the clock warning of a run that could not set
// the device's clock (the flash page's PQ_CLOCK_NOT_SET) and the notice of a device that did
// not answer after its restart (PQ_NO_ANSWER_AFTER_RESTART), then in the warning colour.
struct FinishResult {
  std::string text;
  ColorRef colour;
};
FinishResult FinishResultOf(bool clockNotSet, bool noAnswerAfterRestart);

// The seconds the countdown starts from: the flash page's PQ_REBOOT_WAIT answer, else 150.
int CountdownStart(bool answered, int rebootWait);

// One tick of the countdown, once a second: secondsLeft goes down by one; the check box
// then shows `caption`, and the timer stops when `stop` is set.
struct CountdownTick {
  std::string caption;
  bool stop;
};
CountdownTick TickCountdown(int& secondsLeft);

// The check box's colour: dark red while seconds are left, green from 0 on.
ColorRef CountdownCaptionColour(int secondsLeft);
