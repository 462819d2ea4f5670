/*
 * Builds the About dialog from two sources: texts read from the version information and the
 * caption, icon, contact and button text the caller supplies. OwnAboutTexts loads the running
 * program's version information first and then shares ReadAboutTexts with callers that bring their
 * own.
 */
#include "platform/qt/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "support/version_info.h"

AboutTexts ReadAboutTexts(CVVersionInfo& info, const std::string& separator) {
  return AboutTexts{info.GetFileDescription() + separator + info.GetFileVersion(), info.GetLegalCopyright()};
}

AboutTexts OwnAboutTexts(const std::string& separator) {
  CVVersionInfo info;
  (void)info.LoadModule();  // without version strings the texts stay empty
  return ReadAboutTexts(info, separator);
}

AboutBox::AboutBox(const AboutLook& look, const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
  setWindowTitle(look.caption);
  auto* icon = new QLabel(this);
  icon->setPixmap(look.icon.pixmap(32, 32));
  version_ = new QLabel(QString::fromStdString(texts.version), this);
  legal_ = new QLabel(QString::fromStdString(texts.legal), this);
  auto* lines = new QVBoxLayout;
  lines->addWidget(version_);
  lines->addWidget(legal_);
  // Without a contact no label is made, so no empty line appears.
  if (!look.contact.isEmpty()) {
    contact_ = new QLabel(look.contact, this);
    // A contact is shown as it is written, also one like "Support <support@norvane.de>".
    contact_->setTextFormat(Qt::PlainText);
    lines->addWidget(contact_);
  }
  // Takes up spare height, keeping the lines at the top beside the icon.
  lines->addStretch();
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(look.okText, QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(lines, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(buttons);
  // The size is given in dialog units, and expandedTo enlarges it where longer texts or a larger
  // font need more room.
  resize(DialogUnitsToPixels(*this, look.widthDlu, 62).expandedTo(sizeHint()));
}
