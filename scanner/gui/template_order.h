#pragma once
// The Tab order of a window as its dialog template gives it: the template's controls in the
// template's order. Qt's own order is the order in which the widgets were made.
#include <QWidget>

#include <initializer_list>

inline void FollowTemplateOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  for (QWidget* control : controls) {
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}
