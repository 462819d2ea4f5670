#pragma once
// Window sizes given in dialog units, converted with the window font's metrics the way
// dialog templates are: a horizontal unit is a quarter of the average character width,
// a vertical unit an eighth of the character height.
#include <QFontMetrics>
#include <QSize>
#include <QWidget>

inline int AverageCharacterWidth(const QWidget& window) {
  const QFontMetrics metrics(window.font());
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
}

inline QSize DialogUnitsToPixels(const QWidget& window, int width, int height) {
  return QSize(width * AverageCharacterWidth(window) / 4, height * QFontMetrics(window.font()).height() / 8);
}
