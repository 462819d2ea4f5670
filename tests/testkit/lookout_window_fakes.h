#pragma once
// What the window tests and the road driver put in place of the modal dialogs of Lookout's
// windows (the desktop, the message boxes and the firmware dialog are the kit's other fakes):
// they answer as told and keep what was asked; and the settings of a scan the test starts.
#include <functional>
#include <optional>
#include <string>

#include "scanner/gui/lookout_dialogs.h"
#include "tests/testkit/desktop_fakes.h"
#include "tests/testkit/firmware_dialog_fakes.h"

struct ScriptedDialogs : ScriptedFirmwareDialogs<LookoutDialogs> {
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

  std::function<bool(ScanSettings&)> editSettings;
  std::function<void()> onNoRoute;
  std::optional<bool> noRouteAnswer;
  int settingsShown = 0;
  int noRouteShown = 0;
  int aboutShown = 0;
};

// Stored settings for a scan of the hosts start..end of subnet ("a.b.c.*"), started by the
// test rather than at start-up.
LookoutSettings SubnetScan(const std::string& subnet, int start, int end);
