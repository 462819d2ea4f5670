#pragma once
// The wizard's colours are Windows COLORREF values (0x00BBGGRR), as firmhand.ini and the
// flash road give them.
#include <QColor>

#include "wizard/flash_job.h"

inline QColor ColourOf(ColorRef colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}
