/*
 * Shows what is known about the device and offers to leave the wizard for its web page. On
 * activation the page gathers the connection settings from its siblings into an InfoQuery, lets
 * the Show functions fill facts_, and ShowFacts copies these into the fields. The same facts_
 * answer the version queries of other pages. Ticking the box swaps Back and Next for Finish, and
 * finishing opens the web page.
 */
#include "wizard/gui/info_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/net_ops.h"
#include "wizard/sheet_rules.h"

namespace {

// OnWizardFinish sleeps this long on the calling thread, but only when the web page could be
// opened.
constexpr unsigned long kWaitAfterBrowserMs = 2000;

}  // namespace

CInfoPage::CInfoPage() : CTooltipPropertyPageEx(kInfoTemplate, firmhand::IDS_DEVICE_INFORMATION) {}

bool CInfoPage::OnInitDialog() {
  if (!CTooltipPropertyPageEx::OnInitDialog()) return false;
  mac_ = ReadOnlyField();
  rom_ = ReadOnlyField();
  firmware_ = ReadOnlyField();
  auto* device = new QGroupBox(TemplateText(kInfoTemplate, 9001));
  auto* grid = new QGridLayout(device);
  grid->addWidget(new QLabel(TemplateText(kInfoTemplate, 9002)), 0, 0);
  grid->addWidget(mac_, 0, 1);
  grid->addWidget(new QLabel(TemplateText(kInfoTemplate, 9003)), 1, 0);
  grid->addWidget(rom_, 1, 1);
  grid->addWidget(new QLabel(TemplateText(kInfoTemplate, 9004)), 2, 0);
  grid->addWidget(firmware_, 2, 1);
  grid->setColumnStretch(1, 1);

  configure_ = new QCheckBox(TemplateText(kInfoTemplate, 1023));
  // The template doubles its '&' as a dialog does; a plain label shows it once.
  auto* note =
      new QLabel(TemplateText(kInfoTemplate, 1044).replace(QStringLiteral("&&"), QStringLiteral("&")));
  note->setWordWrap(true);
  note->setTextFormat(Qt::PlainText);
  auto* config = new QGroupBox(TemplateText(kInfoTemplate, 9005));
  auto* inside = new QVBoxLayout(config);
  inside->addWidget(configure_);
  inside->addWidget(note);

  // Never put into the layout and kept hidden, this field only collects the text that
  // ShowRomVersion passes to its callback.
  toolOutput_ = new QPlainTextEdit(Body());
  toolOutput_->hide();

  auto* layout = new QVBoxLayout(Body());
  layout->addWidget(device);
  layout->addWidget(config);
  layout->addStretch(1);

  RegisterControl(1027, mac_);
  RegisterControl(1009, rom_);
  RegisterControl(1006, firmware_);
  RegisterControl(1023, configure_);
  RegisterControl(1044, note);
  RegisterControl(1002, toolOutput_);
  // The clicked signal comes from the user's action and not from setChecked, so the reset below
  // does not run the handler.
  QObject::connect(configure_, &QCheckBox::clicked, this, [this] { OnConfigureClicked(); });

  configure_->setChecked(false);
  ShowFacts();
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return true;
}

void CInfoPage::OnConfigureClicked() {
  SetWizardButtons(configure_->isChecked() ? PSWIZB_FINISH : PSWIZB_BACK | PSWIZB_NEXT);
}

InfoQuery CInfoPage::AskConnectionPage() const {
  InfoQuery query;
  Ask<PQ_IP_ADDRESS>(query.ipAddress);
  Ask<PQ_IP_TEXT>(query.ipText);
  Ask<PQ_DEFAULT_IP>(query.defaultIp);
  Ask<PQ_UDP_PORT>(query.udpPort);
  Ask<PQ_FTP_AVAILABLE>(query.ftpAvailable);
  Ask<PQ_FTP_USER>(query.ftpUser);
  Ask<PQ_FTP_PASSWORD>(query.ftpPassword);
  Ask<PQ_FTP_PORT>(query.ftpPort);
  return query;
}

bool CInfoPage::OnSetActive() {
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  const InfoQuery query = AskConnectionPage();
  bool checked = false;
  // Unless a sibling answers that the device was checked, nothing is read and facts_ keeps its
  // earlier values, which ShowFacts then displays again.
  if (QuerySiblings<PQ_DEVICE_CHECKED>(checked) && checked) {
    // Override cursors stack up in Qt, so this call needs its restoreOverrideCursor below; an
    // early return in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string& exeDir = theApp.exeDir;
    ShowMacAddress(query, exeDir, facts_);
    toolOutput_->clear();
    ShowRomVersion(query, exeDir, [this](std::string_view text) {
      // insertPlainText writes at the cursor, so it is first moved to the end to keep the pieces
      // of output in order.
      toolOutput_->moveCursor(QTextCursor::End);
      toolOutput_->insertPlainText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    }, facts_);
    ShowFirmwareVersion(query, facts_);
    QApplication::restoreOverrideCursor();
  }
  // The system forgets the device's hardware address once it was read.
  if (query.ipAddress) arp_delete(*query.ipAddress);
  ShowFacts();
  return CTooltipPropertyPageEx::OnSetActive();
}

void CInfoPage::ShowFacts() {
  mac_->setText(QString::fromStdString(facts_.macAddress));
  QPalette palette = mac_->palette();
  // Both colours are set explicitly, so that a red left by an earlier reading goes back to black.
  palette.setColor(QPalette::Text, facts_.macRed ? QColor(255, 0, 0) : QColor(0, 0, 0));
  mac_->setPalette(palette);
  rom_->setText(QString::fromStdString(facts_.romVersion));
  firmware_->setText(QString::fromStdString(facts_.firmwareVersion));
}

int CInfoPage::OnWizardNext() { return 0; }

bool CInfoPage::OnWizardFinish() {
  if (OpenDeviceWebPage()) QThread::msleep(kWaitAfterBrowserMs);
  return true;
}

int CInfoPage::OnQuerySiblings(PageQuery& query) {
  switch (query.id()) {
    case PQ_FIRMWARE_VERSION:
      return query.Answer<PQ_FIRMWARE_VERSION>(facts_.firmwareVersion);
    case PQ_ROM_VERSION:
      return query.Answer<PQ_ROM_VERSION>(facts_.romVersion);
    default:
      return 0;
  }
}
