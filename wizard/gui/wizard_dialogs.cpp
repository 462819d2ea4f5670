/*
 * Runs each dialog modally on the stack over parent_, so its widgets are gone when the call
 * returns, and turns Qt's results into plain values: accepted into true, an empty folder path into
 * nullopt.
 */
#include "wizard/gui/wizard_dialogs.h"

#include <QApplication>
#include <QFileDialog>

#include "wizard/gui/about_dlg.h"
#include "wizard/gui/warn_dlg.h"

bool QtWizardDialogs::Warn(const WarnRequest& request) {
  CWarnDlg dialog(request, parent_);
  return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> QtWizardDialogs::ChooseFolder(const std::string& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

void QtWizardDialogs::ShowAbout() {
  CAboutDlg dialog(parent_);
  dialog.exec();
}

// The program carries no sound files: the desktop's bell stands for the wave.
void QtWizardDialogs::PlayAlert() { QApplication::beep(); }
