#include "wizard/gui/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "support/version_info.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/icons.h"

AboutTexts ReadAboutTexts(CVVersionInfo& info) {
  return AboutTexts{info.GetFileDescription() + " " + info.GetFileVersion(), info.GetLegalCopyright()};
}

namespace {

AboutTexts OwnAboutTexts() {
  CVVersionInfo info;
  info.LoadModule();
  return ReadAboutTexts(info);
}

QString AboutText(int control) { return QString::fromStdString(firmhand::WindowString(kAboutTemplate, control)); }

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(OwnAboutTexts(), parent) {}

CAboutDlg::CAboutDlg(const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
  setWindowTitle(AboutText(kCaption));
  auto* icon = new QLabel(this);
  icon->setPixmap(FirmhandIcon(kIconProgram).pixmap(32, 32));
  version_ = new QLabel(QString::fromStdString(texts.version), this);
  legal_ = new QLabel(QString::fromStdString(texts.legal), this);
  auto* lines = new QVBoxLayout;
  lines->addWidget(version_);
  lines->addWidget(legal_);
  lines->addStretch();
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(AboutText(1), QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(lines, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(buttons);
  resize(DialogUnitsToPixels(*this, 200, 62).expandedTo(sizeHint()));
}
