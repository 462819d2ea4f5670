/*
 * Looks an icon up by its resource number in a fixed table, which names a theme icon and an
 * embedded picture for each number.
 */
#include "scanner/gui/icons.h"

#include "scanner/firmware_handover.h"

namespace {

struct IconSource {
  int id;
  const char* themeName;
  const char* fallback;
};

constexpr IconSource kIcons[] = {
    {kIconMain, "network-workgroup", ":/lookout/lookout.svg"},
    {130, "network-workgroup", ":/lookout/lookout.svg"},
    {kIconVisit, "web-browser", ":/lookout/visit.svg"},
    {kIconUpdate, "system-software-update", ":/lookout/update.svg"},
    {kIconSearch, "system-search", ":/lookout/search.svg"},
    {kIconStop, "process-stop", ":/lookout/stop.svg"},
    {kIconSettings, "preferences-system", ":/lookout/settings.svg"},
    {kIconDownload, "document-save", ":/lookout/download.svg"},
    {kIconWarning, "dialog-warning", ":/lookout/warning.svg"},
};

}  // namespace

// The resource initialiser is declared where this is called, so it lives outside any namespace.
static void LoadResources() { Q_INIT_RESOURCE(lookout_icons); }

QIcon LookoutIcon(int id) {
  // The static's initialiser runs on the first call only, so the embedded pictures are registered
  // before a ":/lookout/" path is used.
  static const bool loaded = (LoadResources(), true);
  (void)loaded;
  for (const IconSource& source : kIcons) {
    if (source.id == id)
      return QIcon::fromTheme(QString::fromLatin1(source.themeName),
                              QIcon(QString::fromLatin1(source.fallback)));
  }
  // A number without a row in the table gives a null icon, not an error.
  return QIcon();
}
