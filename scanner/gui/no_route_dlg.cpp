/*
 * Builds the notice about the missing route: a warning icon beside two wrapped texts, a check box
 * for not showing it again, and a single OK button.
 */
#include "scanner/gui/no_route_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_units.h"
#include "scanner/firmware_handover.h"
#include "scanner/gui/icons.h"
#include "scanner/gui/lookout_dialogs.h"
#include "scanner/lookout_texts.h"

CNoRoute::CNoRoute(QWidget* parent) : QDialog(parent) {
  setWindowTitle(TemplateText(kNoRouteTemplate, kCaption));
  auto* group = new QGroupBox(TemplateText(kNoRouteTemplate, 9001), this);
  auto* icon = new QLabel(group);
  icon->setPixmap(LookoutIcon(kIconWarning).pixmap(32, 32));
  auto* texts = new QVBoxLayout;
  // Both texts wrap, so a long translation adds lines instead of widening the window.
  for (int control : {9002, 9003}) {
    auto* label = new QLabel(TemplateText(kNoRouteTemplate, control), group);
    label->setWordWrap(true);
    texts->addWidget(label);
  }
  auto* inside = new QHBoxLayout(group);
  inside->addWidget(icon, 0, Qt::AlignTop);
  inside->addLayout(texts, 1);

  dontShow_ = new QCheckBox(TemplateText(kNoRouteTemplate, 1010), this);
  // Starts unticked each time; dontShow() lets the choice be read while the dialog object still
  // exists.
  dontShow_->setChecked(false);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(TemplateText(kNoRouteTemplate, 1), QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addWidget(dontShow_);
  layout->addWidget(buttons);
  // The template's size is a minimum, which the size hint may exceed when the texts need more
  // room.
  resize(DialogUnitsToPixels(*this, 248, 93).expandedTo(sizeHint()));
}
