#pragma once
// CColorProgressCtrl: a progress bar filled in a colour the flash job chooses, up to the
// share of its width that the position has of the upper bound, the rest in the button face.
#include <QProgressBar>

#include "wizard/flash_job.h"

class CColorProgressCtrl : public QProgressBar {
 public:
  explicit CColorProgressCtrl(QWidget* parent = nullptr);

  // Each keeps its value beside the bar's own; SetRange also moves the position to lower.
  void SetRange(int lower, int upper);
  void SetPos(int position);
  // Takes effect at the next paint.
  void SetBarColor(ColorRef colour) { barColor_ = colour; }

  ColorRef BarColor() const { return barColor_; }
  int Pos() const { return pos_; }
  int Upper() const { return upper_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ColorRef barColor_;
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
};
