#include "wizard/gui/wizard_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/dialog_units.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/wizard_page.h"
#include "wizard/sheet_rules.h"

namespace {

QString SheetText(int control) { return QString::fromStdString(firmhand::WindowString(kSheetTemplate, control)); }

}  // namespace

CWizardSheet::CWizardSheet(WizardPeers peers, QWidget* parent) : QDialog(parent), peers_(peers) {
  stack_ = new QStackedWidget(this);
  back_ = new QPushButton(SheetText(9001), this);
  next_ = new QPushButton(SheetText(9002), this);
  finish_ = new QPushButton(SheetText(9003), this);
  cancel_ = new QPushButton(SheetText(9004), this);
  help_ = new QPushButton(SheetText(9005), this);
  finish_->hide();
  help_->hide();

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  // The pages reach the sheet's edges, as their banners do; the buttons keep the usual margins.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                              style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                              style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                              style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
  buttons->addStretch();
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(finish_);
  buttons->addSpacing(DialogUnitsToPixels(*this, 7, 0).width());
  buttons->addWidget(cancel_);
  buttons->addWidget(help_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(stack_, 1);
  layout->addWidget(line);
  layout->addLayout(buttons);

  connect(back_, &QPushButton::clicked, this, [this] { PressBack(); });
  connect(next_, &QPushButton::clicked, this, [this] { PressNext(); });
  connect(finish_, &QPushButton::clicked, this, [this] { PressFinish(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { PressCancel(); });
  connect(help_, &QPushButton::clicked, this, [this] { PressHelp(); });
  SetWizardButtons(0);
}

CWizardSheet::~CWizardSheet() {
  for (CTooltipPropertyPageEx* page : pages_)
    if (page->HasWindow()) page->OnDestroy();
  for (CTooltipPropertyPageEx* page : pages_) delete page;
  pages_.clear();
}

void CWizardSheet::AddPage(CTooltipPropertyPageEx* page) {
  page->AttachToSheet(this);
  pages_.push_back(page);
  blackboard_.Add(page);
  stack_->addWidget(page);
}

CTooltipPropertyPageEx* CWizardSheet::GetActivePage() const { return active_ < 0 ? nullptr : GetPage(active_); }

bool CWizardSheet::SetActivePage(int index) { return Activate(index, +1); }

void CWizardSheet::SetWizardButtons(unsigned flags) {
  buttons_ = flags;
  const WizardButtonStates states = ButtonStatesOf(flags);
  back_->setEnabled(states.backEnabled);
  next_->setVisible(states.nextShown);
  next_->setEnabled(states.nextEnabled);
  finish_->setVisible(!states.nextShown);
  finish_->setEnabled(states.finishEnabled);
  // Enter presses the button that moves on.
  (states.nextShown ? next_ : finish_)->setDefault(true);
  (states.nextShown ? finish_ : next_)->setDefault(false);
}

void CWizardSheet::PressBack() {
  if (ButtonStatesOf(buttons_).backEnabled) Move(-1);
}

void CWizardSheet::PressNext() {
  const WizardButtonStates states = ButtonStatesOf(buttons_);
  if (states.nextShown && states.nextEnabled) Move(+1);
}

void CWizardSheet::PressFinish() {
  const WizardButtonStates states = ButtonStatesOf(buttons_);
  CTooltipPropertyPageEx* page = GetActivePage();
  if (page && !states.nextShown && states.finishEnabled && page->OnWizardFinish()) EndDialog(QDialog::Accepted);
}

void CWizardSheet::PressCancel() {
  CTooltipPropertyPageEx* page = GetActivePage();
  if (page && !page->OnQueryCancel()) return;
  EndDialog(QDialog::Rejected);
}

void CWizardSheet::PressHelp() {
  CTooltipPropertyPageEx* page = GetActivePage();
  if (page && page->HasHelp()) theApp.WinHelp();
}

void CWizardSheet::EndDialog(int result) {
  ended_ = true;
  done(result);
}

void CWizardSheet::reject() { PressCancel(); }

void CWizardSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (active_ < 0 && !ended_ && !pages_.empty()) SetActivePage(0);
}

void CWizardSheet::Move(int step) {
  CTooltipPropertyPageEx* page = GetActivePage();
  if (!page) return;
  const int result = step > 0 ? page->OnWizardNext() : page->OnWizardBack();
  std::vector<int> templates;
  for (const CTooltipPropertyPageEx* each : pages_) templates.push_back(each->TemplateId());
  const int target = TargetPageIndex(templates, active_, step, result);
  if (target != active_) Activate(target, step);
}

bool CWizardSheet::Activate(int index, int step) {
  for (; index >= 0 && index < GetPageCount(); index += step) {
    CTooltipPropertyPageEx* page = GetPage(index);
    if (!page->HasWindow()) {
      blackboard_.MarkCreated(page);
      if (!page->CreatePage() || ended_) return false;
    }
    if (!page->OnSetActive()) continue;
    active_ = index;
    stack_->setCurrentWidget(page);
    help_->setVisible(page->HasHelp());
    return true;
  }
  return false;
}
