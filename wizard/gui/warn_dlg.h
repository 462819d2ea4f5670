#pragma once
// CWarnDlg: a warning in a read-only box, in its own colour and bold font, with OK and, when
// asked for, Cancel.
#include <QDialog>

#include "wizard/gui/wizard_dialogs.h"

class QPlainTextEdit;
class QPushButton;

class CWarnDlg : public QDialog {
 public:
  CWarnDlg(const WarnRequest& request, QWidget* parent);

  QPlainTextEdit* text() const { return text_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QPlainTextEdit* text_;
  QPushButton* ok_;
  QPushButton* cancel_;
};
