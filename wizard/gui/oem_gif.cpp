#include "wizard/gui/oem_gif.h"

#include <QPainter>

COEMGif::COEMGif(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
  // What the picture leaves transparent shows the banner.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void COEMGif::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), picture_);
}
