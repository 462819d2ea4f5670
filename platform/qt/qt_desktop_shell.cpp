#include "platform/qt/qt_desktop_shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool QtDesktopShell::OpenUrl(const std::string& url) {
  if (!IsWebUrl(url)) return false;
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  return address.isValid() && QDesktopServices::openUrl(address);
}

bool QtDesktopShell::StartDetached(const std::string& program, const std::vector<std::string>& args) {
  return SpawnDetached(program, args);
}

}  // namespace platform
