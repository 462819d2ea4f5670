/*
 * Runs each modal dialog on the stack and turns its exec() result into a plain value for the main
 * window, reading the controls before the dialog is destroyed.
 */
#include "scanner/gui/lookout_dialogs.h"

#include <QCheckBox>

#include "platform/qt/qt_message_boxes.h"
#include "scanner/gui/about_dlg.h"
#include "scanner/gui/firmware_dlg.h"
#include "scanner/gui/net_cfg_dlg.h"
#include "scanner/gui/no_route_dlg.h"
#include "scanner/lookout_texts.h"

QString TemplateText(int templateId, int control) {
  return QString::fromStdString(WindowString(templateId, control));
}

QString TableText(int id) { return QString::fromStdString(LookoutText(id)); }

bool QtLookoutDialogs::EditSettings(ScanSettings& settings) {
  platform::QtMessageBoxes boxes(WindowString(kMainTemplate, kCaption));
  CNetCfg dialog(settings, boxes, parent_);
  // The dialog needs the boxes at construction, so they can get it as their parent only
  // afterwards, yet before CheckOnOpen.
  boxes.SetParent(&dialog);
  dialog.CheckOnOpen();
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.Settings();
  return true;
}

// Cancel gives nullopt, not false, so the caller leaves its stored noRouteOff as it was.
std::optional<bool> QtLookoutDialogs::AskNoRoute() {
  CNoRoute dialog(parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.dontShow()->isChecked();
}

void QtLookoutDialogs::ShowAbout() {
  CAboutDlg dialog(parent_);
  dialog.exec();
}

FirmwareChoice QtLookoutDialogs::AskFirmware(const FirmwareDialogRequest& request) {
  CFirmwareDlg dialog(request, parent_);
  return CFirmwareDlg::ChoiceOf(dialog.exec());
}
