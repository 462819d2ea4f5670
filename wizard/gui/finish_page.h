#pragma once
// CFinishPage, the last page of a normal run: the device was updated, the time it needs to
// reboot into its new firmware counts down on the check box "&Configure the device", and
// Finish with the box ticked opens the device's web page. The countdown is advice only:
// Finish can be pressed at any time.
#include <QTimer>

#include "wizard/gui/wizard_page.h"

class QCheckBox;
class QGroupBox;
class QLabel;

class CFinishPage : public CTooltipPropertyPageEx {
 public:
  CFinishPage();

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;

  // One second of the countdown (the timer's tick).
  void OnTimer();
  int SecondsLeft() const { return secondsLeft_; }
  bool CountdownRunning() const { return countdown_.isActive(); }

  QLabel* resultLabel() const { return result_; }
  QCheckBox* configureBox() const { return configure_; }
  // The check box's caption, which breaks its lines to fit the page.
  QLabel* configureCaption() const { return caption_; }

 private:
  void ShowCaption(const QString& caption);

  QTimer countdown_;
  int secondsLeft_ = 150;
  bool fontsMade_ = false;
  QLabel* result_ = nullptr;      // 1032
  QCheckBox* configure_ = nullptr;  // 1023
  QLabel* caption_ = nullptr;
};
