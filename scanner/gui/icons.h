#pragma once
// Lookout's icons by their resource numbers: the desktop's icon theme first, our own small
// pictures where the theme has none. Disabled looks come from the icon itself.
#include <QIcon>

enum LookoutIconId {
  kIconMain = 155,      // window (130, the small one, is the same picture)
  kIconVisit = 135,     // "Visit Device"
  kIconUpdate = 136,    // "Update Firmware"
  kIconSearch = 137,    // "Start search"
  kIconStop = 138,      // "Stop search"
  kIconSettings = 152,  // "Settings ..."
  // 143 (download) and 144 (warning) are the hand-over's, in scanner/firmware_handover.h.
};

QIcon LookoutIcon(int id);
