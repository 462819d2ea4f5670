/*
 * Builds a warning dialog completely in its constructor from the caller's request. The colour,
 * font height and Cancel choice are applied once, and the outcome is left to QDialog: the button
 * box's accepted and rejected signals become the result that exec() returns.
 */
#include "wizard/gui/warn_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "wizard/firmhand_strings.h"

namespace {

QString WarnText(int control) { return QString::fromStdString(firmhand::WindowString(kWarnTemplate, control)); }

}  // namespace

CWarnDlg::CWarnDlg(const WarnRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(WarnText(kCaption));
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

  QString warning = QString::fromStdString(request.text);
  warning.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text_ = new QPlainTextEdit(warning, this);
  text_->setReadOnly(true);
  QFont bold = text_->font();
  bold.setPixelSize(request.fontHeight);
  bold.setBold(true);
  text_->setFont(bold);
  QPalette colours = text_->palette();
  // The colour holds red in its lowest byte, then green, then blue: the default 0x000080 gives red
  // 128, green 0 and blue 0.
  colours.setColor(QPalette::Text, QColor(request.colour & 0xFF, (request.colour >> 8) & 0xFF,
                                          (request.colour >> 16) & 0xFF));
  text_->setPalette(colours);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(WarnText(1), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(WarnText(2), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  // Cancel is made even when it is not wanted, so cancelButton() is never null. Escape still
  // rejects the dialog while the button is hidden.
  cancel_->setVisible(request.showCancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(buttons);
  resize(DialogUnitsToPixels(*this, 260, 150));
}
