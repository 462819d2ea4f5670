#pragma once
// What Lookout's tests put in place of the firmware dialog of the hand-over: the hand-over's
// own tests and the window tests (and the road driver) through the window's dialogs. Header
// only, beside the desktop fakes.
#include <vector>

#include "scanner/firmware_handover.h"

// Answers the firmware dialog as told and keeps its requests. Dialogs is the interface the
// code under test asks: the hand-over's own, or the window's with its other dialogs.
template <typename Dialogs = FirmwareDialogs>
struct ScriptedFirmwareDialogs : Dialogs {
  FirmwareChoice AskFirmware(const FirmwareDialogRequest& request) override {
    requests.push_back(request);
    return firmwareAnswer;
  }
  FirmwareChoice firmwareAnswer = FirmwareChoice::Cancel;
  std::vector<FirmwareDialogRequest> requests;
};
