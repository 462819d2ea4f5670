/*
 * Builds the settings window and the four-field address control inside it. The constructor fills
 * the controls from a copy of the settings; while the dialog is open, the subnet box switches the
 * range controls on and off, and a picked stored entry rewrites the address. Pressing OK has the
 * form checks run on a second copy, and that copy replaces the held settings only when they pass;
 * otherwise a message names the failure and focus goes to the field concerned. Typed, pasted and
 * dropped addresses share one placing function, which both the field validator and the code that
 * spreads the parts ask.
 */
#include "scanner/gui/net_cfg_dlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/dialog_units.h"
#include "scanner/gui/lookout_dialogs.h"
#include "scanner/gui/template_order.h"
#include "scanner/lookout_texts.h"

namespace {

// Lets into a field what the control can place: digits, or dotted parts that fit its fields.
class AddressFieldValidator : public QValidator {
 public:
  AddressFieldValidator(std::size_t field, QObject* parent) : QValidator(parent), field_(field) {}
  State validate(QString& input, int&) const override {
    // There is no Intermediate answer, so the line edit refuses an edit at once instead of keeping
    // a half-valid text. Values are not ranged here: 999 gets in and is reported on OK.
    return PlaceAddressText(input.toStdString(), field_) ? Acceptable : Invalid;
  }

 private:
  std::size_t field_;
};

// A drop-down list whose shown entry is shortened with "…" as its list shortens entries.
class ElidingComboBox : public QComboBox {
 public:
  explicit ElidingComboBox(QWidget* parent) : QComboBox(parent) {
    // The style's own menu-like entries are cut off rather than shortened.
    setItemDelegate(new QStyledItemDelegate(this));
  }

  // The list grows to its longest entry, up to the whole screen: it is kept within the dialog's
  // width instead, never narrower than the box, and its long entries shortened.
  void showPopup() override {
    // The popup has its place and size only after the base class has opened it, so the correction
    // must follow this call.
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    QRect place = popup->geometry();
    // With a box 150 wide in a window 500 wide, a popup of 900 becomes 500 and one of 100 becomes
    // 150.
    place.setWidth(std::max(width(), std::min(place.width(), window()->width())));
    place.moveLeft(mapToGlobal(QPoint(0, 0)).x());
    const QRect room = screen()->availableGeometry();
    // The right edge is pulled in first and the left edge last, so a popup wider than the screen
    // still starts on it.
    if (place.right() > room.right()) place.moveRight(room.right());
    if (place.left() < room.left()) place.moveLeft(room.left());
    popup->setGeometry(place);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect room =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style leaves a pixel free on either side of the text.
    option.currentText =
        fontMetrics().elidedText(option.currentText, view()->textElideMode(), room.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (std::size_t n = 0; n < fields_.size(); ++n) {
    if (n > 0) row->addWidget(new QLabel(QStringLiteral("."), this));
    auto* field = new QLineEdit(this);
    // Each validator knows its field's index, because how many dotted parts fit depends on where
    // the text goes in.
    field->setValidator(new AddressFieldValidator(n, field));
    field->setAlignment(Qt::AlignCenter);
    field->setMaximumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    field->installEventFilter(this);
    // Only a paste or a drop brings dots: a typed one never reaches the field.
    connect(field, &QLineEdit::textEdited, this, [this, n](const QString& text) {
      if (text.contains(QLatin1Char('.'))) PlaceText(n, text);
    });
    fields_[n] = field;
    row->addWidget(field);
  }
}

// Sees the keys of all four fields before the fields do. Only a typed dot is handled here; other
// events take their usual way.
bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->text() != QStringLiteral("."))
    return QWidget::eventFilter(watched, event);
  const auto at = std::find(fields_.begin(), fields_.end(), watched);
  // In the last field there is nowhere to go, so the dot is dropped and the focus stays.
  if (at != fields_.end() && at + 1 != fields_.end()) {
    QLineEdit* next = *(at + 1);
    next->setFocus(Qt::TabFocusReason);
    next->selectAll();  // what is typed next replaces it
  }
  // The dot is swallowed in every field, so it never becomes text that the validator or PlaceText
  // would have to treat as an address.
  return true;
}

// Spreads a dotted text over the fields it names. setText does not emit textEdited, so filling the
// fields cannot call this again.
void IpAddressEdit::PlaceText(std::size_t field, const QString& text) {
  const std::optional<AddressParts> placed = PlaceAddressText(text.toStdString(), field);
  if (!placed) return;  // the field's validator lets no such text in
  std::size_t n = placed->first;
  for (const std::string& part : placed->parts) fields_[n++]->setText(QString::fromStdString(part));
  fields_[n - 1]->setFocus(Qt::OtherFocusReason);
}

void IpAddressEdit::SetFields(const AddressFields& fields) {
  for (std::size_t n = 0; n < fields_.size(); ++n) {
    // A missing value empties its field, while a 0 is shown as "0": the two mean different things
    // to Fields().
    fields_[n]->setText(fields[n] ? QString::number(*fields[n]) : QString());
  }
}

AddressFields IpAddressEdit::Fields() const {
  AddressFields values;
  for (std::size_t n = 0; n < fields_.size(); ++n) {
    bool number = false;
    const int value = fields_[n]->text().toInt(&number);
    // An empty field fails the conversion and stays without a value. Nothing is ranged, so 999 is
    // passed on as 999 for the form check to judge.
    if (number) values[n] = value;
  }
  return values;
}

// Keeps its own copy of the settings but only a reference to the boxes, which must therefore
// outlive the dialog.
CNetCfg::CNetCfg(const ScanSettings& settings, platform::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), settings_(settings), boxes_(boxes) {
  setWindowTitle(TemplateText(kSettingsTemplate, kCaption));

  // No stored entry widens the dialog: a long one is shortened, whole in its tooltip.
  stored_ = new ElidingComboBox(this);
  stored_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  stored_->setMinimumContentsLength(static_cast<int>(QStringLiteral("255.255.255.*").size()));
  // Connected before the list is filled, so that the entry selected first also gets its tooltip.
  connect(stored_, &QComboBox::currentTextChanged, stored_, &QComboBox::setToolTip);
  address_ = new IpAddressEdit(this);
  rangeEnd_ = new QLineEdit(this);
  rangeEnd_->setMaximumWidth(rangeEnd_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  scanSubnet_ = new QCheckBox(TemplateText(kSettingsTemplate, 1005), this);
  scan10_ = new QCheckBox(TemplateText(kSettingsTemplate, 1004), this);
  autoscan_ = new QCheckBox(TemplateText(kSettingsTemplate, 1006), this);
  https_ = new QCheckBox(TemplateText(kSettingsTemplate, 1007), this);
  https_->setEnabled(false);  // only an edit of lookout.ini changes it
  user_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);

  auto* network = new QGroupBox(TemplateText(kSettingsTemplate, 9001), this);
  auto* networkGrid = new QGridLayout(network);
  networkGrid->addWidget(scanSubnet_, 0, 0);
  auto* range = new QHBoxLayout;
  range->addWidget(address_);
  range->addWidget(new QLabel(TemplateText(kSettingsTemplate, 9002), network));
  range->addWidget(rangeEnd_);
  range->addStretch();
  networkGrid->addLayout(range, 0, 1);
  networkGrid->addWidget(new QLabel(TemplateText(kSettingsTemplate, 9003), network), 1, 0);
  networkGrid->addWidget(stored_, 1, 1);

  auto* ax330 = new QGroupBox(TemplateText(kSettingsTemplate, 9004), this);
  auto* loginGrid = new QGridLayout(ax330);
  auto* userLabel = new QLabel(TemplateText(kSettingsTemplate, 9005), ax330);
  userLabel->setBuddy(user_);
  auto* passwordLabel = new QLabel(TemplateText(kSettingsTemplate, 9006), ax330);
  passwordLabel->setBuddy(password_);
  loginGrid->addWidget(userLabel, 0, 0);
  loginGrid->addWidget(user_, 0, 1);
  loginGrid->addWidget(passwordLabel, 1, 0);
  loginGrid->addWidget(password_, 1, 1);

  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  QPushButton* ok = buttons->addButton(TemplateText(kSettingsTemplate, 1), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(TemplateText(kSettingsTemplate, 2), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNetCfg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNetCfg::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(network);
  left->addWidget(ax330);
  left->addWidget(scan10_);
  left->addWidget(autoscan_);
  left->addWidget(https_);
  left->addStretch();
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addWidget(buttons);
  FollowTemplateOrder({scanSubnet_, address_->Field(0), address_->Field(1), address_->Field(2),
                       address_->Field(3), rangeEnd_, stored_, user_, password_, scan10_, autoscan_, https_,
                       ok, cancel});

  // OnInitDialog: the stored entries with the selected subnet, the address.
  for (const auto& entry : StoredEntries(settings_)) {
    const QString text = QString::fromStdString(entry);
    stored_->addItem(text);
    stored_->setItemData(stored_->count() - 1, text, Qt::ToolTipRole);
  }
  // findText gives -1 for a subnet that is not in the list, and the box then shows no entry.
  stored_->setCurrentIndex(stored_->findText(QString::fromStdString(settings_.subnet)));
  address_->SetFields(SubnetAddress(settings_.subnet, settings_.rangeStart));
  rangeEnd_->setText(QString::number(settings_.rangeEnd));
  scanSubnet_->setChecked(settings_.scanSubnet != 0);
  scan10_->setChecked(settings_.scan10 != 0);
  autoscan_->setChecked(settings_.autoscan != 0);
  https_->setChecked(settings_.useHttps != 0);
  user_->setText(QString::fromStdString(settings_.user));
  password_->setText(QString::fromStdString(settings_.password));
  // setChecked does not emit clicked, so the range controls are matched to the box by hand once.
  OnSubnetClicked();

  connect(scanSubnet_, &QCheckBox::clicked, this, &CNetCfg::OnSubnetClicked);
  // Connected only after the filling: the first addItem selects that entry by itself, and
  // OnStoredChanged would overwrite settings_.subnet with it.
  connect(stored_, &QComboBox::currentIndexChanged, this, &CNetCfg::OnStoredChanged);
  // The template's size is the least; longer texts or larger fonts make the dialog grow to its
  // size hint.
  resize(DialogUnitsToPixels(*this, 334, 133).expandedTo(sizeHint()));
}

void CNetCfg::CheckOnOpen() {
  // The check writes into a throwaway copy, so opening the dialog leaves settings_ as it was read.
  ScanSettings probe = settings_;
  const FormCheck check = ExchangeRanges(settings_.rangeStart, rangeEnd_->text().toStdString(), probe);
  if (!check.result.ok) ShowFailure(check);
}

// Leaves useHttps alone, as its box cannot be changed here.
void CNetCfg::ReadPlainControls() {
  settings_.scanSubnet = scanSubnet_->isChecked() ? 1 : 0;
  settings_.scan10 = scan10_->isChecked() ? 1 : 0;
  settings_.autoscan = autoscan_->isChecked() ? 1 : 0;
  settings_.user = user_->text().toStdString();
  settings_.password = password_->text().toStdString();
}

void CNetCfg::OnSubnetClicked() {
  const bool on = scanSubnet_->isChecked();
  stored_->setEnabled(on);
  address_->setEnabled(on);
  rangeEnd_->setEnabled(on);
}

void CNetCfg::OnStoredChanged() {
  const QString text = stored_->currentText();
  // With no entry selected the text is empty, and the address must stay as it is.
  if (text.isEmpty()) return;
  // The chosen subnet's three numbers, with the range start the control shows now.
  const AddressFields shown = address_->Fields();
  settings_.subnet = text.toStdString();
  address_->SetFields(SubnetAddress(settings_.subnet, shown[3].value_or(settings_.rangeStart)));
}

void CNetCfg::ShowFailure(const FormCheck& check) {
  // The message comes first, so the focus is set once the box has been answered.
  boxes_.Show(check.result.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
  switch (check.field) {
    case FormField::RangeEnd:
      rangeEnd_->setFocus();
      rangeEnd_->selectAll();
      break;
    case FormField::Address:
      address_->Field(static_cast<int>(check.addressField))->setFocus();
      break;
    case FormField::RangeStart:
      address_->Field(3)->setFocus();
      break;
    case FormField::None:
      break;
  }
}

void CNetCfg::accept() {
  ScanSettings edited = settings_;
  const FormCheck check = AcceptSettingsForm(address_->Fields(), rangeEnd_->text().toStdString(), edited);
  if (!check.result.ok) {
    ShowFailure(check);
    return;
  }
  // Must come before ReadPlainControls: edited still holds the old check boxes and login, and
  // would overwrite the new ones.
  settings_ = edited;
  ReadPlainControls();
  QDialog::accept();
}
