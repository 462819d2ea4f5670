/*
 * Gives a wizard page its frame and its link to the sheet. The constructor builds banner and body,
 * AttachToSheet then stores the sheet and enlarges the page for a logo, and CreatePage later runs
 * OnInitDialog, where the logo window is made. Controls are kept in one map by template id, which
 * the show, enable, text and redraw helpers look up. Questions to other pages go through the
 * sheet's blackboard, so they find no answer before the page is attached.
 */
#include "wizard/gui/wizard_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

#include "platform/qt/dialog_units.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/hyperlink.h"
#include "wizard/gui/icons.h"
#include "wizard/gui/oem_gif.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

namespace {

QColor ColourOf(unsigned colourRef) {
  // Red is the lowest byte: 0x804020 gives red 32, green 64 and blue 128.
  return QColor(colourRef & 0xFF, (colourRef >> 8) & 0xFF, (colourRef >> 16) & 0xFF);
}

// The tip's lines broken at the table's width in the tip's own font, the way the system's
// tool tips break them; plain text, so Qt breaks nothing more.
QString WrapToolTip(const QString& text) {
  QTextLayout layout(text, QToolTip::font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  // createLine() returns an invalid line once the text is used up. The width must be set before
  // the line's start and length are read, because setting it decides where the line breaks;
  // trimming then drops the space left at the break.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(kToolTipMaxWidth);
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

// A field that only shows a value: the focus coming by Tab or by its label's key leaves the value
// unselected, where an edit field selects its whole text to be typed over.
class ReadOnlyLineEdit final : public QLineEdit {
 protected:
  void focusInEvent(QFocusEvent* event) override {
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::ShortcutFocusReason) {
      // QLineEdit selects the whole text for these three reasons. A substitute event with a
      // neutral reason still gives the field its focus but skips the selection.
      QFocusEvent unselecting(QEvent::FocusIn, Qt::OtherFocusReason);
      QLineEdit::focusInEvent(&unselecting);
    } else {
      QLineEdit::focusInEvent(event);
    }
  }
};

}  // namespace

CTooltipPropertyPageEx::CTooltipPropertyPageEx(int templateId, int titleId)
    : templateId_(templateId), titleId_(titleId), iconId_(PageIconId(theApp)) {
  // The help file is looked up once per page, here, so hasHelp_ does not follow a later change of
  // the setting.
  const std::string helpFile = ReadHelpFile(theApp.exeDir);
  if (!helpFile.empty()) {
    theApp.SetHelpFile(helpFile.c_str());
    hasHelp_ = true;
  }
  setWindowIcon(FirmhandIcon(iconId_));

  bannerStrip_ = new QWidget(this);
  bannerTitle_ = new QLabel(bannerStrip_);
  MakeBanner();
  body_ = new QWidget(this);
  // The banner's two controls enter the map directly, so they can be found by id but get no tip
  // from the table.
  controls_[1036] = bannerStrip_;
  controls_[1035] = bannerTitle_;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bannerStrip_);
  layout->addWidget(body_, 1);

  const TemplateSize size = TemplateSizeOf(templateId_);
  // This is the size without a logo; MakeRoomForLogo adds to it when the page joins a sheet.
  setMinimumSize(DialogUnitsToPixels(*this, size.width, size.height));
}

CTooltipPropertyPageEx::~CTooltipPropertyPageEx() = default;

QWidget* CTooltipPropertyPageEx::Control(int controlId) const {
  const auto found = controls_.find(controlId);
  return found == controls_.end() ? nullptr : found->second;
}

QString CTooltipPropertyPageEx::ToolTipOf(int controlId) const {
  QWidget* control = Control(controlId);
  return control ? control->toolTip() : QString();
}

// SetupBanner returns true with or without a logo, so the base alone never ends the sheet.
bool CTooltipPropertyPageEx::OnInitDialog() { return SetupBanner(); }

bool CTooltipPropertyPageEx::OnSetActive() { return true; }

int CTooltipPropertyPageEx::OnWizardNext() { return 0; }

int CTooltipPropertyPageEx::OnWizardBack() { return 0; }

bool CTooltipPropertyPageEx::OnWizardFinish() { return true; }

bool CTooltipPropertyPageEx::OnQueryCancel() { return true; }

int CTooltipPropertyPageEx::OnQuerySiblings(PageQuery&) { return 0; }

void CTooltipPropertyPageEx::OnDestroy() {}

void CTooltipPropertyPageEx::SetWizardButtons(unsigned flags) {
  // Before AttachToSheet there is no sheet, and the flags are dropped, not kept for later.
  if (sheet_) sheet_->SetWizardButtons(flags);
}

WizardPeers& CTooltipPropertyPageEx::Peers() const { return sheet_->Peers(); }

void CTooltipPropertyPageEx::RegisterControl(int controlId, QWidget* control) {
  // Registering an id again replaces the earlier control. The entry is made before the tip lookup,
  // so a control without a tip is still reached by its id.
  controls_[controlId] = control;
  const int tipId = ToolTipStringId(controlId);
  if (tipId == 0) return;
  control->setToolTip(WrapToolTip(QString::fromStdString(firmhand::LoadString(tipId))));
  control->setToolTipDuration(kToolTipShowMs);
}

void CTooltipPropertyPageEx::ShowControl(int controlId, bool show) {
  if (QWidget* control = Control(controlId)) control->setVisible(show);
}

void CTooltipPropertyPageEx::EnableControl(int controlId, bool enable) {
  if (QWidget* control = Control(controlId)) control->setEnabled(enable);
}

void CTooltipPropertyPageEx::SetItemText(int controlId, const std::string& text) {
  SetControlText(Control(controlId), text);
}

void CTooltipPropertyPageEx::SetItemTextRes(int controlId, int stringId) {
  SetWindowTextRes(Control(controlId), stringId);
}

void CTooltipPropertyPageEx::RedrawControl(int controlId) {
  // repaint() draws at once instead of waiting for the event loop, so a change shows even if the
  // caller goes on working.
  if (QWidget* control = Control(controlId)) control->repaint();
}

void CTooltipPropertyPageEx::SetControlText(QWidget* control, const std::string& text) {
  const QString value = QString::fromStdString(text);
  // The first matching type decides which text is set, and other widgets get a window title. A
  // null control fails every cast and the last test, so callers may pass the result of Control()
  // unchecked.
  if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(value);
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(value);
  else if (auto* edit = qobject_cast<QLineEdit*>(control))
    edit->setText(value);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
    plain->setPlainText(value);
  else if (auto* rich = qobject_cast<QTextEdit*>(control))
    rich->setPlainText(value);
  else if (auto* group = qobject_cast<QGroupBox*>(control))
    group->setTitle(value);
  else if (control)
    control->setWindowTitle(value);
}

void CTooltipPropertyPageEx::SetWindowTextRes(QWidget* control, int stringId) {
  const std::string text = firmhand::LoadString(stringId);
  // An empty string leaves the control's present text alone instead of clearing it.
  if (!text.empty()) SetControlText(control, text);
}

QString CTooltipPropertyPageEx::TemplateText(int templateId, int controlId) {
  return QString::fromStdString(firmhand::WindowString(templateId, controlId));
}

QLabel* CTooltipPropertyPageEx::BuddyLabel(int templateId, int controlId, QWidget* buddy) {
  auto* label = new QLabel(TemplateText(templateId, controlId));
  label->setBuddy(buddy);
  return label;
}

QLineEdit* CTooltipPropertyPageEx::ReadOnlyField() {
  auto* field = new ReadOnlyLineEdit;
  field->setReadOnly(true);
  return field;
}

QString CTooltipPropertyPageEx::ShownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

CTooltipPropertyPageEx::DeviceTypeControls CTooltipPropertyPageEx::AddDeviceTypeControls(
    int texts, std::function<void()> onSelchange, std::function<void()> onProductInfo) {
  // Most of these widgets start without a parent and get one when they are placed in a layout. The
  // page must therefore put row and box into its own layout, or they never appear in the page.
  DeviceTypeControls made{};
  made.typeBox = new QComboBox;
  made.description = new QLabel;
  made.description->setWordWrap(true);
  made.description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  made.link = new CHyperLink(Body());
  made.link->SetURL(firmhand::LoadString(firmhand::IDS_PRODUCT_INFO));
  made.link->SetOnClick(std::move(onProductInfo));

  made.row = new QHBoxLayout;
  made.row->addWidget(BuddyLabel(texts, 9001, made.typeBox));
  made.row->addWidget(made.typeBox, 1);
  made.box = new QGroupBox(TemplateText(texts, 1041));
  auto* inside = new QVBoxLayout(made.box);
  inside->addWidget(made.description, 1);
  inside->addWidget(made.link);

  RegisterControl(1014, made.typeBox);
  RegisterControl(1015, made.description);
  RegisterControl(1041, made.box);
  RegisterControl(1050, made.link);
  // The list is still empty here. When the page fills it, the first item becomes current and
  // already calls onSelchange, so the callback must be ready for that.
  QObject::connect(made.typeBox, &QComboBox::currentIndexChanged, this, std::move(onSelchange));
  return made;
}

bool CTooltipPropertyPageEx::OpenDeviceWebPage() {
  std::string ip;
  // A page without a sheet also gets no answer, so Peers() below is reached only when there is a
  // sheet.
  if (!QuerySiblings<PQ_IP_TEXT>(ip)) return false;
  if (Peers().shell.OpenUrl(DeviceWebAddress(ip)).ok) return true;
  Peers().boxes.Show(firmhand::LoadString(firmhand::IDS_LAUNCH_FAILED), platform::BoxButtons::Ok,
                     platform::BoxIcon::None);
  return false;
}

void CTooltipPropertyPageEx::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The logo is in no layout, so each resize has to move it along with the banner's right edge.
  PlaceLogo();
}

bool CTooltipPropertyPageEx::CreatePage() {
  // Set before OnInitDialog, so a page whose setup fails still counts as having a window and gets
  // its OnDestroy from the sheet.
  created_ = true;
  if (OnInitDialog()) return true;
  if (sheet_) sheet_->EndDialog(QDialog::Rejected);
  return false;
}

void CTooltipPropertyPageEx::MakeBanner() {
  QFont titleFont = bannerTitle_->font();
  titleFont.setPixelSize(14);
  titleFont.setBold(true);
  bannerTitle_->setFont(titleFont);
  bannerTitle_->setText(QString::fromStdString(firmhand::LoadString(titleId_)));

  QPalette colours = bannerStrip_->palette();
  colours.setColor(QPalette::Window, ColourOf(kBannerColour));
  colours.setColor(QPalette::WindowText, Qt::white);
  bannerStrip_->setPalette(colours);
  bannerStrip_->setAutoFillBackground(true);
  bannerTitle_->setPalette(colours);

  auto* row = new QHBoxLayout(bannerStrip_);
  const QSize margin = DialogUnitsToPixels(*this, 7, 4);
  row->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
  row->addWidget(bannerTitle_);
  row->addStretch();
}

void CTooltipPropertyPageEx::MakeRoomForLogo() {
  const QImage* picture = Peers().logo;
  if (!picture || picture->isNull()) return;
  // The controls below the banner keep the room their template gives them; the sheet grows with
  // its pages.
  const int titleBanner = bannerStrip_->sizeHint().height();
  // Measured from the size hint, since the page has not been laid out yet. Strip and page grow by
  // the same amount: with a 24 pixel title strip and a growth of 10, the strip needs at least 34
  // and the page 10 more than before, so the body loses nothing.
  const int growth = LogoBannerGrowth(titleBanner, picture->height());
  bannerStrip_->setMinimumHeight(titleBanner + growth);
  setMinimumHeight(minimumHeight() + growth);
}

bool CTooltipPropertyPageEx::SetupBanner() {
  // Peers() goes through sheet_, so the sheet is tested first.
  const QImage* picture = sheet_ ? Peers().logo : nullptr;
  if (!picture || picture->isNull()) return true;
  // The logo is a child of the page, not of the strip, so the strip does not clip it; raise()
  // keeps it above strip and body. It is placed before it is shown, so it does not appear in the
  // corner first.
  logo_ = new COEMGif(*picture, this);
  PlaceLogo();
  logo_->show();
  logo_->raise();
  return true;
}

void CTooltipPropertyPageEx::PlaceLogo() {
  // Resizes also arrive before the logo is made, and on pages that have none.
  if (!logo_) return;
  const QRect strip = bannerStrip_->geometry();
  // The right edge is x plus width, one past the last pixel: a strip at 0 that is 400 wide gives
  // 400, where QRect::right() would give 399.
  const PixelRect place = LogoRect(strip.x() + strip.width(), logo_->Picture().width(), logo_->Picture().height());
  logo_->setGeometry(place.left, place.top, place.right - place.left, place.bottom - place.top);
}

bool CTooltipPropertyPageEx::AskSheet(PageQuery query) const {
  // Any result but 0 means that a page answered; the answer itself arrives in the caller's value.
  return sheet_ && sheet_->Blackboard().Query(query) != 0;
}
