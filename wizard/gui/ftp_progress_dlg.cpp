/*
 * Builds and feeds a small progress window: two text rows, a bar and a Cancel button. Update
 * starts a new file when the position is 0 and otherwise only moves the bar, while SetStep sets
 * texts and position together and leaves the range alone. Cancelling ends in reject, which only
 * raises the shared flag, so the window goes away through DestroyWindow.
 */
#include "wizard/gui/ftp_progress_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "wizard/firmhand_strings.h"
#include "wizard/transfer_cancel.h"

namespace {

QString ProgressText(int control) {
  return QString::fromStdString(firmhand::WindowString(kFtpProgressTemplate, control));
}

}  // namespace

CDlgFTPProgress::CDlgFTPProgress(const std::string& caption, TransferCancel* cancel, QWidget* owner)
    : QDialog(owner), cancelFlag_(cancel) {
  setModal(false);
  setWindowTitle(caption.empty() ? ProgressText(kCaption) : QString::fromStdString(caption));
  source_ = new QLabel(this);
  destination_ = new QLabel(this);
  // Plain text keeps a path that contains '<' from being read as rich text.
  for (QLabel* text : {source_, destination_}) text->setTextFormat(Qt::PlainText);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  // Minimum and maximum both 0 make Qt draw a busy indicator, which lasts until Update brings a
  // real range.
  progress_->setRange(0, 0);
  auto* buttons = new QDialogButtonBox(this);
  cancel_ = buttons->addButton(ProgressText(2), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });

  auto* form = new QFormLayout;
  form->addRow(ProgressText(9001), source_);
  form->addRow(ProgressText(9002), destination_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
  resize(DialogUnitsToPixels(*this, 260, 80).expandedTo(sizeHint()));
}

void CDlgFTPProgress::SetStep(const std::string& source, const std::string& destination, int position) {
  source_->setText(QString::fromStdString(source));
  destination_->setText(QString::fromStdString(destination));
  progress_->setValue(position);
}

void CDlgFTPProgress::Update(const std::string& source, const std::string& destination, int range, int position) {
  if (position != 0) {
    progress_->setValue(position);
    return;
  }
  source_->setText(QString::fromStdString(source));
  destination_->setText(QString::fromStdString(destination));
  progress_->setRange(0, range);
  progress_->setValue(0);
}

void CDlgFTPProgress::DestroyWindow() {
  hide();
  deleteLater();
}

void CDlgFTPProgress::reject() {
  // QDialog::reject is left out on purpose of the flow, as it would hide the window. The flag is
  // not owned here and must outlive the dialog.
  if (cancelFlag_) cancelFlag_->Request();
}
