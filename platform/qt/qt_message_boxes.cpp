/*
 * Builds a modal Qt box for each call, waits until it is closed and turns the result into a
 * BoxAnswer.
 */
#include "platform/qt/qt_message_boxes.h"

#include <QMessageBox>

namespace platform {

BoxAnswer QtMessageBoxes::Show(const std::string& text, BoxButtons buttons, BoxIcon icon) {
  QMessageBox box(parent_);
  box.setWindowTitle(QString::fromStdString(title_));
  box.setText(QString::fromStdString(text));
  switch (icon) {
    case BoxIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case BoxIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case BoxIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case BoxIcon::Stop:
      box.setIcon(QMessageBox::Critical);
      break;
  }
  if (buttons == BoxButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Anything but Yes counts as No, so a box closed without a choice never reads as agreement.
    return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
  }
  if (buttons == BoxButtons::OkCancel) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
  }
  box.setStandardButtons(QMessageBox::Ok);
  // exec runs its own event loop, so timers and posted calls still run while the box is open.
  box.exec();
  return BoxAnswer::Ok;
}

}  // namespace platform
