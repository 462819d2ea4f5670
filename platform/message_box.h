#pragma once
// Message boxes of the GUI programs behind one small interface: the programs show real
// boxes, tests answer them and keep what was asked.
#include <string>

namespace platform {

enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxIcon { None, Information, Exclamation, Stop };
enum class BoxAnswer { Ok, Yes, No, Cancel };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows text under the program's title and returns the button the user chose.
  virtual BoxAnswer Show(const std::string& text, BoxButtons buttons, BoxIcon icon) = 0;
};

}  // namespace platform
