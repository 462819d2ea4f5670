#pragma once
// What the tests put in place of the desktop, the message boxes and the firmware dialog that
// Lookout's hand-over asks: they answer as told and keep what was asked.
#include <deque>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"
#include "scanner/firmware_handover.h"
#include "tests/testkit/temp_dir.h"

struct RecordingShell : platform::DesktopShell {
  struct Start {
    std::string program;
    std::vector<std::string> args;
  };
  bool OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return openSucceeds && platform::IsWebUrl(url);
  }
  bool StartDetached(const std::string& program, const std::vector<std::string>& args) override {
    starts.push_back({program, args});
    return true;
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
