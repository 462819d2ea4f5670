#pragma once
// The modal dialogs that Firmhand's pages open. The program shows the real ones; tests
// answer them (and take their pictures) instead.
#include <optional>
#include <string>

#include "wizard/flash_job.h"

class QWidget;

// CWarnDlg's arguments: the text, its colour and bold font height, and whether Cancel is
// offered besides OK.
struct WarnRequest {
  std::string text;
  ColorRef colour = 0x000080;  // RGB(128, 0, 0)
  int fontHeight = 14;
  bool showCancel = true;
};

class WizardDialogs {
 public:
  virtual ~WizardDialogs() = default;
  // CWarnDlg, modal: true when it ended with OK.
  virtual bool Warn(const WarnRequest& request) = 0;
  // The folder chooser with title above it: the chosen folder, nothing on cancel.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // CAboutDlg, modal.
  virtual void ShowAbout() = 0;
  // The program's alert sound.
  virtual void PlayAlert() = 0;
};

// The real dialogs, modal over parent (none: over no window).
class QtWizardDialogs : public WizardDialogs {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }
  bool Warn(const WarnRequest& request) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  void ShowAbout() override;
  void PlayAlert() override;

 private:
  QWidget* parent_ = nullptr;
};
