#pragma once
// Pictures of windows for the reviewers: a test that shows a window saves it as
// screenshots/<name>.png in the test's working folder, next to its results. Header only,
// so that the test kit itself needs no Qt.
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cctype>
#include <string>

namespace tessera::testkit {

// Qt paints shown windows with the help of a thread pool of its own, whose hand-overs the
// race detector cannot see in the uninstrumented Qt libraries. So the ThreadSanitizer
// build keeps windows unshown and takes no pictures; the other builds take them.
#ifdef __SANITIZE_THREAD__
inline constexpr bool kPaintWindows = false;
#else
inline constexpr bool kPaintWindows = true;
#endif

// Shows a window under test (see kPaintWindows).
inline void ShowWindow(QWidget& window) {
  if (kPaintWindows) window.show();
}

// A text as part of a picture's name: "Wait while device reboots ..." gives
// "wait_while_device_reboots".
inline std::string ScreenshotSlug(const std::string& text) {
  std::string slug;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!slug.empty() && slug.back() != '_')
      slug += '_';
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  return slug;
}

// Shows the window at its own size and saves it; returns the file's path (empty when none
// was taken).
inline std::string SaveScreenshot(QWidget& window, const std::string& name) {
  if (!kPaintWindows) return std::string();
  QDir().mkpath(QStringLiteral("screenshots"));
  window.show();
  QCoreApplication::processEvents();
  const QString path =
      QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromStdString(name) + ".png");
  return window.grab().save(path, "PNG") ? path.toStdString() : std::string();
}

}  // namespace tessera::testkit
