/*
 * Builds the text table on first use and registers LookoutText with the scanner core, so that both
 * draw on one table and one selected language.
 */
#include "scanner/lookout_texts.h"

#include "scanner/scanner_texts.h"

extern const platform::EmbeddedTable kLookoutTextTables[];
extern const int kLookoutTextTablesCount;

platform::TextTable& LookoutTexts() {
  static platform::TextTable* texts = [] {
    auto* table = new platform::TextTable(
        platform::LoadProgramTexts("lookout", kLookoutTextTables, kLookoutTextTablesCount));
    // Only registered here: a call to LookoutText at this point would re-enter the static's
    // unfinished initialisation.
    SetScannerTextSource(&LookoutText);
    return table;
  }();
  return *texts;
}

void SelectLookoutLanguage(const std::string& locale) { LookoutTexts().Select(locale); }

std::string LookoutText(int id) { return LookoutTexts().Get(id); }
