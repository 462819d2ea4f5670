#include "wizard/gui/qt_app_host.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QUrl>

void QtAppHost::ShowMessage(const std::string& text, MessageIcon icon) {
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("Firmhand"));
  box.setText(QString::fromStdString(text));
  switch (icon) {
    case MessageIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::Stop:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool QtAppHost::LoadLogo(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QImage picture;
  if (!picture.loadFromData(file.readAll())) return false;
  logo_ = picture;
  return true;
}

void QtAppHost::ReleaseLogo() { logo_ = QImage(); }

void QtAppHost::RunSheet() {
  if (sheetRunner_) sheetRunner_();
}

void QtAppHost::OpenDocument(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

const QImage* QtAppHost::GetLogoPicture() const { return logo_.isNull() ? nullptr : &logo_; }
