#include "wizard/gui/connection_page.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/qt/event_pump.h"
#include "support/debug_report.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

namespace {

// The lines of a normal check: four probes and the port check.
constexpr int kOutputLines = 5;

}  // namespace

CConnectionPage::CConnectionPage() : CConnectionPage(kConnectionTemplate) {}

CConnectionPage::CConnectionPage(int templateId)
    : CTooltipPropertyPageEx(templateId, firmhand::IDS_FIND_DEVICE), thread_(*this, route_) {}

CConnectionPage::~CConnectionPage() {
  // The thread's lines come to this page through the window thread: serve them while it ends.
  thread_.Stop(vwin::kInfinite, true);
  if (running_) QApplication::restoreOverrideCursor();
}

bool CConnectionPage::OnInitDialog() {
  if (!CTooltipPropertyPageEx::OnInitDialog()) return false;
  connectionControls_ = new QWidget(Body());

  address_ = new QLineEdit;
  port_ = new QLineEdit;
  port_->setValidator(new QIntValidator(0, 65535, port_));
  check_ = new QPushButton(TemplateText(kConnectionTemplate, 1000));
  output_ = new QPlainTextEdit;
  output_->setReadOnly(true);
  output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A whole check (four probe lines and the port check) is seen without scrolling; the box
  // counts a line as seen only when it ends above its last row of pixels.
  output_->ensurePolished();
  output_->setMinimumHeight(kOutputLines * output_->fontMetrics().lineSpacing() +
                            2 * (output_->frameWidth() + qCeil(output_->document()->documentMargin())) + 1);
  QPalette white = output_->palette();
  white.setColor(QPalette::Base, Qt::white);
  output_->setPalette(white);
  // The animation plays by itself while a check runs.
  animation_ = new QProgressBar;
  animation_->setRange(0, 0);
  animation_->setTextVisible(false);
  animation_->setMaximumWidth(48);
  animation_->hide();

  auto* checkBox = new QGroupBox(TemplateText(kConnectionTemplate, 9001));
  auto* checkGrid = new QGridLayout(checkBox);
  checkGrid->addWidget(BuddyLabel(kConnectionTemplate, 9002, address_), 0, 0);
  checkGrid->addWidget(address_, 0, 1);
  checkGrid->addWidget(BuddyLabel(kConnectionTemplate, 9003, port_), 0, 2);
  checkGrid->addWidget(port_, 0, 3);
  checkGrid->addWidget(check_, 1, 0);
  checkGrid->addWidget(animation_, 1, 1, Qt::AlignLeft);
  checkGrid->addWidget(output_, 2, 0, 1, 4);
  checkGrid->setColumnStretch(1, 1);

  repair_ = new QCheckBox(TemplateText(kConnectionTemplate, 1037));

  ftpUser_ = ReadOnlyField();
  ftpPass_ = new QLineEdit;
  ftpPass_->setEchoMode(QLineEdit::Password);
  ftpPort_ = ReadOnlyField();
  ftpPort_->setValidator(new QIntValidator(0, 65535, ftpPort_));
  active_ = new QRadioButton(TemplateText(kConnectionTemplate, 1400));
  passive_ = new QRadioButton(TemplateText(kConnectionTemplate, 1401));
  auto* mode = new QButtonGroup(connectionControls_);
  mode->addButton(active_);
  mode->addButton(passive_);
  auto* hint = new QLabel(TemplateText(kConnectionTemplate, 9008));
  hint->setWordWrap(true);

  auto* ftpBox = new QGroupBox(TemplateText(kConnectionTemplate, 9004));
  auto* ftpGrid = new QGridLayout(ftpBox);
  ftpGrid->addWidget(BuddyLabel(kConnectionTemplate, 9005, ftpUser_), 0, 0);
  ftpGrid->addWidget(ftpUser_, 0, 1);
  ftpGrid->addWidget(active_, 0, 2);
  ftpGrid->addWidget(BuddyLabel(kConnectionTemplate, 9006, ftpPass_), 1, 0);
  ftpGrid->addWidget(ftpPass_, 1, 1);
  ftpGrid->addWidget(passive_, 1, 2);
  ftpGrid->addWidget(BuddyLabel(kConnectionTemplate, 9007, ftpPort_), 2, 0);
  ftpGrid->addWidget(ftpPort_, 2, 1);
  ftpGrid->addWidget(hint, 2, 2);
  ftpGrid->setColumnStretch(1, 1);

  auto* controls = new QVBoxLayout(connectionControls_);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->addWidget(checkBox, 1);
  controls->addWidget(repair_);
  controls->addWidget(ftpBox);
  pageLayout_ = new QVBoxLayout(Body());
  pageLayout_->addWidget(connectionControls_, 1);
  // The template's height holds a whole check in the output box only with the rows of the page
  // closer together than the style's spacing.
  for (QGridLayout* grid : {checkGrid, ftpGrid}) {
    QMargins margins = grid->contentsMargins();
    margins.setTop(margins.top() / 2);
    margins.setBottom(margins.bottom() / 2);
    grid->setContentsMargins(margins);
    grid->setVerticalSpacing(grid->verticalSpacing() / 2);
  }
  controls->setSpacing(controls->spacing() / 2);

  RegisterControl(1022, address_);
  RegisterControl(1023, port_);
  RegisterControl(1000, check_);
  RegisterControl(1002, output_);
  RegisterControl(1003, animation_);
  RegisterControl(1037, repair_);
  RegisterControl(1010, ftpUser_);
  RegisterControl(1011, ftpPass_);
  RegisterControl(1012, ftpPort_);
  RegisterControl(1400, active_);
  RegisterControl(1401, passive_);
  QObject::connect(check_, &QPushButton::clicked, this, [this] { OnCheckDevice(); });
  // Tab follows the page's data: the check with its output, the FTP login, the repair box and
  // the FTP mode, wherever the layout puts them.
  QWidget* const tabOrder[] = {address_, port_,    check_,  output_, ftpUser_,
                               ftpPass_, ftpPort_, repair_, active_, passive_};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  const FtpLogin login = read_ftp_login(theApp.exeDir);
  ftpUser_->setText(QString::fromStdString(login.user));
  ftpPass_->setText(QString::fromStdString(login.password));
  ftpPort_->setText(QString::number(ftpPortValue_));
  address_->setText(QString::fromLatin1(kDefaultDeviceAddress));
  port_->setText(QString::number(portValue_));
  if (theApp.bMultiFlash30 || theApp.bMultiFlash56) repair_->setChecked(true);
  if (theApp.bRepairMode) {
    repair_->setChecked(true);
    repair_->setEnabled(false);
    ftpPass_->setEnabled(false);
  }
  active_->setChecked(true);
  return true;
}

bool CConnectionPage::OnSetActive() {
  SetWizardButtons(PSWIZB_NEXT);
  bResolved_ = bCheckPassed_ = false;
  pendingMove_.reset();
  if (!running_) animation_->hide();
  const bool shown = CTooltipPropertyPageEx::OnSetActive();
  // The address Lookout handed over replaces whatever was typed, each time; the multi-flash
  // page's devices all have the default address.
  if (TemplateId() == kConnectionTemplate && !theApp.ip.empty())
    address_->setText(QString::fromStdString(theApp.ip));
  YDbgTrace("CConnectionPage: address %s\n", address_->text().toStdString().c_str());
  return shown;
}

bool CConnectionPage::ReadPortFields() {
  const std::pair<QLineEdit*, int*> fields[] = {{port_, &portValue_}, {ftpPort_, &ftpPortValue_}};
  for (const auto& [field, value] : fields) {
    const Result read = ReadPortField(field->text().toStdString(), value);
    if (read) continue;
    Peers().boxes.Show(read.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
    field->setFocus();
    return false;
  }
  return true;
}

CheckRequest CConnectionPage::Request() const {
  CheckRequest request;
  request.address = address_->text().toStdString();
  request.port = static_cast<std::uint16_t>(portValue_);
  request.portCheck = !theApp.bExpert && !theApp.bMultiFlash30 && !theApp.bMultiFlash56;
  request.exeDir = theApp.exeDir;
  return request;
}

bool CConnectionPage::StartWork(bool next) {
  if (running_) return false;
  // A port field that holds no port stops the step before anything is sent.
  if (!ReadPortFields()) return false;
  if (next) {
    // Every later FTP operation of the run takes the mode chosen here.
    theApp.bFtpActive = active_->isChecked() ? 1 : 0;
    NextRequest request;
    request.check = Request();
    request.repair = repair_->isChecked();
    request.checkPassed = bCheckPassed_;
    request.checkedAddress = ipBytes_;
    request.ftpUser = ftpUser_->text().toStdString();
    request.ftpPassword = ftpPass_->text().toStdString();
    request.ftpPort = ftpPortValue_;
    thread_.SetNext(request);
  } else {
    thread_.SetCheck(Request());
  }
  ShowBusy(true);
  if (!thread_.Start(vwin::kInfinite, true)) {
    ShowBusy(false);
    return false;
  }
  return true;
}

void CConnectionPage::ShowBusy(bool busy) {
  if (busy == running_) return;
  running_ = busy;
  // Disabling the focused button would hand the focus on to the next field that takes input (the
  // FTP password, its text selected, so a key pressed during the check would type over it): the
  // page holds it meanwhile, and a check started from the keyboard gives it back, so Space
  // starts the next check.
  if (busy) checkHadFocus_ = check_->hasFocus();
  if (busy && checkHadFocus_) setFocus(Qt::OtherFocusReason);
  check_->setEnabled(!busy);
  if (!busy && checkHadFocus_) check_->setFocus();
  animation_->setVisible(busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void CConnectionPage::OnCheckDevice() { StartWork(false); }

int CConnectionPage::OnWizardNext() {
  if (pendingMove_) {
    const int move = *pendingMove_;
    pendingMove_.reset();
    return move;
  }
  StartWork(true);
  return kStayOnPage;
}

// The thread's calls come here from the thread; the box is changed on the window thread, which
// shows each line before the check goes on.
void CConnectionPage::ClearOutput() {
  CallOnWindowThread(this, [this] { output_->clear(); });
}

void CConnectionPage::AppendOutput(const std::string& text) {
  CallOnWindowThread(this, [this, &text] {
    output_->moveCursor(QTextCursor::End);
    output_->insertPlainText(ShownText(text));
    output_->repaint();
  });
}

void CConnectionPage::CheckFinished(const NextOutcome& outcome) {
  CallOnWindowThread(this, [this, &outcome] {
    finished_ = outcome;
    // Taken once the thread has returned from this call: a message box here would hold it.
    QMetaObject::invokeMethod(
        this, [this] { TakeOutcome(*finished_); }, Qt::QueuedConnection);
  });
}

void CConnectionPage::TakeOutcome(const NextOutcome& outcome) {
  ShowBusy(false);
  if (outcome.check.resolved) {
    ipBytes_ = outcome.check.address;
    ipAddress_ = ipBytes_.Number();
    bResolved_ = true;
  }
  bCheckPassed_ = outcome.checkPassed;
  // Only a Next that goes on decides the FTP login; a check alone leaves it as it was.
  if (outcome.page != NextPage::Stay) ftpAvail_ = outcome.ftpAvail;
  if (!outcome.message.empty())
    Peers().boxes.Show(outcome.message, platform::BoxButtons::Ok, platform::BoxIcon::None);
  switch (outcome.page) {
    case NextPage::Stay:
      if (!outcome.message.empty()) address_->setFocus();
      return;
    case NextPage::Info:
      pendingMove_ = 0;
      break;
    case NextPage::ConfigPage:
      pendingMove_ = kConfigTemplate;
      break;
  }
  Sheet()->PressNext();
}

bool CConnectionPage::ResolveAddress() {
  DeviceAddress address;
  if (!::ResolveAddress(address_->text().toStdString(), &address, route_)) return false;
  ipBytes_ = address;
  ipAddress_ = address.Number();
  bResolved_ = true;
  return true;
}

int CConnectionPage::OnQuerySiblings(PageQuery& query) {
  switch (query.id()) {
    case PQ_IP_ADDRESS:
      return query.Answer<PQ_IP_ADDRESS>(ipAddress_);
    case PQ_IP_TEXT:
      return query.Answer<PQ_IP_TEXT>(ipBytes_.Text());
    case PQ_DEVICE_CHECKED:
      return query.Answer<PQ_DEVICE_CHECKED>(bResolved_);
    case PQ_REPAIR_DEVICE:
      return query.Answer<PQ_REPAIR_DEVICE>(repair_->isChecked());
    case PQ_DEFAULT_IP:
      return query.Answer<PQ_DEFAULT_IP>(ipBytes_.IsDefault());
    case PQ_UDP_PORT:
      return query.Answer<PQ_UDP_PORT>(portValue_);
    case PQ_FTP_USER:
      return query.Answer<PQ_FTP_USER>(ftpUser_->text().toStdString());
    case PQ_FTP_PASSWORD:
      return query.Answer<PQ_FTP_PASSWORD>(ftpPass_->text().toStdString());
    case PQ_FTP_AVAILABLE:
      return query.Answer<PQ_FTP_AVAILABLE>(ftpAvail_);
    case PQ_FTP_PORT:
      return query.Answer<PQ_FTP_PORT>(ftpPortValue_);
    default:
      return 0;
  }
}
