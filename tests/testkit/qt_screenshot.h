#pragma once
// Pictures of windows for the reviewers: a test that shows a window saves it as
// screenshots/<name>.png in the test's working folder, next to its results. Header only,
// so that the test kit itself needs no Qt.
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string>

namespace tessera::testkit {

// Shows the window at its own size and saves it; returns the file's path (empty on failure).
inline std::string SaveScreenshot(QWidget& window, const std::string& name) {
  QDir().mkpath(QStringLiteral("screenshots"));
  window.show();
  QCoreApplication::processEvents();
  const QString path =
      QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromStdString(name) + ".png");
  return window.grab().save(path, "PNG") ? path.toStdString() : std::string();
}

}  // namespace tessera::testkit
