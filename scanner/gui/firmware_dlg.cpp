/*
 * Shows a firmware request as a modal question with up to three buttons and turns the dialog's
 * result code into a FirmwareChoice. Download and Cancel use Qt's accept and reject, while Update
 * ends with a code of its own, which ChoiceOf tells apart.
 */
#include "scanner/gui/firmware_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "scanner/gui/icons.h"
#include "scanner/gui/lookout_dialogs.h"
#include "scanner/gui/template_order.h"
#include "scanner/lookout_texts.h"

CFirmwareDlg::CFirmwareDlg(const FirmwareDialogRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdString(request.title));
  auto* group = new QGroupBox(this);
  auto* icon = new QLabel(group);
  icon->setPixmap(LookoutIcon(request.iconId).pixmap(32, 32));
  body_ = new QLabel(QString::fromStdString(request.bodyText), group);
  body_->setWordWrap(true);
  // Version texts come from devices and servers; plain text keeps Qt from reading markup in them.
  body_->setTextFormat(Qt::PlainText);
  auto* inside = new QHBoxLayout(group);
  inside->addWidget(icon, 0, Qt::AlignTop);
  inside->addWidget(body_, 1);

  download_ = new QPushButton(QString::fromStdString(request.downloadText), this);
  download_->setDefault(true);
  update_ = new QPushButton(QString::fromStdString(request.updateText), this);
  cancel_ = new QPushButton(TemplateText(kFirmwareTemplate, 2), this);
  download_->setVisible(request.showDownload);
  update_->setVisible(request.showUpdate);
  // The default button answers the Enter key, so it moves to Update when Download is hidden.
  if (!request.showDownload) update_->setDefault(true);
  connect(download_, &QPushButton::clicked, this, &QDialog::accept);
  connect(update_, &QPushButton::clicked, this, [this] { done(kUpdateResult); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  FollowTemplateOrder({download_, cancel_, update_});

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(download_);
  buttons->addWidget(update_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);
  // The template's size is the minimum; longer texts enlarge the dialog.
  resize(DialogUnitsToPixels(*this, 316, 120).expandedTo(sizeHint()));
}

// Escape or closing the window rejects the dialog, so both count as Cancel.
FirmwareChoice CFirmwareDlg::ChoiceOf(int result) {
  if (result == kUpdateResult) return FirmwareChoice::Update;
  return result == QDialog::Accepted ? FirmwareChoice::Download : FirmwareChoice::Cancel;
}
