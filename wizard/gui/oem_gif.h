#pragma once
// COEMGif: the window that paints the logo picture in a page's banner, at the picture's own
// size from its top left corner. It keeps its own copy of the picture.
#include <QImage>
#include <QWidget>

class COEMGif : public QWidget {
 public:
  COEMGif(const QImage& picture, QWidget* parent);

  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};
