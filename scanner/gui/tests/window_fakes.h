#pragma once
// What the tests put in place of the desktop, the message boxes and the modal dialogs of
// Lookout's windows: they answer as told and keep what was asked.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"
#include "scanner/gui/lookout_dialogs.h"
#include "tests/testkit/temp_dir.h"

struct RecordingShell : platform::DesktopShell {
  struct Start {
    std::string program;
    std::vector<std::string> args;
  };
  Result OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return openSucceeds && platform::IsWebUrl(url) ? Result::Success()
                                                   : Result::Failure("not opened: " + url);
  }
  Result StartDetached(const std::string& program, const std::vector<std::string>& args) override {
    starts.push_back({program, args});
    return Result::Success();
  }
  bool openSucceeds = true;
  std::vector<std::string> urls;
  std::vector<Start> starts;
};

struct ScriptedBoxes : platform::MessageBoxes {
  platform::BoxAnswer Show(const std::string& text, platform::BoxButtons buttons,
                           platform::BoxIcon) override {
    texts.push_back(text);
    if (buttons == platform::BoxButtons::Ok) return platform::BoxAnswer::Ok;
    if (answers.empty()) return platform::BoxAnswer::Yes;
    const platform::BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<platform::BoxAnswer> answers;  // for Yes/No questions; Yes when none is left
  std::vector<std::string> texts;
};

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
