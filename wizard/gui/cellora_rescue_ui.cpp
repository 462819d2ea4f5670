/*
 * Carries out the log rescue's requests on screen: questions and the folder chooser go to the
 * sheet's dialogs, plain messages to its message boxes. Progress goes to a dialog that
 * OpenProgress makes, UpdateProgress feeds and CloseProgress ends; without a dialog, updates do
 * nothing.
 */
#include "wizard/gui/cellora_rescue_ui.h"

#include <QApplication>

#include <algorithm>
#include <limits>

#include "platform/qt/event_pump.h"
#include "wizard/gui/wizard_dialogs.h"

namespace {

// The bar counts in int; logs never come near its end.
int bar_value(std::uint64_t value) {
  // The minimum is taken in 64 bits, before the cast: 3,000,000,000 becomes 2,147,483,647 instead
  // of a negative int.
  return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

QtCelloraRescueUi::QtCelloraRescueUi(platform::MessageBoxes& boxes, WizardDialogs& dialogs)
    : boxes_(boxes), dialogs_(dialogs) {}

QtCelloraRescueUi::~QtCelloraRescueUi() { CloseProgress(); }

bool QtCelloraRescueUi::AskToSave(const std::string& question) {
  return dialogs_.Warn(WarnRequest{question, 0x000080, 14, true});
}

std::optional<std::string> QtCelloraRescueUi::ChooseFolder(const std::string& title) {
  return dialogs_.ChooseFolder(title);
}

void QtCelloraRescueUi::PlayAlert() { dialogs_.PlayAlert(); }

void QtCelloraRescueUi::Message(const std::string& text) {
  boxes_.Show(text, platform::BoxButtons::Ok, platform::BoxIcon::None);
}

// Qt stacks override cursors, so each call needs its own EndWaitCursor.
void QtCelloraRescueUi::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtCelloraRescueUi::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

bool QtCelloraRescueUi::OpenProgress(TransferCancel& cancel) {
  // A dialog already open stays, with the cancel object it was built with.
  if (!progress_) {
    progress_ = new CDlgFTPProgress("", &cancel, nullptr);
    progress_->show();
  }
  return true;
}

void QtCelloraRescueUi::UpdateProgress(const std::string& source, const std::string& destination,
                                       std::uint64_t range, std::uint64_t position) {
  if (progress_) progress_->Update(source, destination, bar_value(range), bar_value(position));
}

void QtCelloraRescueUi::CloseProgress() {
  if (progress_) progress_->DestroyWindow();
  // Cleared so that a second call, such as the destructor's, finds nothing to close.
  progress_ = nullptr;
}

void QtCelloraRescueUi::DispatchPending() { DispatchPendingMessage(); }
