// Firmhand, the firmware-update wizard.
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/qt_app_host.h"
#include "wizard/net_ops.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtEventPump pump;  // worker threads' calls to the pages are served while a page waits
  // The user's language; a broken table ends the program here rather than at a page's first text.
  firmhand::FirmhandTexts();
  QtAppHost host;
  theApp.InitInstance(argc, argv, host, get_exe_dir());
  return 0;
}
