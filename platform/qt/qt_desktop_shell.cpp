/*
 * Checks an address or a path, hands it to the desktop's handlers and turns a refusal on either
 * side into a failed Result.
 */
#include "platform/qt/qt_desktop_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

Result QtDesktopShell::OpenUrl(const std::string& url) {
  // QDesktopServices also takes schemes such as file: and mailto:, so the web check has to come
  // before it.
  if (!IsWebUrl(url)) return Result::Failure("not a web address: '" + url + "'");
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!address.isValid()) return Result::Failure("not a valid address: '" + url + "'");
  if (!QDesktopServices::openUrl(address)) return Result::Failure("the desktop could not open " + url);
  return Result::Success();
}

Result QtDesktopShell::OpenFile(const std::string& path) {
  const QFileInfo file(QString::fromStdString(path));
  // QFileInfo resolves a relative path against the working directory, hence the test for a leading
  // '/'; isFile also turns folders away.
  if (path.empty() || path.front() != '/' || !file.isFile())
    return Result::Failure("no such file: '" + path + "'");
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
    return Result::Failure("the desktop could not open " + path);
  return Result::Success();
}

Result QtDesktopShell::StartDetached(const std::string& program, const std::vector<std::string>& args) {
  return SpawnDetached(program, args);
}

}  // namespace platform
