/*
 * Shows one centred line of text in the page's body and, each time the page is entered, works out
 * the wizard's buttons from its place in the sheet.
 */
#include "wizard/gui/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "wizard/firmhand_strings.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

CPlaceholderPage::CPlaceholderPage(int templateId, int titleId) : CTooltipPropertyPageEx(templateId, titleId) {}

bool CPlaceholderPage::OnInitDialog() {
  CTooltipPropertyPageEx::OnInitDialog();
  notice_ = new QLabel(QString::fromStdString(firmhand::WindowString(kSheetTemplate, 9010)), Body());
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  auto* layout = new QVBoxLayout(Body());
  layout->addWidget(notice_);
  return true;
}

bool CPlaceholderPage::OnSetActive() {
  const bool first = Sheet()->GetPage(0) == this;
  const bool last = Sheet()->GetPage(Sheet()->GetPageCount() - 1) == this;
  // The first page gets no Back and the last gets Finish in place of Next, so a page alone in the
  // sheet has Finish only.
  SetWizardButtons((first ? 0u : PSWIZB_BACK) | (last ? PSWIZB_FINISH : PSWIZB_NEXT));
  return CTooltipPropertyPageEx::OnSetActive();
}
