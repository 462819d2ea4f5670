/*
 * Lets the user pick an adapter type and supplies that choice, the temporary folder and the
 * program folder to the other pages. The types are loaded once into typeList_, turned into items_
 * and shown in the box, whose row number is the index into items_. Each selection change runs
 * OnSelchangeType, which sets the description, the link and the Next button.
 */
#include "wizard/gui/multi_connection_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "support/paths.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/firmhand_app.h"
#include "wizard/gui/hyperlink.h"
#include "wizard/sheet_rules.h"

CMultiConnectionPage::CMultiConnectionPage() : CConnectionPage(kMultiConnectionTemplate) {}

CMultiConnectionPage::~CMultiConnectionPage() { tempDir_.Remove(); }

bool CMultiConnectionPage::OnInitDialog() {
  if (!CConnectionPage::OnInitDialog()) return false;
  ConnectionControls()->hide();

  const DeviceTypeControls type = AddDeviceTypeControls(
      kMultiConnectionTemplate, [this] { OnSelchangeType(); }, [this] { OnProductInfo(); });
  typeBox_ = type.typeBox;
  description_ = type.description;
  link_ = type.link;
  PageLayout()->insertLayout(0, type.row);
  PageLayout()->insertWidget(1, type.box, 1);

  exeDir_ = theApp.exeDir;
  AdapterTypes types = LoadAdapterTypesResult(exeDir_);
  // A failed load is reported but does not end the setup: the box is filled from whatever the list
  // holds.
  if (!types.result)
    Peers().boxes.Show(types.result.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
  typeList_ = std::move(types.list);
  items_ = FillTypeList(typeList_);
  ShowTypeList();
  return true;
}

void CMultiConnectionPage::ShowTypeList() {
  // Clearing and filling the box changes its current row, which would run the selection handler on
  // a half-filled list. OnSetActive therefore calls the handler itself afterwards.
  const QSignalBlocker quiet(typeBox_);
  typeBox_->clear();
  for (const TypeListItem& item : items_) typeBox_->addItem(QString::fromStdString(item.text));
  typeBox_->setCurrentIndex(0);
}

bool CMultiConnectionPage::OnSetActive() {
  // Inserted before the box is refilled so that rows and items_ stay in step; the refill also puts
  // the selection back to row 0.
  InsertTypePlaceholder(items_);
  ShowTypeList();
  tempDir_.Renew();
  const bool shown = CConnectionPage::OnSetActive();
  // Runs after the base class's activation, so the Next button follows the selection made here.
  OnSelchangeType();
  return shown;
}

void CMultiConnectionPage::OnSelchangeType() {
  const int index = typeBox_->currentIndex();
  // An empty box reports index -1, which gives a null item to ChooseType.
  const TypeListItem* item =
      index >= 0 && index < static_cast<int>(items_.size()) ? &items_[static_cast<std::size_t>(index)] : nullptr;
  const TypeChoice choice = ChooseType(item);
  selectedType_ = choice.selectedType;
  description_->setText(QString::fromStdString(choice.description));
  link_->SetVisited(false);
  link_->setVisible(choice.showLink);
  SetWizardButtons(choice.nextEnabled ? PSWIZB_NEXT : 0u);
}

void CMultiConnectionPage::OnProductInfo() {
  if (!selectedType_ || selectedType_->info.empty()) return;
  CHyperLink::GotoURL(Peers().shell, package_path(exeDir_, selectedType_->info));
}

int CMultiConnectionPage::OnWizardNext() {
  // A run never starts without its temporary folder.
  if (const Result tree = tempDir_.Ensure(); !tree) {
    Peers().boxes.Show(tree.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
    return kStayOnPage;
  }
  ResolveAddress();
  ClearFtpAvailable();
  return 0;
}

int CMultiConnectionPage::OnQuerySiblings(PageQuery& query) {
  switch (query.id()) {
    case PQ_IP_ADDRESS:
    case PQ_IP_TEXT:
    case PQ_UDP_PORT:
      return CConnectionPage::OnQuerySiblings(query);
    case PQ_ADAPTER_TYPE:
      // With no type selected the value stays unset although 1 is returned, so whoever asks must
      // also test the pointer for null.
      if (selectedType_) query.Answer<PQ_ADAPTER_TYPE>(selectedType_);
      return 1;
    case PQ_TEMP_DIR:
      return query.Answer<PQ_TEMP_DIR>(tempDir_.path());
    case PQ_EXE_DIR:
      return query.Answer<PQ_EXE_DIR>(exeDir_);
    default:
      return 0;
  }
}
