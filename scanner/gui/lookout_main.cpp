// Lookout, the scanner for the network adapters of UPSs.
#include <QApplication>

#include "platform/net_helpers.h"
#include "platform/qt/event_pump.h"
#include "platform/qt/qt_desktop_shell.h"
#include "platform/qt/qt_message_boxes.h"
#include "platform/qt/qt_translations.h"
#include "scanner/gui/lookout_dialogs.h"
#include "scanner/gui/lookout_dlg.h"
#include "scanner/lookout_texts.h"
#include "scanner/scan_settings.h"
#include "scanner/settings_form.h"
#include "support/file_helpers.h"
#include "support/system_helpers.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtEventPump pump;  // the engine's threads reach the window while it waits for them
  LookoutTexts();    // the user's language, also for the texts the scan puts into rows
  platform::UseQtTranslations(LookoutTexts().Language());  // and for Qt's own buttons and menus

  const std::string programDir = module_directory();
  LookoutSettings settings = LoadSettings(programDir);

  platform::QtDesktopShell shell;
  platform::QtMessageBoxes boxes(WindowString(kMainTemplate, kCaption));
  QtLookoutDialogs dialogs;
  LookoutPeers peers{shell,
                     boxes,
                     dialogs,
                     programDir,
                     LoadLookoutConfig(programDir),
                     [] { return is_user_admin() != 0; },
                     [] { (void)platform::add_route("10.10.10.10"); },  // a missing one shows as "No route?"
                     [] {
                       std::vector<std::string> subnets;
                       (void)platform::get_local_subnets(&subnets);  // none: the list stays empty
                       return subnets;
                     }};
  {
    CLookoutDlg window(settings, peers);
    boxes.SetParent(&window);
    dialogs.SetParent(&window);
    window.exec();
    SaveSettingsAtExit(programDir, settings, boxes);  // here the closed window still parents its message
  }
  return 0;
}
