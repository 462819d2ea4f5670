#pragma once
// What the tests put in place of the modal dialogs of Lookout's windows (the desktop and the
// message boxes are the test kit's): they answer as told and keep what was asked.
#include <functional>
#include <string>
#include <vector>

#include "scanner/gui/lookout_dialogs.h"
#include "tests/testkit/desktop_fakes.h"
#include "tests/testkit/temp_dir.h"

struct ScriptedDialogs : LookoutDialogs {
  bool EditSettings(ScanSettings& settings) override {
    ++settingsShown;
    return editSettings ? editSettings(settings) : false;
  }
  std::optional<bool> AskNoRoute() override {
    ++noRouteShown;
    if (onNoRoute) onNoRoute();
    return noRouteAnswer;
  }
  void ShowAbout() override { ++aboutShown; }
  FirmwareChoice AskFirmware(const FirmwareDialogRequest& request) override {
    requests.push_back(request);
    if (onFirmware) onFirmware(request);
    return firmwareAnswer;
  }

  std::function<bool(ScanSettings&)> editSettings;
  std::function<void()> onNoRoute;
  std::function<void(const FirmwareDialogRequest&)> onFirmware;
  std::optional<bool> noRouteAnswer;
  FirmwareChoice firmwareAnswer = FirmwareChoice::Cancel;
  int settingsShown = 0;
  int noRouteShown = 0;
  int aboutShown = 0;
  std::vector<FirmwareDialogRequest> requests;
};

// A firmware package folder: the stand-in Firmhand (unless left out), firmhand.ini with
// the adapter type 7 ("AX320") and its version.txt.
std::string MakePackage(const tessera::testkit::TempDir& dir, const std::string& folder,
                        const std::string& localVersion, bool withFirmhand = true);

// Stored settings for a scan of the hosts start..end of subnet ("a.b.c.*"), started by the
// test rather than at start-up.
LookoutSettings SubnetScan(const std::string& subnet, int start, int end);
