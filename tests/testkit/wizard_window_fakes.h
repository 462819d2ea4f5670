#pragma once
// What Firmhand's window tests and the road driver put in place of the world around the
// wizard: the desktop and message boxes of the test kit, dialogs that answer as told, and a run
// of the program's application object over a package folder of the test.
#include <QImage>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/testkit/desktop_fakes.h"
#include "tests/testkit/temp_dir.h"
#include "wizard/gui/wizard_dialogs.h"
#include "wizard/gui/wizard_sheet.h"

class CFirmhandDlg;

struct ScriptedWizardDialogs : WizardDialogs {
  bool Warn(const WarnRequest& request) override {
    warnings.push_back(request);
    return warnAnswer;
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    folderTitles.push_back(title);
    return folderAnswer;
  }
  void ShowAbout() override { ++aboutShown; }
  void PlayAlert() override { ++alerts; }

  bool warnAnswer = true;
  std::optional<std::string> folderAnswer;
  std::vector<WarnRequest> warnings;
  std::vector<std::string> folderTitles;
  int aboutShown = 0;
  int alerts = 0;
};

// The peers of a sheet under test, with no logo unless one is given.
struct FakePeers {
  RecordingShell shell;
  ScriptedBoxes boxes;
  ScriptedWizardDialogs dialogs;
  QImage logo;
  WizardPeers peers() { return WizardPeers{shell, boxes, dialogs, logo.isNull() ? nullptr : &logo}; }
};

// Writes a picture of width × height pixels as the package's logo.gif.
void WriteLogo(const tessera::testkit::TempDir& package, int width, int height);

// Runs theApp over the package folder with the program's arguments, as the program does,
// with the test's peers; the sheet is shown (not run modally), handed to `check`, then
// closed. The peers' logo is the one the application loaded.
void RunFirmhand(const tessera::testkit::TempDir& package, const std::vector<std::string>& args, FakePeers& fakes,
                 const std::function<void(CFirmhandDlg&)>& check);
