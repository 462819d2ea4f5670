#pragma once
// Message boxes on Qt, under the program's title, over the given parent window.
#include "platform/message_box.h"

class QWidget;

namespace platform {

class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(std::string title) : title_(std::move(title)) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  BoxAnswer Show(const std::string& text, BoxButtons buttons, BoxIcon icon) override;

 private:
  std::string title_;
  QWidget* parent_ = nullptr;
};

}  // namespace platform
