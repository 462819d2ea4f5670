/*
 * Builds the wizard sheet from theApp's mode: the mode picks the icon and the set of pages, and
 * MakeWizardPage makes each page as it is added. The about entry goes through the peers' dialogs.
 */
#include "wizard/gui/firmhand_dlg.h"

#include <QLayout>
#include <QMenuBar>

#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/firmhand_pages.h"
#include "wizard/gui/icons.h"
#include "wizard/gui/wizard_dialogs.h"
#include "wizard/sheet_rules.h"

CFirmhandDlg::CFirmhandDlg(WizardPeers peers, QWidget* parent)
    : CWizardSheet(peers, parent), iconId_(SheetIconId(theApp)) {
  for (const WizardPage kind : PageSet(theApp)) AddPage(MakeWizardPage(kind));

  // The about box's entry: window managers take no entries of programs in their menus.
  const QString about = QString::fromStdString(firmhand::LoadString(firmhand::IDS_ABOUTBOX));
  // An empty text makes no menu bar at all, rather than one with a blank entry.
  if (!about.isEmpty()) {
    auto* menu = new QMenuBar(this);
    menu->addAction(about, this, [this] { ShowAbout(); });
    layout()->setMenuBar(menu);
  }
  setWindowIcon(FirmhandIcon(iconId_));
  setWindowTitle(QString::fromStdString(firmhand::LoadString(firmhand::IDS_FIRMHAND)));
}

void CFirmhandDlg::ShowAbout() { Peers().dialogs.ShowAbout(); }
