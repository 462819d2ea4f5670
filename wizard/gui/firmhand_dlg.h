#pragma once
// CFirmhandDlg, Firmhand's wizard sheet: the pages of the run's mode, the title "Firmhand",
// the icon of the mode and the entry that opens the about box.
#include "wizard/gui/wizard_sheet.h"

class CFirmhandDlg : public CWizardSheet {
 public:
  // Adds the pages of theApp's mode.
  explicit CFirmhandDlg(WizardPeers peers, QWidget* parent = nullptr);

  int IconId() const { return iconId_; }
  void ShowAbout();

 private:
  int iconId_;
};
