#pragma once
// A page of the wizard that this version does not have yet: its banner and a line saying so,
// with the buttons that let the user walk past it.
#include "wizard/gui/wizard_page.h"

class QLabel;

class CPlaceholderPage : public CTooltipPropertyPageEx {
 public:
  CPlaceholderPage(int templateId, int titleId);

  bool OnInitDialog() override;
  bool OnSetActive() override;

  QLabel* notice() const { return notice_; }

 private:
  QLabel* notice_ = nullptr;
};
