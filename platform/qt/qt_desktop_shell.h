#pragma once
// The desktop seen through Qt: web pages and files go to the desktop's handlers, programs
// are spawned on their own.
#include "platform/desktop_shell.h"

namespace platform {

class QtDesktopShell : public DesktopShell {
 public:
  Result OpenUrl(const std::string& url) override;
  Result OpenFile(const std::string& path) override;
  Result StartDetached(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace platform
