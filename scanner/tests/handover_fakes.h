#pragma once
// What the hand-over's tests put in place of the firmware dialog, and firmware package folders
// with a stand-in Firmhand; the desktop and the message boxes are the test kit's.
#include <string>
#include <vector>

#include "scanner/firmware_handover.h"
#include "tests/testkit/temp_dir.h"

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

// A firmware package folder: the stand-in Firmhand (unless left out), firmhand.ini with
// the adapter type 7 ("AX320") and its version.txt.
std::string MakePackage(const tessera::testkit::TempDir& dir, const std::string& folder,
                        const std::string& localVersion, bool withFirmhand = true);
