/*
 * Shows how the update ended and counts down the device's restart on the caption of a check box.
 * OnInitDialog builds and registers the controls; OnSetActive asks the sibling pages for the wait
 * and the run's warnings, then starts the timer. Each tick goes from OnTimer through TickCountdown
 * to ShowCaption, with secondsLeft_ choosing the caption's colour. OnWizardFinish acts on the box
 * alone and does not look at the countdown.
 */
#include "wizard/gui/finish_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "wizard/finish_rules.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/colour.h"
#include "wizard/sheet_rules.h"

namespace {

// Changes a copy of the control's own palette and sets it back, so the roles other than WindowText
// keep their colours.
void Paint(QWidget* control, ColorRef colour) {
  QPalette colours = control->palette();
  colours.setColor(QPalette::WindowText, ColourOf(colour));
  control->setPalette(colours);
}

void MakeBold(QWidget* control, int pixelHeight) {
  QFont bold = control->font();
  bold.setPixelSize(pixelHeight);
  bold.setBold(true);
  control->setFont(bold);
}

// A click on the caption is a click on its check box, as on the box's own text.
class CaptionClick : public QObject {
 public:
  // The caption is the filter's parent as well as the watched label, so Qt deletes the filter with
  // it.
  CaptionClick(QLabel* caption, QCheckBox* box) : QObject(caption), box_(box) {}

 protected:
  // Acts on the release of the left button, and only while the box is enabled; the event is then
  // passed on, so the label still handles it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->isEnabled())
      box_->toggle();
    return QObject::eventFilter(watched, event);
  }

 private:
  QCheckBox* box_;
};

}  // namespace

CFinishPage::CFinishPage() : CTooltipPropertyPageEx(kFinishTemplate, firmhand::IDS_FLASHING_FINISHED) {
  countdown_.setInterval(kCountdownPeriodMs);
  connect(&countdown_, &QTimer::timeout, this, [this] { OnTimer(); });
}

bool CFinishPage::OnInitDialog() {
  CTooltipPropertyPageEx::OnInitDialog();
  auto* finished = new QGroupBox(TemplateText(kFinishTemplate, 9001), Body());
  result_ = new QLabel(finished);
  result_->setAlignment(Qt::AlignCenter);
  result_->setFrameShape(QFrame::StyledPanel);
  result_->setFrameShadow(QFrame::Sunken);
  result_->setWordWrap(true);
  auto* finishedLayout = new QVBoxLayout(finished);
  finishedLayout->addWidget(result_, 1);

  auto* configuration = new QGroupBox(TemplateText(kFinishTemplate, 1047), Body());
  configure_ = new QCheckBox(configuration);
  caption_ = new QLabel(TemplateText(kFinishTemplate, 1023), configuration);
  caption_->setWordWrap(true);
  caption_->setBuddy(configure_);
  caption_->installEventFilter(new CaptionClick(caption_, configure_));
  auto* row = new QHBoxLayout(configuration);
  row->addWidget(configure_, 0, Qt::AlignTop);
  row->addWidget(caption_, 1);

  auto* layout = new QVBoxLayout(Body());
  layout->addWidget(finished, 3);
  layout->addWidget(configuration, 1);

  RegisterControl(1032, result_);
  RegisterControl(1047, configuration);
  RegisterControl(1023, caption_);
  // The box has no registration of its own and borrows the caption's tip. The copy must follow
  // RegisterControl, or a tip set there would be missed.
  configure_->setToolTip(caption_->toolTip());
  configure_->setToolTipDuration(caption_->toolTipDuration());

  configure_->setChecked(true);
  return true;
}

bool CFinishPage::OnSetActive() {
  SetWizardButtons(PSWIZB_FINISH);
  // The controls exist only after OnInitDialog, and the flag keeps later activations from setting
  // the same fonts again.
  if (!fontsMade_) {
    MakeBold(result_, 16);
    MakeBold(caption_, 15);
    fontsMade_ = true;
  }
  int rebootWait = kDefaultRebootWait;
  const bool answered = QuerySiblings<PQ_REBOOT_WAIT>(rebootWait);
  // Each activation starts the countdown afresh. Only the caption's colour is set here; its text
  // stays as it was until the first tick.
  secondsLeft_ = CountdownStart(answered, rebootWait);
  countdown_.start();
  Paint(caption_, CountdownCaptionColour(secondsLeft_));
  bool clockNotSet = false;
  bool noAnswerAfterRestart = false;
  (void)QuerySiblings<PQ_CLOCK_NOT_SET>(clockNotSet);  // no answer: nothing to warn of
  (void)QuerySiblings<PQ_NO_ANSWER_AFTER_RESTART>(noAnswerAfterRestart);
  const FinishResult result = FinishResultOf(clockNotSet, noAnswerAfterRestart);
  SetItemText(1032, result.text);
  Paint(result_, result.colour);
  return CTooltipPropertyPageEx::OnSetActive();
}

void CFinishPage::OnTimer() {
  const CountdownTick tick = TickCountdown(secondsLeft_);
  // The tick that stops the timer still shows its caption, so the last text stays on the page.
  if (tick.stop) countdown_.stop();
  ShowCaption(QString::fromStdString(tick.caption));
}

bool CFinishPage::OnWizardFinish() {
  // The browser is given a moment to come up before the wizard goes.
  if (configure_->isChecked() && OpenDeviceWebPage())
    std::this_thread::sleep_for(std::chrono::milliseconds(kBrowserStartWaitMs));
  return true;
}

void CFinishPage::ShowCaption(const QString& caption) {
  caption_->setText(caption);
  Paint(caption_, CountdownCaptionColour(secondsLeft_));
  // Paints at once instead of waiting for the event loop to reach the label.
  caption_->repaint();
}
