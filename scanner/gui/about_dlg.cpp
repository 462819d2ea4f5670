#include "scanner/gui/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "scanner/gui/icons.h"
#include "scanner/lookout_texts.h"
#include "support/version_info.h"

AboutTexts ReadAboutTexts(CVVersionInfo& info) {
  return AboutTexts{info.GetFileDescription() + " - " + info.GetFileVersion(), info.GetLegalCopyright()};
}

namespace {

AboutTexts OwnAboutTexts() {
  CVVersionInfo info;
  (void)info.LoadModule();  // without version strings the texts stay empty
  return ReadAboutTexts(info);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(OwnAboutTexts(), parent) {}

CAboutDlg::CAboutDlg(const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdString(WindowString(kAboutTemplate, kCaption)));
  auto* icon = new QLabel(this);
  icon->setPixmap(LookoutIcon(kIconMain).pixmap(32, 32));
  version_ = new QLabel(QString::fromStdString(texts.version), this);
  legal_ = new QLabel(QString::fromStdString(texts.legal), this);
  auto* lines = new QVBoxLayout;
  lines->addWidget(version_);
  lines->addWidget(legal_);
  lines->addStretch();
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QString::fromStdString(WindowString(kAboutTemplate, 1)), QDialogButtonBox::AcceptRole)
      ->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(lines, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(buttons);
  resize(DialogUnitsToPixels(*this, 170, 62).expandedTo(sizeHint()));
}
