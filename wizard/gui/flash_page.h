#pragma once
// CFlashPage, the page that updates one adapter (template 132): on activation it shows the
// device type, whether the configuration stays, the old and new firmware versions and the
// warning line of firmhand.ini; Next runs the flash job (wizard/flash_thread.h) while the
// window stays alive, shows the job's status, colours and progress, hosts its coldboot dialog,
// repair prompt and reboot wait, and decides after the run where the wizard goes
// (wizard/flash_page_rules.h). The multi-flash pages derive from it.
#include <QTimer>

#include <optional>
#include <string>

#include "wizard/flash_page_rules.h"
#include "wizard/flash_thread.h"
#include "wizard/gui/wizard_page.h"
#include "wizard/reboot_wait.h"

class CColorProgressCtrl;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CFlashPage : public CTooltipPropertyPageEx, public FlashPage {
 public:
  CFlashPage();
  // A run still going is stopped first; its messages are served meanwhile.
  ~CFlashPage() override;

  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  // During a run Cancel and Escape do nothing; closing the window asks whether to stop the
  // update (eventFilter), and a Yes stops the job in order before the wizard ends.
  bool OnQueryCancel() override;
  int OnQuerySiblings(PageQuery& query) override;

  // FlashPage: the flash and gauge threads call these; each is handled on the window thread.
  void FlashStatus(int stringId, ColorRef colour) override;
  void FlashStatusCause(int stringId, const std::string& cause, ColorRef colour) override;
  void FlashDone(const FlashOutcome& outcome) override;
  void FlashGauge(int position) override;
  int FlashColdboot(int kind) override;
  void FlashColor(ColorRef colour) override;
  bool RepairPrompt() override;
  bool StartRebootWait(int tickLimit) override;
  int RebootTimerId() const override { return rebootWait_.TimerId(); }
  bool DeviceAnswered() const override { return rebootWait_.Answered(); }

  // A run is under way.
  bool Running() const { return running_; }
  int FailedRuns() const { return failedRuns_; }
  bool RepairDevice() const { return bRepairDev_; }
  // The job of the last run, as the flash thread got it.
  const FlashData& LastJob() const { return flash_.Data(); }
  const std::optional<FlashOutcome>& LastOutcome() const { return outcome_; }

  // The product's timings; tests shorten them.
  void SetRebootTiming(RebootWait::Timing timing) { rebootWait_.SetTiming(timing); }
  CFlashThread& FlashThread() { return flash_; }

  CColorProgressCtrl* progress() const { return progress_; }
  QPlainTextEdit* statusLine() const { return status_; }
  QLabel* warningLine() const { return warning_; }
  ColorRef StatusColor() const { return statusColor_; }

 protected:
  explicit CFlashPage(int templateId);

  // A status message of the job, on the window thread.
  virtual void OnFlashStatus(int stringId, ColorRef colour);
  // A tick of the reboot-wait timer, on the window thread.
  virtual void OnRebootTimer();
  // Hears the sheet's window being closed during a run.
  bool eventFilter(QObject* watched, QEvent* event) override;

  void SetStatus(int stringId, ColorRef colour);
  void SetStatus(const std::string& text, ColorRef colour);
  // Runs the job to its end while the window is served; a job whose thread did not start
  // leaves no outcome.
  void RunJob(const FlashData& data);
  // The device the reboot waits of the next run probe: its address and UDP port.
  void AimRebootWait(const std::string& address, std::uint16_t port);
  // Kills the reboot-wait timer and ends a wait that still runs.
  void EndRebootWait();
  // Makes the page's fields, the bold status box, the warning line and the progress bar (the
  // members below); the page sets the status box's height and places them.
  void MakeFlashControls();

  QLineEdit* deviceType_ = nullptr;         // 1013
  QLineEdit* keep_ = nullptr;               // 1005
  QLineEdit* versions_ = nullptr;           // 1006
  QPlainTextEdit* status_ = nullptr;        // 1030
  QLabel* warning_ = nullptr;               // 1038
  CColorProgressCtrl* progress_ = nullptr;  // 1043

  int failedRuns_ = 0;
  bool bRepairDev_ = false;
  bool bUseOldCfg_ = false;  // PQ_KEEP_CONFIG's last answer

 private:
  void ShowBusy(bool busy);
  void ShowWarningLine();

  ColorRef statusColor_ = 0;
  std::string retryHint_;
  std::string deviceFirmware_ = "N/A";
  std::string deviceRom_ = "N/A";
  std::string newRom_;  // the version of the type's boot-loader image
  std::string probeAddress_;
  std::uint16_t probePort_ = 4000;
  std::string runSection_;  // the adapter section of the last run's type
  FlashSettings settings_;
  bool running_ = false;
  bool stopConfirmed_ = false;  // the user chose to stop the run by closing the window
  bool askingToStop_ = false;
  std::optional<FlashOutcome> outcome_;  // the last run's, once its thread said it was done

  RebootWait rebootWait_;
  QTimer rebootTimer_;
  CRebootProbeThread probe_{rebootWait_};
  CFlashThread flash_;
  CGaugeThread gauge_;
};
