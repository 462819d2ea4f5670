#pragma once
// Qt's own texts (the standard buttons of message boxes, the context menus of edits) in the
// language the program's texts are shown in, from Qt's translations folder.
#include <string>

namespace platform {

// language: a language of the program's text tables, such as "de" or "de_AT". Replaces the
// language of an earlier call; a language Qt has no translation for leaves its texts English.
void UseQtTranslations(const std::string& language);

}  // namespace platform
