/*
 * Works out the finish page's result text, countdown captions and colours; the caller owns the
 * seconds counter and passes it to each tick.
 */
#include "wizard/finish_rules.h"

#include "platform/text_table.h"
#include "wizard/firmhand_strings.h"

FinishResult FinishResultOf(bool clockNotSet, bool noAnswerAfterRestart) {
  FinishResult result{firmhand::LoadString(firmhand::IDS_UPDATE_SUCCESSFUL), kFinishResultColour};
  const auto below = [&result](int id) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) at a literal + a temporary string.
    result.text += '\n';
    result.text += firmhand::LoadString(id);
    result.colour = STATUS_COLOR_WARNING;
  };
  // The two notices are independent: with both flags set, both are appended, the clock's first.
  if (clockNotSet) below(firmhand::IDS_CLOCK_NOT_SET);
  if (noAnswerAfterRestart) below(firmhand::kNoAnswerAfterRestartText);
  return result;
}

int CountdownStart(bool answered, int rebootWait) { return answered ? rebootWait : kDefaultRebootWait; }

CountdownTick TickCountdown(int& secondsLeft) {
  --secondsLeft;
  if (secondsLeft > 0)
    return {firmhand::LoadString(firmhand::IDS_CONFIGURE_DEVICE) +
                platform::FormatText(firmhand::LoadString(firmhand::IDS_WAIT_SECONDS), secondsLeft),
            false};
  // The ready caption appears at 0, but stop is set one tick later. Starting from 2, the ticks
  // give 1 with the wait text, 0 ready, and -1 ready with stop.
  return {firmhand::LoadString(firmhand::IDS_READY_TO_CONFIGURE), secondsLeft < 0};
}

ColorRef CountdownCaptionColour(int secondsLeft) { return secondsLeft > 0 ? kCountdownColour : kFinishResultColour; }
