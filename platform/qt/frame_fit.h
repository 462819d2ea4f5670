#pragma once
// Keeping a top-level window's whole frame on its screen. A window manager reports the frame
// some time after the window shows, by moving or resizing the window, so a window fits itself
// whenever the frame's size is new (FrameTracker) and then moves its frame into the screen's
// free area (MoveFrameInto).
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <optional>

namespace platform {

// Tells when a window's frame has a size it was not fitted to yet.
class FrameTracker {
 public:
  // True once for every new frame of a shown window.
  bool NewFrame(const QWidget& window);
  // The next show fits the window anew.
  void Reset() { fitted_.reset(); }

 private:
  std::optional<QMargins> fitted_;
};

// Moves window so that its whole frame lies within room, as far as it fits. A dialog's own
// placing leaves the right and bottom edges of the frame out of its count, so it can reach past
// the screen there.
void MoveFrameInto(QWidget& window, const QRect& room);

}  // namespace platform
