#include "platform/qt/qt_desktop_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

bool QtDesktopShell::OpenUrl(const std::string& url) {
  if (!IsWebUrl(url)) return false;
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  return address.isValid() && QDesktopServices::openUrl(address);
}

bool QtDesktopShell::OpenFile(const std::string& path) {
  const QFileInfo file(QString::fromStdString(path));
  if (path.empty() || path.front() != '/' || !file.isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

bool QtDesktopShell::StartDetached(const std::string& program, const std::vector<std::string>& args) {
  return SpawnDetached(program, args);
}

}  // namespace platform
