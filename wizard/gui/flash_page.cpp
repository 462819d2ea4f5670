/*
 * Runs a firmware update from a wizard page while its window stays responsive. OnSetActive gathers
 * versions and settings from the sibling pages and the program's folder; OnWizardNext packs them
 * into a FlashData, and RunJob starts the flash and gauge threads and serves messages until the
 * job ends. The threads report through the Flash... methods, which move each call to the window
 * thread, so the controls and outcome_ are touched there alone. Reboot waits pair a timer with a
 * probe thread that share rebootWait_. A confirmed close asks the job to stop before it ends such
 * a wait.
 */
#include "wizard/gui/flash_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "platform/qt/event_pump.h"
#include "support/paths.h"
#include "wizard/connection_rules.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/color_progress_ctrl.h"
#include "wizard/gui/colour.h"
#include "wizard/gui/wizard_dialogs.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/net_ops.h"
#include "wizard/sheet_rules.h"
#include "wizard/tool_invocations.h"

namespace {

constexpr int kThreadWaitMs = 10000;  // for the threads' start and stop
constexpr int kStatusFontHeight = 14;

}  // namespace

CFlashPage::CFlashPage() : CFlashPage(kFlashTemplate) {}

// The timer calls OnRebootTimer through a lambda, so a derived page's override gets the ticks.
CFlashPage::CFlashPage(int templateId) : CTooltipPropertyPageEx(templateId, firmhand::IDS_FLASHING_DEVICE) {
  connect(&rebootTimer_, &QTimer::timeout, this, [this] { OnRebootTimer(); });
}

CFlashPage::~CFlashPage() {
  // The job's messages come to this page through the window thread: serve them while it ends.
  flash_.RequestStop();
  // Follows the stop request, so a job that wakes because its wait ended already finds that it has
  // to stop.
  EndRebootWait();
  flash_.Stop(vwin::kInfinite, true);
  gauge_.Stop(vwin::kInfinite, true);
  probe_.Stop();
}

bool CFlashPage::OnInitDialog() {
  CTooltipPropertyPageEx::OnInitDialog();
  MakeFlashControls();
  // Room for four lines of the status font, which MakeFlashControls has set by now; measured
  // earlier, the height would belong to the default font.
  status_->setFixedHeight(status_->fontMetrics().lineSpacing() * 4);

  auto* group = new QGroupBox(TemplateText(kFlashTemplate, 9001));
  auto* grid = new QGridLayout(group);
  grid->addWidget(BuddyLabel(kFlashTemplate, 9002, deviceType_), 0, 0);
  grid->addWidget(deviceType_, 0, 1);
  grid->addWidget(BuddyLabel(kFlashTemplate, 9003, keep_), 1, 0);
  grid->addWidget(keep_, 1, 1);
  grid->addWidget(BuddyLabel(kFlashTemplate, 9004, versions_), 2, 0);
  grid->addWidget(versions_, 2, 1);
  grid->addWidget(status_, 3, 0, 1, 2);
  grid->addWidget(warning_, 4, 0, 1, 2);
  grid->addWidget(progress_, 5, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
  auto* layout = new QVBoxLayout(Body());
  layout->addWidget(group);

  RegisterControl(1013, deviceType_);
  RegisterControl(1005, keep_);
  RegisterControl(1006, versions_);
  RegisterControl(1030, status_);
  RegisterControl(1038, warning_);
  RegisterControl(1043, progress_);
  // The close event goes to the sheet, not to this page, so eventFilter sees it only through this
  // filter.
  Sheet()->installEventFilter(this);
  return true;
}

// The widgets are made without a parent; they get one when the page puts them in a layout.
void CFlashPage::MakeFlashControls() {
  deviceType_ = ReadOnlyField();
  keep_ = ReadOnlyField();
  versions_ = ReadOnlyField();
  status_ = new QPlainTextEdit;
  status_->setReadOnly(true);
  QFont bold = status_->font();
  bold.setPixelSize(kStatusFontHeight);
  bold.setBold(true);
  status_->setFont(bold);
  warning_ = new QLabel;
  warning_->setWordWrap(true);
  progress_ = new CColorProgressCtrl;
}

bool CFlashPage::OnSetActive() {
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  (void)QuerySiblings<PQ_REPAIR_DEVICE>(bRepairDev_);  // unanswered: the page's own state stays
  bool keep = false;
  std::optional<bool> answered;
  // Three cases reach KeepConfigText: yes, no and no answer. Without an answer bUseOldCfg_ keeps
  // its former value, while the text is given an empty optional.
  if (QuerySiblings<PQ_KEEP_CONFIG>(keep)) answered = bUseOldCfg_ = keep;
  SetItemText(1005, KeepConfigText(answered));
  (void)QuerySiblings<PQ_FIRMWARE_VERSION>(deviceFirmware_);  // unanswered: the last known one

  const AdapterTypeEntry* type = nullptr;
  (void)QuerySiblings<PQ_ADAPTER_TYPE>(type);  // unanswered: no type, checked below
  if (type) SetItemText(1013, type->displayName);
  std::string exeDir;
  const bool haveFolder = QuerySiblings<PQ_EXE_DIR>(exeDir);
  std::string version;
  std::string newFirmware;
  if (type && haveFolder && read_local_version(type->section, exeDir, &version)) newFirmware = trim(version);
  SetItemText(1006, VersionsLine(deviceFirmware_, newFirmware));
  (void)QuerySiblings<PQ_ROM_VERSION>(deviceRom_);  // unanswered: the last known one
  // Cleared first, so a failed read leaves no version from an earlier activation for
  // BootLoaderNeeded to compare in OnWizardNext.
  newRom_.clear();
  if (type && haveFolder && read_eboot_version(type->section, exeDir, &version)) newRom_ = trim(version);

  // The hints are built from the Next button's current caption, so they name the button as the
  // user sees it.
  const std::string next = trim_to_letters(Sheet()->nextButton()->text().toStdString());
  SetStatus(StartHint(next), STATUS_COLOR_NORMAL);
  retryHint_ = RetryHint(next);
  progress_->SetRange(0, 100);
  ReadFlashSettings(haveFolder ? exeDir : std::string(), settings_);
  ShowWarningLine();
  return CTooltipPropertyPageEx::OnSetActive();
}

void CFlashPage::ShowWarningLine() {
  warning_->setText(ShownText(settings_.warningText));
  QPalette colours = warning_->palette();
  colours.setColor(QPalette::WindowText, ColourOf(settings_.warnColor));
  warning_->setPalette(colours);
  warning_->setVisible(settings_.warningShown);
}

// Runs one whole update before it returns the move. The folders, the address and the adapter type
// are required: if one is missing the page stays, with the buttons and the failure count
// untouched.
int CFlashPage::OnWizardNext() {
  const bool expert = theApp.bExpert;
  FlashData data;
  int udpPort = kDefaultUdpPort;
  if (!QuerySiblings<PQ_TEMP_DIR>(data.tmpDir) || !QuerySiblings<PQ_EXE_DIR>(data.exePath) ||
      !QuerySiblings<PQ_IP_TEXT>(data.ip) || !QuerySiblings<PQ_ADAPTER_TYPE>(data.pAdapterType) ||
      !data.pAdapterType)
    return kStayOnPage;
  (void)QuerySiblings<PQ_UDP_PORT>(udpPort);  // unanswered: the default port
  SetWizardButtons(0);

  bool defaultIp = false;
  (void)QuerySiblings<PQ_DEFAULT_IP>(defaultIp);  // each of these keeps its default unanswered
  (void)QuerySiblings<PQ_FTP_USER>(data.ftpUser);
  (void)QuerySiblings<PQ_FTP_PASSWORD>(data.ftpPass);
  (void)QuerySiblings<PQ_FTP_AVAILABLE>(data.ftpAvail);
  (void)QuerySiblings<PQ_FTP_PORT>(data.ftpPort);
  (void)QuerySiblings<PQ_USE_FTP_COPY>(data.bUseFTPCopy);
  Sheet()->cancelButton()->setEnabled(false);
  data.port = static_cast<std::uint16_t>(udpPort);
  // Must come before RunJob: the job's reboot waits probe the address and port stored here.
  AimRebootWait(data.ip, data.port);
  // The copy by FTP needs a working FTP login, so the wish for it is dropped when none is
  // available.
  if (!data.ftpAvail) data.bUseFTPCopy = false;
  // A device at the default address may need the route once more; without it the job's own
  // errors tell.
  if (defaultIp) (void)add_device_route(kDefaultDeviceAddress);

  data.bRepairDev = bRepairDev_;
  data.bUseOldCfg = bUseOldCfg_;
  data.retries = settings_.retries;
  data.bBrokenBootRom = IsBrokenBootRomVersion(deviceFirmware_);
  data.bUpdateROM = BootLoaderNeeded(newRom_, deviceRom_, bRepairDev_);
  data.pPage = this;
  // Kept beyond this call, because the coldboot dialog and a later PQ_REBOOT_WAIT look up their
  // values by this section.
  runSection_ = data.pAdapterType->section;
  RunJob(data);

  // A job that did not start counts as a failed run.
  const AfterRun after = DecideAfterRun(outcome_.value_or(FlashOutcome{}), failedRuns_, expert);
  failedRuns_ = after.failedRuns;
  if (after.statusId != 0) SetStatus(after.statusId, after.statusColour);
  Sheet()->cancelButton()->setEnabled(true);
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  // Comes after RunJob, whose final Stop has waited for the job's thread to end.
  flash_.DeleteFilesys();
  // Takes effect at the next press of Next, where it goes into the job's data and into
  // BootLoaderNeeded. It is not cleared here; an answer to PQ_REPAIR_DEVICE on a later activation
  // replaces it.
  if (after.repair) bRepairDev_ = true;
  if (after.support != SupportMessage::None)
    Peers().boxes.Show(
        after.support == SupportMessage::First ? settings_.supportText : settings_.support2Text,
        platform::BoxButtons::Ok, platform::BoxIcon::Stop);
  return after.move;
}

void CFlashPage::RunJob(const FlashData& data) {
  // Without this reset, a job that fails to start would be judged by the outcome of the run before
  // it.
  outcome_.reset();
  stopConfirmed_ = false;
  flash_.SetData(data);
  gauge_.pPage = this;
  ShowBusy(true);
  // The gauge runs only beside a job that started. If Start fails, outcome_ stays empty and
  // OnWizardNext counts a failed run.
  if (flash_.Start(kThreadWaitMs, true)) gauge_.Start(kThreadWaitMs, true);
  // The job's calls to the page wait for this thread, so the loop has to keep dispatching or both
  // would stand still. The sleep of 1 ms keeps it from using a full processor core.
  while (flash_.IsRunning()) {
    DispatchPendingMessage();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // However long its last step takes, the job ends before its image is removed.
  flash_.Stop(vwin::kInfinite, true);
  gauge_.Stop(kThreadWaitMs, true);
  EndRebootWait();
  progress_->SetPos(0);
  ShowBusy(false);
}

// True lets the sheet end. After a confirmed stop the rules are skipped, since they would be asked
// about a plain Cancel during a run.
bool CFlashPage::OnQueryCancel() {
  // During a run only a close the user confirmed comes this far.
  const EndDecision decision =
      stopConfirmed_ ? EndDecision::End : DecideEndRequest(EndRequest::Cancel, running_);
  if (decision != EndDecision::End) return false;
  if (running_) {
    // The stop goes first: a job that saw its wait end while still running would go on. The
    // run's own loop then waits for the job to end in order, serving the window meanwhile.
    flash_.RequestStop();
    EndRebootWait();
  }
  return true;
}

// Handles only a close of the sheet for which the rules say to ask; other events go to the base
// class. Returning true keeps the close from the sheet's own handler, so the accepted flag set
// here decides whether the window closes.
bool CFlashPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Sheet() || event->type() != QEvent::Close ||
      DecideEndRequest(EndRequest::Close, running_) != EndDecision::AskToStop)
    return CTooltipPropertyPageEx::eventFilter(watched, event);
  // The run goes on while the question is open; a second close meanwhile is the same one.
  bool stop = false;
  // The message box serves events while it is open, so a second close can arrive inside Show. It
  // finds the flag set, asks nothing and is refused, as stop stays false.
  if (!askingToStop_) {
    askingToStop_ = true;
    stop = StopsRun(
        Peers().boxes.Show(StopRunQuestion(), platform::BoxButtons::YesNo, platform::BoxIcon::Exclamation));
    askingToStop_ = false;
  }
  if (stop) {
    // The sheet ends as on Cancel, which OnQueryCancel now lets stop the run.
    stopConfirmed_ = true;
    // Leads to OnQueryCancel, so stopConfirmed_ has to be set before it.
    Sheet()->reject();
  }
  // As the dialog's own close: the window closes once the sheet has ended.
  event->setAccepted(stop && !Sheet()->isVisible());
  return true;
}

void CFlashPage::ShowBusy(bool busy) {
  running_ = busy;
  if (busy)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

int CFlashPage::OnQuerySiblings(PageQuery& query) {
  switch (query.id()) {
    case PQ_FAILED_COUNT:
      return query.Answer<PQ_FAILED_COUNT>(failedRuns_);
    case PQ_REBOOT_WAIT: {
      const AdapterTypeEntry* type = nullptr;
      (void)QuerySiblings<PQ_ADAPTER_TYPE>(type);  // unanswered: no type
      // The type may still be null here, and the path and section are those of the last run, so
      // they are empty if no job was ever set.
      return query.Answer<PQ_REBOOT_WAIT>(RebootWaitSeconds(type, flash_.Data().exePath, runSection_));
    }
    case PQ_CLOCK_NOT_SET:
      return query.Answer<PQ_CLOCK_NOT_SET>(outcome_.has_value() && outcome_->clockNotSet);
    case PQ_NO_ANSWER_AFTER_RESTART:
      return query.Answer<PQ_NO_ANSWER_AFTER_RESTART>(outcome_.has_value() && outcome_->noAnswerAfterRestart);
    default:
      return 0;
  }
}

void CFlashPage::SetStatus(int stringId, ColorRef colour) {
  SetStatus(firmhand::LoadString(stringId), colour);
}

// Text is the palette role an edit box draws with, where the warning label uses WindowText. The
// repaint shows the line at once.
void CFlashPage::SetStatus(const std::string& text, ColorRef colour) {
  statusColor_ = colour;
  status_->setPlainText(ShownText(text));
  QPalette colours = status_->palette();
  colours.setColor(QPalette::Text, ColourOf(colour));
  status_->setPalette(colours);
  status_->repaint();
}

// Passes an empty cause. Derived pages can override this to change how plain messages are shown;
// FlashStatusCause does not come through here.
void CFlashPage::OnFlashStatus(int stringId, ColorRef colour) {
  const StatusLine line = FlashStatusLine(stringId, colour, retryHint_, {});
  SetStatus(line.text, line.colour);
}

void CFlashPage::FlashStatus(int stringId, ColorRef colour) {
  CallOnWindowThread(this, [&] { OnFlashStatus(stringId, colour); });
}

void CFlashPage::FlashStatusCause(int stringId, const std::string& cause, ColorRef colour) {
  CallOnWindowThread(this, [&] {
    const StatusLine line = FlashStatusLine(stringId, colour, retryHint_, cause);
    SetStatus(line.text, line.colour);
  });
}

// The outcome is stored on the window thread, so OnWizardNext can read it without a lock.
void CFlashPage::FlashDone(const FlashOutcome& outcome) {
  CallOnWindowThread(this, [&] { outcome_ = outcome; });
}

void CFlashPage::FlashGauge(int position) {
  CallOnWindowThread(this, [&] { progress_->SetPos(position); });
}

void CFlashPage::FlashColor(ColorRef colour) {
  CallOnWindowThread(this, [&] { progress_->SetBarColor(colour); });
}

// The calling thread waits for the user's answer, which is why the lambda can write to a local by
// reference. The answer starts as cancel, so only a confirmed dialog gives DIALOG_OK.
int CFlashPage::FlashColdboot(int kind) {
  int answer = DIALOG_CANCEL;
  CallOnWindowThread(this, [&] {
    const ColdbootDialog dialog = ColdbootDialogOf(kind, flash_.Data().exePath, runSection_);
    const WarnRequest request{dialog.text, dialog.colour, dialog.fontHeight, dialog.showCancel};
    answer = Peers().dialogs.Warn(request) ? DIALOG_OK : DIALOG_CANCEL;
  });
  return answer;
}

bool CFlashPage::RepairPrompt() {
  bool ok = false;
  CallOnWindowThread(this, [&] {
    ok = Peers().boxes.Show(settings_.repairText, platform::BoxButtons::OkCancel, platform::BoxIcon::None) ==
         platform::BoxAnswer::Ok;
  });
  return ok;
}

bool CFlashPage::StartRebootWait(int tickLimit) {
  CallOnWindowThread(this, [&] {
    // The probe thread works on rebootWait_, so it must have ended before Begin sets up the new
    // wait.
    probe_.Stop(vwin::kInfinite, true);  // the tick that ended the last wait may still be returning
    rebootWait_.Begin(probeAddress_, probePort_, tickLimit);
    rebootTimer_.start(rebootWait_.PeriodMs());
  });
  return true;
}

void CFlashPage::OnRebootTimer() {
  // An id of 0 means that no wait is under way, so the timer stops itself instead of probing
  // again.
  if (rebootWait_.TimerId() == 0) {
    rebootTimer_.stop();
    return;
  }
  // A tick still waiting for its answer takes this one's place.
  if (!probe_.IsRunning()) probe_.Start(kThreadWaitMs, true);
}

void CFlashPage::AimRebootWait(const std::string& address, std::uint16_t port) {
  probeAddress_ = address;
  probePort_ = port;
}

// Does no harm when no wait is running: RunJob calls it after every job, whether or not that job
// restarted the device.
void CFlashPage::EndRebootWait() {
  rebootTimer_.stop();
  rebootWait_.End();
}
