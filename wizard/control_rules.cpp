/*
 * Picks a link's text colour and shrinks its rectangle to its text without touching any window, so
 * the results depend on the arguments alone.
 */
#include "wizard/control_rules.h"

ColorRef LinkTextColour(bool overControl, bool visited, ColorRef hoverColour) {
  if (overControl) return hoverColour;
  return visited ? kLinkVisitedColour : kLinkColour;
}

PixelRect FitLinkRect(const PixelRect& place, int textWidth, int textHeight, LinkAlign align, bool centreVertically) {
  PixelRect fitted = place;
  if (centreVertically) {
    // Halving rounds down: 21 pixels of height for a text of 10 leave 11 spare, 5 go from each
    // side, and the rectangle stays 11 high.
    const int spare = (place.bottom - place.top) - textHeight;
    fitted.top = place.top + spare / 2;
    fitted.bottom = place.bottom - spare / 2;
  } else {
    fitted.bottom = place.top + textHeight;
  }
  switch (align) {
    case LinkAlign::Center: {
      const int spare = (place.right - place.left) - textWidth;
      fitted.left = place.left + spare / 2;
      fitted.right = place.right - spare / 2;
      break;
    }
    case LinkAlign::Right:
      fitted.left = place.right - textWidth;
      break;
    case LinkAlign::Left:
      fitted.right = place.left + textWidth;
      break;
  }
  return fitted;
}
