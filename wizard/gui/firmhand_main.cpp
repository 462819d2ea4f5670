// Firmhand, the firmware-update wizard.
#include "platform/qt/qt_desktop_shell.h"
#include "platform/qt/qt_message_boxes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/gui/qt_app_host.h"
#include "wizard/gui/wizard_dialogs.h"
#include "wizard/net_ops.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtEventPump pump;  // worker threads' calls to the pages are served while a page waits
  // The user's language; a broken table ends the program here rather than at a page's first text.
  firmhand::FirmhandTexts();
  platform::QtDesktopShell shell;
  QtAppHost host(shell);
  host.SetSheetRunner([&shell, &host] {
    platform::QtMessageBoxes boxes(firmhand::LoadString(firmhand::IDS_FIRMHAND));
    QtWizardDialogs dialogs;
    CFirmhandDlg sheet(WizardPeers{shell, boxes, dialogs, host.GetLogoPicture()});
    boxes.SetParent(&sheet);
    dialogs.SetParent(&sheet);
    sheet.exec();
  });
  // The program ends when the wizard does, however it went.
  (void)theApp.InitInstance(argc, argv, host, get_exe_dir());
  return 0;
}
