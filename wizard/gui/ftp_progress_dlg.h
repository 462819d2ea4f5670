#pragma once
// CDlgFTPProgress: the modeless dialog that shows which file a download is at and how far
// it got. Its Cancel (button, Escape or the window's close button) asks the download to stop
// after the file it is at; the dialog stays open until its creator ends it with DestroyWindow.
#include <QDialog>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class TransferCancel;

class CDlgFTPProgress : public QDialog {
 public:
  // caption: the window title when not empty; cancel: the flag the download polls (none:
  // Cancel does nothing).
  CDlgFTPProgress(const std::string& caption, TransferCancel* cancel, QWidget* owner);

  // Both texts and the bar's position.
  void SetStep(const std::string& source, const std::string& destination, int position);
  // With position 0 a new file: both texts and the bar's range 0..range; otherwise only the
  // bar's position.
  void Update(const std::string& source, const std::string& destination, int range, int position);

  QLabel* source() const { return source_; }
  QLabel* destination() const { return destination_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Hides the dialog and deletes it once the events that may still reach it are done.
  void DestroyWindow();

  // Enter does not close it; Escape is Cancel.
  void accept() override {}
  void reject() override;

 private:
  TransferCancel* cancelFlag_;
  QLabel* source_;
  QLabel* destination_;
  QProgressBar* progress_;
  QPushButton* cancel_;
};
