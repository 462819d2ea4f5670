#pragma once
// Whether the device list shows a cell's text whole, as a user reads it.
#include <QFontMetrics>
#include <QRect>
#include <QStyle>
#include <QTableWidget>

// The cell's column is at least as wide as its text's advance in the list's font and the
// cell's margins (the style's text margin on either side, the grid line), and the column lies
// inside the list's visible part (not behind its horizontal scroll bar).
inline bool ShowsWhole(const QTableWidget& list, int row, int column) {
  const QTableWidgetItem* item = list.item(row, column);
  if (item == nullptr) return false;
  const int margins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) +
                      (list.showGrid() ? 1 : 0);
  const int advance = QFontMetrics(list.font()).horizontalAdvance(item->text());
  const int left = list.columnViewportPosition(column);
  const int width = list.columnWidth(column);
  return width >= advance + margins && left >= 0 && left + width <= list.viewport()->width();
}
