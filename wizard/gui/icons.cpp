#include "wizard/gui/icons.h"

#include "wizard/sheet_rules.h"

// The resource initialiser is declared where this is called, so it lives outside any namespace.
static void LoadResources() { Q_INIT_RESOURCE(firmhand_icons); }

QIcon FirmhandIcon(int id) {
  static const bool loaded = (LoadResources(), true);
  (void)loaded;
  switch (id) {
    case kIconProgram:
    case kIconNormal:
      return QIcon(QStringLiteral(":/firmhand/firmhand.svg"));
    case kIconExpert:
      return QIcon(QStringLiteral(":/firmhand/firmhand_expert.svg"));
    default:
      return QIcon();
  }
}
