/*
 * Paints a two-colour bar from its own copies of the range and position, while QProgressBar is
 * given the same values. SetRange and SetPos store the numbers; paintEvent turns them into a
 * filled width and a remainder.
 */
#include "wizard/gui/color_progress_ctrl.h"

#include <QPainter>

#include "wizard/flash_page_rules.h"
#include "wizard/gui/colour.h"

namespace {

ColorRef ColorRefOf(const QColor& colour) {
  // Red goes into the low byte: red 0x12, green 0x34 and blue 0x56 give 0x00563412.
  return static_cast<ColorRef>(colour.red()) | static_cast<ColorRef>(colour.green()) << 8 |
         static_cast<ColorRef>(colour.blue()) << 16;
}

}  // namespace

CColorProgressCtrl::CColorProgressCtrl(QWidget* parent)
    : QProgressBar(parent), barColor_(ColorRefOf(palette().color(QPalette::Button))) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setTextVisible(false);
  QProgressBar::setRange(lower_, upper_);
  QProgressBar::setValue(pos_);
}

void CColorProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  pos_ = lower;
  QProgressBar::setRange(lower, upper);
  QProgressBar::setValue(pos_);
}

void CColorProgressCtrl::SetPos(int position) {
  // Painting goes by pos_, not by the base bar's value, which Qt leaves unchanged for a position
  // outside the range.
  pos_ = position;
  QProgressBar::setValue(position);
}

void CColorProgressCtrl::paintEvent(QPaintEvent*) {
  // The whole rectangle is painted, so nothing is erased first.
  QPainter painter(this);
  const QRect client = rect();
  const int filled = FilledWidth(pos_, upper_, client.width());
  painter.fillRect(QRect(client.left(), client.top(), filled, client.height()), ColourOf(barColor_));
  painter.fillRect(QRect(client.left() + filled, client.top(), client.width() - filled, client.height()),
                   palette().color(QPalette::Button));
}
