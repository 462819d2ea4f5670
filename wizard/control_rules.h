#pragma once
// What the wizard's small controls decide: the colours of a link and where a link that
// fits its text sits in the place its page gave it.
#include "wizard/flash_job.h"
#include "wizard/sheet_rules.h"

inline constexpr ColorRef kLinkColour = 0xEE0000;         // RGB(0, 0, 238)
inline constexpr ColorRef kLinkVisitedColour = 0x8B1A55;  // RGB(85, 26, 139)

// The link's text colour: the hover colour while the pointer is over it, else visited or not.
ColorRef LinkTextColour(bool overControl, bool visited, ColorRef hoverColour);

enum class LinkAlign { Left, Center, Right };
// The link's rectangle shrunk to its text: horizontally towards its alignment, vertically
// evenly when its text is centred vertically, else towards its top.
PixelRect FitLinkRect(const PixelRect& place, int textWidth, int textHeight, LinkAlign align, bool centreVertically);
