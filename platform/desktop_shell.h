#pragma once
// What the GUI programs ask of the desktop: a web page opened in the user's browser, a file
// opened with its handler and a program of the package started on its own. The programs get the real one; tests replace
// it and keep what would have been opened or started.
#include <string>
#include <vector>

#include "support/result.h"

namespace platform {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Opens an http or https address in the desktop's browser; fails for any other address
  // or when no browser could be asked.
  virtual Result OpenUrl(const std::string& url) = 0;
  // Opens a file (a help file, a product sheet) with the desktop's handler for its kind;
  // fails for a relative path, a file that does not exist or when no handler could be asked.
  virtual Result OpenFile(const std::string& path) = 0;
  // Starts program (an absolute path) with args, without a shell, and does not wait for it;
  // fails when it could not be started.
  virtual Result StartDetached(const std::string& program, const std::vector<std::string>& args) = 0;
};

// An address the browser may be given: "http://" or "https://" (any letter case) and a host,
// with no blank or control character anywhere, so no other handler of the desktop (files,
// mail, programs) can be reached through it.
bool IsWebUrl(const std::string& url);

// posix_spawn of an absolute path in a session of its own, its output going to /dev/null;
// the child is reaped in the background when it ends. Fails for a relative path or a failed
// start.
Result SpawnDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
