#pragma once
// CFirmwareDlg: a newer firmware to download, or an update (also a downgrade) to start.
#include <QDialog>

#include "scanner/firmware_handover.h"

class QLabel;
class QPushButton;

class CFirmwareDlg : public QDialog {
 public:
  // The dialog's results besides QDialog's Accepted (Download) and Rejected (Cancel).
  static constexpr int kUpdateResult = 1007;

  CFirmwareDlg(const FirmwareDialogRequest& request, QWidget* parent = nullptr);
  static FirmwareChoice ChoiceOf(int result);

  QPushButton* downloadButton() const { return download_; }
  QPushButton* updateButton() const { return update_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* body() const { return body_; }

 private:
  QPushButton* download_;
  QPushButton* update_;
  QPushButton* cancel_;
  QLabel* body_;
};
