/*
 * Turns the application's requests into Qt calls: message boxes, a logo kept as a decoded picture,
 * and a sheet run through a callback.
 */
#include "wizard/gui/qt_app_host.h"

#include "platform/qt/qt_message_boxes.h"

#include <QFile>
#include <QString>

static platform::BoxIcon BoxIconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Exclamation:
      return platform::BoxIcon::Exclamation;
    case MessageIcon::Stop:
      return platform::BoxIcon::Stop;
    case MessageIcon::Information:
      return platform::BoxIcon::Information;
    case MessageIcon::None:
      break;
  }
  return platform::BoxIcon::None;
}

void QtAppHost::ShowMessage(const std::string& text, MessageIcon icon) {
  platform::QtMessageBoxes boxes("Firmhand");
  boxes.Show(text, platform::BoxButtons::Ok, BoxIconOf(icon));
}

bool QtAppHost::LoadLogo(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Decoded into a local picture first, so a file that cannot be opened or decoded leaves the logo
  // of an earlier call in place.
  QImage picture;
  if (!picture.loadFromData(file.readAll())) return false;
  logo_ = picture;
  return true;
}

void QtAppHost::ReleaseLogo() { logo_ = QImage(); }

void QtAppHost::RunSheet() {
  // Calling an empty std::function throws, so without a runner this does nothing.
  if (sheetRunner_) sheetRunner_();
}

// A help file that cannot be opened shows nothing, as the help command reports nothing.
void QtAppHost::OpenDocument(const std::string& path) { (void)shell_.OpenFile(path); }

// Points at the member itself, so a later LoadLogo or ReleaseLogo changes what the caller sees.
const QImage* QtAppHost::GetLogoPicture() const { return logo_.isNull() ? nullptr : &logo_; }
