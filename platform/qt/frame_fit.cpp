/*
 * Compares a shown window's frame margins with the ones it was last fitted to, and shifts a window
 * so that its frame stays inside a rectangle.
 */
#include "platform/qt/frame_fit.h"

#include <algorithm>

namespace platform {

bool FrameTracker::NewFrame(const QWidget& window) {
  if (!window.isVisible()) return false;
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  if (fitted_ == frame) return false;
  fitted_ = frame;
  return true;
}

void MoveFrameInto(QWidget& window, const QRect& room) {
  QRect placed = window.frameGeometry();
  placed.moveRight(std::min(placed.right(), room.right()));
  placed.moveBottom(std::min(placed.bottom(), room.bottom()));
  // Left and top come last and win: a frame larger than room keeps its top left corner inside and
  // overhangs right and below.
  placed.moveLeft(std::max(placed.left(), room.left()));
  placed.moveTop(std::max(placed.top(), room.top()));
  if (placed.topLeft() != window.frameGeometry().topLeft()) window.move(placed.topLeft());
}

}  // namespace platform
