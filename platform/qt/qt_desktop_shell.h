#pragma once
// The desktop seen through Qt: web pages go to the desktop's URL handler, programs are
// spawned on their own.
#include "platform/desktop_shell.h"

namespace platform {

class QtDesktopShell : public DesktopShell {
 public:
  Result OpenUrl(const std::string& url) override;
  Result StartDetached(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace platform
