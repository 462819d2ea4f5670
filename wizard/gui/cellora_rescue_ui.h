#pragma once
// The window side of the CELLORA log rescue: the sheet's warning dialog and folder chooser,
// its message boxes, the wait cursor, and CDlgFTPProgress shown modeless over no window while
// the download runs on the window thread, which handles its waiting events after each piece.
#include <QPointer>

#include "platform/message_box.h"
#include "wizard/cellora_rescue.h"
#include "wizard/gui/ftp_progress_dlg.h"

class WizardDialogs;

class QtCelloraRescueUi : public CelloraRescueUi {
 public:
  // boxes and dialogs: the sheet's (WizardPeers).
  QtCelloraRescueUi(platform::MessageBoxes& boxes, WizardDialogs& dialogs);
  // A dialog still open goes with its download.
  ~QtCelloraRescueUi() override;
  QtCelloraRescueUi(const QtCelloraRescueUi&) = delete;
  QtCelloraRescueUi& operator=(const QtCelloraRescueUi&) = delete;

  bool AskToSave(const std::string& question) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  void PlayAlert() override;
  void Message(const std::string& text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool OpenProgress(TransferCancel& cancel) override;
  void UpdateProgress(const std::string& source, const std::string& destination, std::uint64_t range,
                      std::uint64_t position) override;
  void CloseProgress() override;
  void DispatchPending() override;

  // The open progress dialog, none before and after a download.
  CDlgFTPProgress* Progress() const { return progress_; }

 private:
  platform::MessageBoxes& boxes_;
  WizardDialogs& dialogs_;
  QPointer<CDlgFTPProgress> progress_;
};
