#pragma once
// A wizard page that stands in for the pages a window test does not look at: the sheet shows
// its banner and lets the user walk past it (Back unless it is the first page, Finish when it
// is the last, else Next). Its template id makes it the target of the tested page's jumps.
//
// Only in this header, so that the kit's Qt library links no program's windows: the tests
// that include it link Firmhand's windows already.
#include "wizard/gui/wizard_page.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

namespace tessera::testkit {

class StandInPage : public CTooltipPropertyPageEx {
 public:
  StandInPage(int templateId, int titleId) : CTooltipPropertyPageEx(templateId, titleId) {}

  bool OnSetActive() override {
    const bool first = Sheet()->GetPage(0) == this;
    const bool last = Sheet()->GetPage(Sheet()->GetPageCount() - 1) == this;
    SetWizardButtons((first ? 0u : PSWIZB_BACK) | (last ? PSWIZB_FINISH : PSWIZB_NEXT));
    return CTooltipPropertyPageEx::OnSetActive();
  }
};

}  // namespace tessera::testkit
