#include "wizard/gui/wizard_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/dialog_units.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/wizard_page.h"
#include "wizard/sheet_rules.h"

namespace {

QString SheetText(int control) {
  return QString::fromStdString(firmhand::WindowString(kSheetTemplate, control));
}

// A field of a page that shows a value the user cannot edit.
bool IsReadOnlyField(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return line->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return rich->isReadOnly();
  return false;
}

// A field a key types into, or would if it were not read-only.
bool IsTextField(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget);
}

// What the focus a control hands on passes by: a read-only field always; when the control turned
// itself off (rather than went out of sight with its page), any field, since the next key meant
// for the control would type over the field's selected text.
bool PassedBy(const QWidget* widget, bool turnedOff) {
  return IsReadOnlyField(widget) || (turnedOff && IsTextField(widget));
}

// A control that Tab would move the focus to.
bool TakesTabFocus(const QWidget* widget) {
  return widget->isEnabled() && widget->isVisible() &&
         (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->focusProxy() == nullptr;
}

// The focus has just come from old to now in the sheet. A plain function, not a member: the
// sheet's windows hand the focus on while the sheet is being destroyed, too.
void HandOnFocus(const QWidget& sheet, QWidget* old, QWidget* now) {
  // A control that turned itself off or went out of sight under the focus (the sheet's buttons as
  // a run starts, a page's button while it works, a page left) hands it on in Tab order: past
  // what it must pass by, to the next control that takes input, or to none. The user's own moves
  // (Tab, a click, a label's key) still reach every field.
  if (now == nullptr || old == nullptr || !sheet.isAncestorOf(now) || !sheet.isAncestorOf(old)) return;
  if (old->isEnabled() && old->isVisible()) return;
  const bool turnedOff = old->isVisible();
  if (!PassedBy(now, turnedOff)) return;
  for (QWidget* next = now->nextInFocusChain(); next != now; next = next->nextInFocusChain()) {
    if (sheet.isAncestorOf(next) && TakesTabFocus(next) && !PassedBy(next, turnedOff)) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  now->clearFocus();
}

}  // namespace

// The pages' area: the size of the largest page, as the sheet always had, unless the screen
// leaves less height; then it scrolls the pages, which keep their own size, so that the
// buttons below stay on the screen.
class CWizardSheet::PageArea final : public QScrollArea {
 public:
  PageArea(QStackedWidget* pages, QWidget* parent) : QScrollArea(parent), pages_(pages) {
    setFrameShape(QFrame::NoFrame);
    setWidget(pages);
    // The area is no stop of its own for Tab; a page's control the keyboard reaches comes into
    // view, also when it is reached from the buttons below.
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now != nullptr && pages_->isAncestorOf(now)) ensureWidgetVisible(now);
    });
  }

  void SetLimit(QSize limit) {
    limit_ = limit;
    updateGeometry();
  }

  QSize minimumSizeHint() const override { return Limited(pages_->minimumSizeHint()); }
  QSize sizeHint() const override { return Limited(pages_->sizeHint()); }

 protected:
  bool viewportEvent(QEvent* event) override {
    // A page that was made or changed asks for its room through the viewport.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) PlacePages();
    return QScrollArea::viewportEvent(event);
  }

 private:
  // Higher than the limit, the pages take the limit's height and the scroll bar's width; wider,
  // the limit's width.
  QSize Limited(QSize pages) const {
    if (pages.height() > limit_.height())
      pages = {pages.width() + verticalScrollBar()->sizeHint().width(), limit_.height()};
    return {std::min(pages.width(), limit_.width()), pages.height()};
  }
  // The pages fill the visible part and are never smaller than they need.
  void PlacePages() { pages_->resize(viewport()->size().expandedTo(pages_->minimumSizeHint())); }

  QStackedWidget* pages_;
  QSize limit_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

CWizardSheet::CWizardSheet(WizardPeers peers, QWidget* parent) : QDialog(parent), peers_(peers) {
  stack_ = new QStackedWidget;
  pageArea_ = new PageArea(stack_, this);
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
  layout->addWidget(pageArea_, 1);
  layout->addWidget(line);
  layout->addLayout(buttons);

  connect(back_, &QPushButton::clicked, this, [this] { PressBack(); });
  connect(next_, &QPushButton::clicked, this, [this] { PressNext(); });
  connect(finish_, &QPushButton::clicked, this, [this] { PressFinish(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { PressCancel(); });
  connect(help_, &QPushButton::clicked, this, [this] { PressHelp(); });
  connect(qApp, &QApplication::focusChanged, this,
          [sheet = static_cast<const QWidget*>(this)](QWidget* old, QWidget* now) {
            HandOnFocus(*sheet, old, now);
          });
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

CTooltipPropertyPageEx* CWizardSheet::GetActivePage() const {
  return active_ < 0 ? nullptr : GetPage(active_);
}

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
  if (page && !states.nextShown && states.finishEnabled && page->OnWizardFinish())
    EndDialog(QDialog::Accepted);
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
  if (!event->spontaneous()) {
    frame_.Reset();  // each show places the sheet anew
    KeepFrameOnScreen();
  }
  if (active_ < 0 && !ended_ && !pages_.empty()) SetActivePage(0);
}

void CWizardSheet::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  KeepFrameOnScreen();
}

void CWizardSheet::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  KeepFrameOnScreen();
}

void CWizardSheet::KeepFrameOnScreen() {
  // A sheet the user moves later is left where it is put: only a new frame refits the sheet.
  if (frame_.NewFrame(*this)) PlaceOnScreen(true);
}

void CWizardSheet::PlaceOnScreen(bool recentre) {
  // The dialog centred itself by its old size, so it is centred again when that changed.
  const bool moved = testAttribute(Qt::WA_Moved);
  if (FitToScreen() && recentre && !moved) adjustPosition(parentWidget());
  platform::MoveFrameInto(*this, screen()->availableGeometry());
  setAttribute(Qt::WA_Moved, moved);  // no place of the user's: the next show centres it again
}

bool CWizardSheet::FitToScreen() {
  const QSize before = size();
  const QSize room = screen()->availableGeometry().size() - (frameGeometry().size() - size());
  pageArea_->SetLimit({QWIDGETSIZE_MAX, QWIDGETSIZE_MAX});
  const int around = layout()->totalMinimumSize().height() - pageArea_->minimumSizeHint().height();
  pageArea_->SetLimit({room.width(), room.height() - around});
  layout()->activate();
  resize(size().boundedTo(room));
  return size() != before;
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
    // A page may have grown as it became active (a wider table): the sheet takes its new size
    // now, before it is painted at the old one.
    if (isVisible()) PlaceOnScreen(false);
    return true;
  }
  return false;
}
