/*
 * Runs the flashing of several devices behind a relay box from one wizard page. OnWizardNext
 * gathers the siblings' answers into lastJob_ and calls job_.Run, which returns once the run is
 * over; meanwhile the job works through this page's methods to show progress, wait, build the
 * image and flash. Wait serves window messages, so button handlers can run while Run is still on
 * the stack. That is why they test job_.Running, and why a Cancel during a run is only noted in
 * cancelAfterRun_ and carried out afterwards.
 */
#include "wizard/gui/multi_flash_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "platform/qt/event_pump.h"
#include "support/paths.h"
#include "wizard/adapter_ini.h"
#include "wizard/connection_rules.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/color_progress_ctrl.h"
#include "wizard/gui/colour.h"
#include "wizard/gui/wizard_dialogs.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/multi_flash_rules.h"
#include "wizard/net_ops.h"
#include "wizard/sheet_rules.h"

namespace {

constexpr int kBlinkPeriodMs = 500;
constexpr int kDeviceRows = 19;  // 56 devices in three columns
constexpr int kLightSize = 14;   // a device's coloured label
// The three numbers from here on are bases to which the zero-based device is added: device 5 has
// button 1166, light 1056 and MAC 1387.
constexpr int kButtonId = 1161;
constexpr int kLabelId = 1051;
constexpr int kMacId = 1382;
constexpr int kStopId = 1272;
constexpr int kAllOffId = 1273;
constexpr int kCountId = 1276;

// Lets each derived page name its relay box type while the base class creates the box, since only
// the base has the port and the timing. The box gets references to both.
template <class Box>
std::unique_ptr<RelayBox> MakeBox(RelayPort& port, const MultiFlashTiming& timing) {
  return std::make_unique<Box>(port, timing);
}

}  // namespace

// The box is made during this initialisation from relayPort_ and timing_, so both must be declared
// ahead of job_ in the class.
CMultiFlashPage::CMultiFlashPage(BoxMaker makeBox)
    : CFlashPage(kMultiFlashTemplate), job_(makeBox(relayPort_, timing_), *this, link_, timing_) {
  connect(&blinkTimer_, &QTimer::timeout, this, [this] { OnBlink(); });
}

CMultiFlashPage::~CMultiFlashPage() {
  blinkTimer_.stop();
  // The job reaches this page's own members (its status goes to the run's device): end the job
  // before they go.
  FlashThread().RequestStop();
  // The Stop that follows waits without a limit, so the stop request and the end of the reboot
  // wait have to come first. The file system is deleted only after that wait, when the thread no
  // longer needs it.
  EndRebootWait();
  (void)FlashThread().Stop(vwin::kInfinite, true);
  FlashThread().DeleteFilesys();
}

CMultiFlashPage30::CMultiFlashPage30() : CMultiFlashPage(&MakeBox<RelayBox30>) {}

CMultiFlashPage56::CMultiFlashPage56() : CMultiFlashPage(&MakeBox<RelayBox56>) {}

bool CMultiFlashPage::OnInitDialog() {
  // Goes past CFlashPage to the class above it, because this page arranges the controls from
  // MakeFlashControls in its own layout.
  CTooltipPropertyPageEx::OnInitDialog();
  MakeFlashControls();
  count_ = new QLineEdit;
  // Zero is accepted while typing; OnWizardNext raises it to 1 before a run.
  count_->setValidator(new QIntValidator(0, job_.MaxDevices(), count_));
  count_->setMaximumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
  status_->setFixedHeight(status_->fontMetrics().lineSpacing() * 2 + 8);
  progress_->setFixedHeight(12);

  auto* group = new QGroupBox(TemplateText(kMultiFlashTemplate, 9001));
  auto* grid = new QGridLayout(group);
  grid->addWidget(BuddyLabel(kMultiFlashTemplate, 9002, deviceType_), 0, 0);
  grid->addWidget(deviceType_, 0, 1);
  grid->addWidget(BuddyLabel(kMultiFlashTemplate, 9003, versions_), 0, 2);
  grid->addWidget(versions_, 0, 3);
  grid->addWidget(BuddyLabel(kMultiFlashTemplate, 9004, keep_), 1, 0);
  grid->addWidget(keep_, 1, 1);
  grid->addWidget(BuddyLabel(kMultiFlashTemplate, 9005, count_), 1, 2);
  grid->addWidget(count_, 1, 3, Qt::AlignLeft);
  grid->addWidget(status_, 2, 0, 1, 4);
  grid->addWidget(warning_, 3, 0, 1, 4);
  grid->addWidget(progress_, 4, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* table = new QGridLayout;
  table->setHorizontalSpacing(4);
  table->setVerticalSpacing(1);
  const QFontMetrics metrics = fontMetrics();
  // Measured on a long caption, so that the columns do not move when SetDeviceButton changes a
  // button's text.
  const int buttonWidth = metrics.horizontalAdvance(QStringLiteral("56: Get MAC")) + 16;
  const int macWidth = metrics.horizontalAdvance(
      QString::fromStdString(widest_mac([&metrics](char c) { return metrics.horizontalAdvance(QChar(c)); })));
  // Every column of devices the box serves keeps the room of a whole MAC, also while fewer
  // devices show, so that the page can be made wide enough for the most (OnSetActive).
  for (int column = 0; column * kDeviceRows < job_.MaxDevices(); ++column) {
    table->setColumnMinimumWidth(column * 3, buttonWidth);
    table->setColumnMinimumWidth(column * 3 + 1, kLightSize);
    table->setColumnMinimumWidth(column * 3 + 2, macWidth);
  }
  devices_.resize(kDeviceSlots);
  // Controls are made for every slot, also for those the box does not serve, so code that walks
  // all slots finds a control in each.
  for (int device = 0; device < kDeviceSlots; ++device) {
    DeviceControls& row = devices_[static_cast<std::size_t>(device)];
    row.button = new QPushButton(QString::number(device + 1));
    row.button->setFixedWidth(buttonWidth);
    row.label = new QLabel;
    row.label->setFixedSize(kLightSize, kLightSize);
    // Without this the label would not paint the Window colour that ShowDevice gives it.
    row.label->setAutoFillBackground(true);
    // A QLabel has no clicked signal, so the page watches the light's events itself in
    // eventFilter.
    row.label->installEventFilter(this);
    row.mac = new QLabel(QStringLiteral("00-00-00-00-00-00"));
    // Each column of devices takes three grid columns. Device 40 has 40 / 19 = 2, so its button is
    // in grid column 6, its light in 7 and its MAC in 8, all in row 40 % 19 = 2.
    const int column = (device / kDeviceRows) * 3;
    table->addWidget(row.button, device % kDeviceRows, column);
    table->addWidget(row.label, device % kDeviceRows, column + 1);
    table->addWidget(row.mac, device % kDeviceRows, column + 2);
    RegisterControl(kButtonId + device, row.button);
    RegisterControl(kLabelId + device, row.label);
    RegisterControl(kMacId + device, row.mac);
    connect(row.button, &QPushButton::clicked, this, [this, device] { OnDeviceButton(device); });
  }
  // The columns keep their width whatever number of devices shows.
  table->setColumnStretch(table->columnCount(), 1);
  stop_ = new QPushButton(TemplateText(kMultiFlashTemplate, kStopId));
  allOff_ = new QPushButton(TemplateText(kMultiFlashTemplate, kAllOffId));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(stop_);
  buttons->addWidget(allOff_);

  auto* layout = new QVBoxLayout(Body());
  layout->addWidget(group);
  layout->addLayout(table);
  layout->addLayout(buttons);
  layout->addStretch(1);

  RegisterControl(1013, deviceType_);
  RegisterControl(1005, keep_);
  RegisterControl(1006, versions_);
  RegisterControl(1030, status_);
  RegisterControl(1038, warning_);
  RegisterControl(1043, progress_);
  RegisterControl(kCountId, count_);
  RegisterControl(kStopId, stop_);
  RegisterControl(kAllOffId, allOff_);
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(allOff_, &QPushButton::clicked, this, [this] { OnAllDevicesOff(); });
  // textEdited reports typing only, so the setText in OnDeviceCountChanged does not call the
  // handler again.
  connect(count_, &QLineEdit::textEdited, this, [this] { OnDeviceCountChanged(); });
  count_->setText(QString::number(job_.DeviceCount()));
  return true;
}

bool CMultiFlashPage::OnSetActive() {
  const bool shown = CFlashPage::OnSetActive();
  const AdapterTypeEntry* type = nullptr;
  std::string exeDir;
  const bool haveFolder = QuerySiblings<PQ_EXE_DIR>(exeDir);
  std::string version;
  if (QuerySiblings<PQ_ADAPTER_TYPE>(type) && type && haveFolder &&
      read_local_version(type->section, exeDir, &version))
    SetItemText(1006, trim(version));
  // Read back from the field, so the job gets the version on display whether or not a local one
  // was found above.
  job_.SetPackageFirmware(versions_->text().toStdString());
  if (haveFolder) job_.SetPortText(read_port_setting(exeDir, job_.PortText()));
  ResetDeviceList();
  // As wide as the devices the box serves need: the template's width may be too narrow for
  // three columns of whole MACs.
  setMinimumWidth(std::max(minimumWidth(), Body()->minimumSizeHint().width()));
  stop_->setEnabled(false);
  blink_ = 0;
  blinkTimer_.start(kBlinkPeriodMs);
  SetStatus(std::string(), STATUS_COLOR_NORMAL);
  return shown;
}

void CMultiFlashPage::ResetDeviceList() {
  job_.ResetDeviceList();
  ShowDeviceRows();
}

void CMultiFlashPage30::ResetDeviceList() {
  CMultiFlashPage::ResetDeviceList();
  // ShowDeviceRows goes no further than the box's maximum, so the rows beyond it would otherwise
  // stay visible.
  for (int device = kMaxDevices30; device < kDeviceSlots; ++device) {
    DeviceButtonOf(device)->hide();
    DeviceLabel(device)->hide();
    MacLabel(device)->hide();
  }
}

void CMultiFlashPage::ShowDeviceRows() {
  for (int device = 0; device < job_.MaxDevices(); ++device) {
    const bool shown = device_shown(device, job_.DeviceCount(), job_.MaxDevices());
    DeviceButtonOf(device)->setVisible(shown);
    DeviceLabel(device)->setVisible(shown);
    MacLabel(device)->setVisible(shown);
  }
}

void CMultiFlashPage::OnDeviceCountChanged() {
  job_.SetDeviceCount(count_->text().toInt());
  // Text that is no number counts as 0. The field is rewritten only when it differs from what the
  // job kept, which leaves the text cursor alone during ordinary typing.
  const QString kept = QString::number(job_.DeviceCount());
  if (count_->text() != kept) count_->setText(kept);
  ShowDeviceRows();
}

int CMultiFlashPage::OnWizardNext() {
  if (job_.Running()) return kStayOnPage;  // Next offered while the devices are read
  FlashData data;
  int udpPort = kDefaultUdpPort;
  std::uint32_t number = 0;
  // These answers are required: if one is missing, or the adapter type is null, the page stays and
  // nothing is started.
  if (!QuerySiblings<PQ_TEMP_DIR>(data.tmpDir) || !QuerySiblings<PQ_EXE_DIR>(data.exePath) ||
      !QuerySiblings<PQ_IP_TEXT>(data.ip) || !QuerySiblings<PQ_UDP_PORT>(udpPort) ||
      !QuerySiblings<PQ_IP_ADDRESS>(number) || !QuerySiblings<PQ_ADAPTER_TYPE>(data.pAdapterType) ||
      !data.pAdapterType)
    return kStayOnPage;
  // The run needs a device; the field may have been emptied.
  job_.SetDeviceCount(std::max(1, count_->text().toInt()));
  count_->setText(QString::number(job_.DeviceCount()));
  (void)QuerySiblings<PQ_FTP_USER>(data.ftpUser);  // each of these keeps its default unanswered
  (void)QuerySiblings<PQ_FTP_PASSWORD>(data.ftpPass);
  (void)QuerySiblings<PQ_FTP_PORT>(data.ftpPort);
  (void)QuerySiblings<PQ_FTP_AVAILABLE>(data.ftpAvail);
  data.port = static_cast<std::uint16_t>(udpPort);
  AimRebootWait(data.ip, data.port);
  // Every device is powered at the default address; without the route the devices' own
  // checks tell.
  (void)add_device_route(kDefaultDeviceAddress);

  data.bUseOldCfg = bUseOldCfg_;
  data.retries = 1;
  data.bUpdateROM = true;
  data.bMultiFlash30 = true;
  data.pPage = this;
  // BuildImage and RunFlashJob read this copy while Run is working, so it must be complete before
  // Run is called.
  lastJob_ = data;
  link_.Aim(data.ip, data.port, data.exePath);
  // Cleared before the run, since OnQueryCancel may set it while Run serves messages.
  cancelAfterRun_ = false;

  const MultiFlashOutcome outcome = job_.Run();
  // OnStop changed this caption to the waiting text, so it is put back for the next run.
  stop_->setText(QString::fromStdString(firmhand::LoadString(firmhand::IDS_STOP_FLASHING)));
  if (cancelAfterRun_) {
    // The wizard closes once this call has returned.
    QTimer::singleShot(0, Sheet(), [sheet = Sheet()] { sheet->PressCancel(); });
    return kStayOnPage;
  }
  ShowOutcome(outcome);
  return kStayOnPage;
}

void CMultiFlashPage::ShowOutcome(MultiFlashOutcome outcome) {
  const std::string text = outcome_message(outcome, job_.PortText());
  if (!text.empty()) Peers().boxes.Show(text, platform::BoxButtons::Ok, platform::BoxIcon::None);
}

bool CMultiFlashPage::OnQueryCancel() {
  if (!job_.Running()) return CFlashPage::OnQueryCancel();
  // A device's job ends first, then the run switches every output off.
  job_.RequestStop();
  // Returning false refuses the close for now. The handler that started the work finds this flag
  // when the job returns and presses Cancel again, which then finds no job running.
  cancelAfterRun_ = true;
  return false;
}

void CMultiFlashPage::OnStop() {
  // Noted before the button is disabled below, because a disabled button loses the focus. Phase
  // uses it at the end of the run.
  stopHadFocus_ = stop_->hasFocus();
  job_.RequestStop();
  stop_->setText(QString::fromStdString(firmhand::LoadString(firmhand::IDS_WAITING)));
  stop_->setEnabled(false);
}

void CMultiFlashPage::OnAllDevicesOff() {
  if (job_.Running()) return;
  // Turned off under the keyboard, the button would hand the focus on to the sheet's buttons
  // while the window is served during the exchange: the page holds it meanwhile and the button
  // takes it back, so that no key leaves the page.
  const bool hadFocus = allOff_->hasFocus();
  if (hadFocus) setFocus(Qt::OtherFocusReason);
  allOff_->setEnabled(false);
  cancelAfterRun_ = false;
  const MultiFlashOutcome outcome = job_.AllDevicesOff();
  allOff_->setEnabled(true);
  if (hadFocus) allOff_->setFocus();
  if (cancelAfterRun_) {
    QTimer::singleShot(0, Sheet(), [sheet = Sheet()] { sheet->PressCancel(); });
    return;
  }
  if (outcome != MultiFlashOutcome::Done) ShowOutcome(outcome);
}

void CMultiFlashPage::OnDeviceButton(int device) {
  if (job_.Running() || device >= job_.DeviceCount()) return;
  const bool hadFocus = DeviceButtonOf(device)->hasFocus();  // as for "All devices off"
  if (hadFocus) setFocus(Qt::OtherFocusReason);
  const int state = job_.Slot(device).state;
  // Kept in a variable because the call below may change the device's state, and the undo after it
  // must match what was done before it.
  const bool reading = state == DEV_FLASHED || state == DEV_CHECK_FAILED;
  if (reading)
    setCursor(Qt::WaitCursor);
  else
    allOff_->setEnabled(false);
  cancelAfterRun_ = false;
  const MultiFlashOutcome outcome = job_.DeviceButton(device);
  if (reading)
    unsetCursor();
  else
    allOff_->setEnabled(true);
  // The pressed button may now be disabled, so the focus goes to whichever button device_to_focus
  // picks.
  if (hadFocus) FocusAfterDeviceButton(device);
  if (cancelAfterRun_) {
    QTimer::singleShot(0, Sheet(), [sheet = Sheet()] { sheet->PressCancel(); });
    return;
  }
  if (outcome != MultiFlashOutcome::Done) ShowOutcome(outcome);
}

void CMultiFlashPage::FocusAfterDeviceButton(int device) {
  // Holds one entry for each device in the count, so an index here is also the device number. With
  // no device to pick, the focus goes to "All devices off".
  std::vector<bool> enabled;
  for (int d = 0; d < job_.DeviceCount(); ++d) enabled.push_back(DeviceButtonOf(d)->isEnabled());
  const std::optional<int> next = device_to_focus(device, enabled);
  (next ? DeviceButtonOf(*next) : allOff_)->setFocus();
}

void CMultiFlashPage::OnBlink() {
  const int device = job_.CurrentDevice();
  // Only a device that is being flashed blinks; at other times the timer keeps firing without
  // effect.
  if (device < 0 || device >= job_.DeviceCount() || job_.Slot(device).state != DEV_FLASHING) return;
  ++blink_;
  ShowDevice(device);
}

bool CMultiFlashPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    // Releasing a mouse button on a device's light shows that device's info and ends the event
    // here. Everything else goes on to the base class.
    for (int device = 0; device < job_.DeviceCount(); ++device) {
      if (watched != DeviceLabel(device)) continue;
      Peers().boxes.Show(job_.Slot(device).info, platform::BoxButtons::Ok, platform::BoxIcon::Information);
      return true;
    }
  }
  return CFlashPage::eventFilter(watched, event);
}

// The text goes two ways: to the page's status line and to the job, which notes it for its device.
void CMultiFlashPage::OnFlashStatus(int stringId, ColorRef colour) {
  const std::string text = firmhand::LoadString(stringId);
  SetStatus(text, colour);
  job_.NoteJobStatus(text);
}

void CMultiFlashPage::Status(const std::string& text, ColorRef colour) { SetStatus(text, colour); }

void CMultiFlashPage::Log(const std::string& line) { theApp.Log(line); }

void CMultiFlashPage::ShowDevice(int device) {
  const DeviceSlot& slot = job_.Slot(device);
  QLabel* label = DeviceLabel(device);
  QPalette colours = label->palette();
  // ShowDevice is called again by OnBlink with a higher blink_, so the colour can change while the
  // state stays the same.
  colours.setColor(QPalette::Window, ColourOf(device_colour(slot.state, blink_)));
  label->setPalette(colours);
  MacLabel(device)->setText(QString::fromStdString(slot.mac));
}

void CMultiFlashPage::SetDeviceButton(int device, const DeviceButtonLook& look) {
  DeviceButtonOf(device)->setText(QString::fromStdString(look.caption));
  DeviceButtonOf(device)->setEnabled(look.enabled);
}

void CMultiFlashPage::EnableDeviceButton(int device, bool enable) {
  DeviceButtonOf(device)->setEnabled(enable);
}

// Switches the controls to match the stage of the run. Finished does not turn on Cancel, Back and
// Next again; Reading or Abandoned does that, so one of them has to follow Preparing.
void CMultiFlashPage::Phase(MultiFlashPhase phase) {
  switch (phase) {
    case MultiFlashPhase::Preparing:
      SetWizardButtons(0);
      Sheet()->cancelButton()->setEnabled(false);
      allOff_->setEnabled(false);
      break;
    case MultiFlashPhase::Abandoned:
      Sheet()->cancelButton()->setEnabled(true);
      SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
      allOff_->setEnabled(true);
      break;
    case MultiFlashPhase::Flashing:
      // Stop stays on until the run has ended: it also ends the reboot wait and the reading.
      stop_->setEnabled(true);
      // The number of devices is locked from here until Finished.
      count_->setEnabled(false);
      break;
    case MultiFlashPhase::Reading:
      Sheet()->cancelButton()->setEnabled(true);
      SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
      break;
    case MultiFlashPhase::Finished:
      // Stop and everything else the run turned off may hold or have handed on the keyboard's
      // focus; "All devices off" is the way on that a run always leaves.
      stopHadFocus_ = stopHadFocus_ || stop_->hasFocus();
      stop_->setEnabled(false);
      allOff_->setEnabled(true);
      count_->setEnabled(true);
      // The exchange reads the flag and clears it in one step, so the next run does not inherit
      // it.
      if (std::exchange(stopHadFocus_, false)) allOff_->setFocus();
      break;
  }
}

// Replaces the version that OnSetActive put into the same field.
void CMultiFlashPage::FirmwareSeen(const std::string& version) { SetItemText(1006, version); }

// Keeps the window alive while the job waits. Messages are served at least once, even for 0 ms,
// and the short sleep keeps the loop from using a whole processor. Handlers may run inside this
// call, so a caller must expect job and page state to have changed when it returns.
void CMultiFlashPage::Wait(int ms) {
  // The steady clock is not moved by changes to the system time, so the wait keeps its length.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    DispatchPendingMessage();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < until);
}

Result CMultiFlashPage::BuildImage() {
  // The thread gets the run's data before it builds from them, and the previous file system is
  // deleted before the new one is created.
  FlashThread().SetData(lastJob_);
  FlashThread().DeleteFilesys();
  if (FlashThread().CreateFilesys()) return Result::Success();
  return Result::Failure("building the devices' file system");
}

// The device number is ignored, because each device is flashed with the same lastJob_, address
// included.
Result CMultiFlashPage::RunFlashJob(int) {
  RunJob(lastJob_);  // a job that did not start leaves no outcome: a failed device
  return flash_job_result(LastOutcome());
}
