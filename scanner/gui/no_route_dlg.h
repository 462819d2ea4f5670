#pragma once
// CNoRoute: 10.10.10.10 did not answer and the user may not add the route to it.
#include <QDialog>

class QCheckBox;

class CNoRoute : public QDialog {
 public:
  explicit CNoRoute(QWidget* parent = nullptr);
  // "Don't show this message again."
  QCheckBox* dontShow() const { return dontShow_; }

 private:
  QCheckBox* dontShow_;
};
