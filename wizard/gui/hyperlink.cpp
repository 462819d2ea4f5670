/*
 * Turns a label into a clickable link whose colour and size follow its state. Pointer and visited
 * changes set a flag and then call UpdateColour, which asks TextColour for the colour and writes
 * it to the palette. A new text or a show event calls PositionWindow, which fits the label to its
 * text inside or outside a layout.
 */
#include "wizard/gui/hyperlink.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPalette>

#include "wizard/control_rules.h"
#include "wizard/gui/colour.h"

namespace {

ColorRef ColorRefOf(const QColor& colour) {
  // Red goes into the lowest byte: pure red becomes 0x0000FF and pure blue 0xFF0000.
  return static_cast<ColorRef>(colour.red()) | static_cast<ColorRef>(colour.green()) << 8 |
         static_cast<ColorRef>(colour.blue()) << 16;
}

// The layout of the parent that holds widget, searched through nested layouts.
QLayout* LayoutHolding(QLayout* layout, QWidget* widget) {
  // An item that is a widget or a spacer has no layout, so the recursion ends here for it.
  if (!layout) return nullptr;
  if (layout->indexOf(widget) >= 0) return layout;
  for (int i = 0; i < layout->count(); ++i)
    if (QLayout* found = LayoutHolding(layout->itemAt(i)->layout(), widget)) return found;
  return nullptr;
}

}  // namespace

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
  QFont linkFont = font();
  linkFont.setBold(true);
  linkFont.setUnderline(true);
  setFont(linkFont);
  setCursor(Qt::PointingHandCursor);
  UpdateColour();
}

void CHyperLink::SetURL(const std::string& text) {
  url_ = text;
  setText(QString::fromStdString(text));
  setToolTip(QString::fromStdString(text));
  PositionWindow();
}

void CHyperLink::SetVisited(bool visited) {
  visited_ = visited;
  UpdateColour();
}

bool CHyperLink::GotoURL(platform::DesktopShell& shell, const std::string& address) {
  return (platform::IsWebUrl(address) ? shell.OpenUrl(address) : shell.OpenFile(address)).ok;
}

ColorRef CHyperLink::TextColour() const {
  return LinkTextColour(overControl_, visited_,
                        ColorRefOf(QApplication::palette().color(QPalette::Highlight)));
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  overControl_ = true;
  UpdateColour();
}

void CHyperLink::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  overControl_ = false;
  UpdateColour();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press on the link that is dragged off before the release does not count as a click, and
  // without a handler nothing happens.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
    onClick_();
}

void CHyperLink::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  // Fitted again here because the label may have entered a layout after SetURL measured it.
  PositionWindow();
}

void CHyperLink::PositionWindow() {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, QLabel::text());
  const Qt::Alignment align = alignment();
  const LinkAlign horizontal = (align & Qt::AlignRight)     ? LinkAlign::Right
                               : (align & Qt::AlignHCenter) ? LinkAlign::Center
                                                            : LinkAlign::Left;
  // In a layout the link keeps its text's size and the layout puts it on its side.
  if (QLayout* layout = parentWidget() ? LayoutHolding(parentWidget()->layout(), this) : nullptr) {
    setFixedSize(text);
    layout->setAlignment(this, align);
    return;
  }
  // QRect::right() is x + width - 1, so the far edges are computed as x + width: x 10 and width 50
  // give 60, not 59. The subtraction below then yields the true width.
  const QRect place = geometry();
  const PixelRect fitted =
      FitLinkRect({place.left(), place.top(), place.x() + place.width(), place.y() + place.height()},
                  text.width(), text.height(), horizontal, (align & Qt::AlignVCenter) != 0);
  setGeometry(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top);
}

void CHyperLink::UpdateColour() {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, ColourOf(TextColour()));
  setPalette(colours);
  update();
}
