/*
 * Ties the page's controls to core_, which holds the state and takes the decisions. A change of
 * type, the page's activation and Next follow one path: ReadControls copies the check boxes into
 * the core, the core acts, and ShowCore writes the outcome back. Without ReadControls first,
 * ShowCore would overwrite what the user just ticked. Ask collects the sibling pages' answers for
 * the core's steps, and the dialog methods at the end let the core reach the user in the middle of
 * a step.
 */
#include "wizard/gui/config_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "wizard/cellora_rescue.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/cellora_rescue_ui.h"
#include "wizard/gui/hyperlink.h"
#include "wizard/gui/wizard_dialogs.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

namespace {

// The wait cursor of the page's long steps, and the normal one while a step asks the user.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Takes one cursor off Qt's override stack and pushes a wait cursor again at the end. During Next
// a message box lowers the depth from 1 to 0 and brings it back to 1, so the enclosing WaitCursor
// still has an entry to remove. With no override cursor set it does nothing.
class NormalCursor {
 public:
  NormalCursor() : waiting_(QApplication::overrideCursor() != nullptr) {
    if (waiting_) QApplication::restoreOverrideCursor();
  }
  ~NormalCursor() {
    if (waiting_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;

 private:
  bool waiting_;
};

}  // namespace

CConfigPage::CConfigPage()
    : CTooltipPropertyPageEx(kConfigTemplate, firmhand::IDS_CURRENT_CONFIGURATION), core_(*this) {}

bool CConfigPage::OnInitDialog() {
  if (!CTooltipPropertyPageEx::OnInitDialog()) return false;
  const DeviceTypeControls type = AddDeviceTypeControls(
      kConfigTemplate, [this] { OnSelchangeType(); }, [this] { OnProductInfo(); });
  typeBox_ = type.typeBox;
  description_ = type.description;
  infoLink_ = type.link;
  keepConfig_ = new QCheckBox(TemplateText(kConfigTemplate, 1016));
  useFtpCopy_ = new QCheckBox(TemplateText(kConfigTemplate, 1017));
  mailTraps_ = new QCheckBox(TemplateText(kConfigTemplate, 1018));

  auto* layout = new QVBoxLayout(Body());
  layout->addLayout(type.row);
  layout->addWidget(type.box, 1);
  layout->addWidget(keepConfig_);
  layout->addWidget(useFtpCopy_);
  layout->addWidget(mailTraps_);

  RegisterControl(1016, keepConfig_);
  RegisterControl(1017, useFtpCopy_);
  RegisterControl(1018, mailTraps_);
  // setChecked does not emit clicked, so ShowCore can set the box without running this.
  QObject::connect(keepConfig_, &QCheckBox::clicked, this, [this] {
    ReadControls();
    core_.OnKeepClicked();
  });

  // The core is filled before the first ShowCore; the new check boxes are not read, so the core's
  // own values appear.
  core_.Init(theApp.exeDir);
  ShowCore();
  return true;
}

ConfigQuery CConfigPage::Ask() const {
  // An unanswered field stays empty, which keeps it distinct from an answer of zero or an empty
  // text.
  ConfigQuery query;
  Ask<PQ_IP_TEXT>(query.ipText);
  Ask<PQ_FTP_USER>(query.ftpUser);
  Ask<PQ_FTP_PASSWORD>(query.ftpPassword);
  Ask<PQ_FTP_PORT>(query.ftpPort);
  Ask<PQ_FTP_AVAILABLE>(query.ftpAvailable);
  Ask<PQ_DEVICE_CHECKED>(query.deviceChecked);
  Ask<PQ_REPAIR_DEVICE>(query.repairDevice);
  Ask<PQ_FIRMWARE_VERSION>(query.firmwareVersion);
  Ask<PQ_FAILED_COUNT>(query.failedCount);
  return query;
}

void CConfigPage::ReadControls() {
  core_.bKeepConfig = keepConfig_->isChecked() ? 1 : 0;
  core_.bUseFtpCopy = useFtpCopy_->isChecked() ? 1 : 0;
  core_.bMailTraps = mailTraps_->isChecked() ? 1 : 0;
}

void CConfigPage::ShowCore() {
  {
    // Clearing, refilling and selecting all move the current index; unblocked, those signals could
    // lead back into OnSelchangeType in the middle of the update.
    const QSignalBlocker quiet(typeBox_);
    // The counts are compared first, so the loop cannot index past the core's items.
    bool same = typeBox_->count() == static_cast<int>(core_.items.size());
    for (int row = 0; same && row < typeBox_->count(); ++row)
      same = typeBox_->itemText(row).toStdString() == core_.items[static_cast<std::size_t>(row)].text;
    if (!same) {
      typeBox_->clear();
      for (const TypeListItem& item : core_.items) typeBox_->addItem(QString::fromStdString(item.text));
    }
    typeBox_->setCurrentIndex(core_.currentRow);
  }
  typeBox_->setEnabled(core_.typeComboEnabled);
  description_->setText(QString::fromStdString(core_.descriptionText));
  infoLink_->setVisible(core_.linkShown);
  keepConfig_->setChecked(core_.bKeepConfig != 0);
  keepConfig_->setEnabled(core_.keepEnabled);
  useFtpCopy_->setChecked(core_.bUseFtpCopy != 0);
  useFtpCopy_->setEnabled(core_.ftpCopyEnabled);
  mailTraps_->setChecked(core_.bMailTraps != 0);
  mailTraps_->setVisible(core_.mailTrapsShown);
  SetWizardButtons(core_.buttons);
}

void CConfigPage::OnSelchangeType() {
  ReadControls();
  core_.OnSelchangeType(typeBox_->currentIndex());
  infoLink_->SetVisited(false);
  ShowCore();
}

void CConfigPage::OnProductInfo() {
  const AdapterTypeEntry* type = core_.selectedType;
  // Without a chosen type, or with one that names no info file, the click does nothing.
  if (!type || type->info.empty()) return;
  CHyperLink::GotoURL(Peers().shell, package_path(core_.exeDir, type->info));
}

bool CConfigPage::OnSetActive() {
  ReadControls();
  {
    const WaitCursor wait;
    core_.OnSetActive(Ask());
  }
  ShowCore();
  return CTooltipPropertyPageEx::OnSetActive();
}

int CConfigPage::OnWizardNext() {
  ReadControls();
  int result = 0;
  {
    const WaitCursor wait;
    // The answers are collected anew for each step, so what changed on other pages since
    // activation counts.
    result = core_.OnWizardNext(Ask());
  }
  ShowCore();
  return result;
}

int CConfigPage::OnWizardBack() { return core_.OnWizardBack(Ask()); }

int CConfigPage::OnQuerySiblings(PageQuery& query) { return core_.OnQuerySiblings(query); }

// Ask() queries the sibling pages here too, so they must still be able to answer while this page
// goes away.
void CConfigPage::OnDestroy() { core_.RemoveTempDir(Ask()); }

bool CConfigPage::RescueCelloraLogs() {
  const ConfigQuery asked = Ask();
  std::optional<DeviceFtpAccess> device;
  // Access needs all four answers; if one is missing, device stays empty and the rescue receives
  // no login. An empty text still counts as an answer.
  if (asked.ipText && asked.ftpUser && asked.ftpPassword && asked.ftpPort)
    device = DeviceFtpAccess{*asked.ipText, *asked.ftpUser, *asked.ftpPassword, *asked.ftpPort};
  QtCelloraRescueUi ui(Peers().boxes, Peers().dialogs);
  const std::string info = SelectedType() ? SelectedType()->info : std::string();
  // The leading :: picks the free function; the bare name would find this member, which takes no
  // arguments.
  return ::RescueCelloraLogs(CelloraLogs(), ExeDir(), info, TempDir(), device, ui);
}

platform::BoxAnswer CConfigPage::Show(const std::string& text, platform::BoxButtons buttons,
                                      platform::BoxIcon icon) {
  const NormalCursor normal;
  return Peers().boxes.Show(text, buttons, icon);
}

bool CConfigPage::Warn(const std::string& text, bool showCancel) {
  const NormalCursor normal;
  WarnRequest request;
  request.text = text;
  request.showCancel = showCancel;
  return Peers().dialogs.Warn(request);
}

std::optional<std::string> CConfigPage::ChooseFolder(const std::string& title) {
  const NormalCursor normal;
  return Peers().dialogs.ChooseFolder(title);
}

// The resource id is ignored: whichever wave the core asks for, the sheet's one alert plays.
void CConfigPage::PlayWave(int) { Peers().dialogs.PlayAlert(); }
