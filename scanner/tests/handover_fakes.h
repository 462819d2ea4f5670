#pragma once
// Firmware package folders with a stand-in Firmhand for the hand-over's tests; the firmware
// dialog, the desktop and the message boxes are the test kit's.
#include <string>

#include "tests/testkit/firmware_dialog_fakes.h"
#include "tests/testkit/temp_dir.h"

// A firmware package folder: the stand-in Firmhand (unless left out), firmhand.ini with
// the adapter type 7 ("AX320") and its version.txt.
std::string MakePackage(const tessera::testkit::TempDir& dir, const std::string& folder,
                        const std::string& localVersion, bool withFirmhand = true);
