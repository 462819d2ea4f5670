/*
 * Keeps one text table for the whole program, built and set to the user's language on first use;
 * later lookups follow a language change, strings already returned do not.
 */
#include "scanner/gui/lookout_texts.h"

#include <cstdio>
#include <cstdlib>

#include "scanner/scanner_texts.h"

extern const platform::EmbeddedTable kLookoutTextTables[];
extern const int kLookoutTextTablesCount;

platform::TextTable& LookoutTexts() {
  static platform::TextTable* texts = [] {
    auto* table = new platform::TextTable;
    if (const Result added = table->AddEmbedded(kLookoutTextTables, kLookoutTextTablesCount); !added.ok) {
      // A broken table is a build fault; say so rather than show empty windows.
      std::fprintf(stderr, "lookout: %s\n", added.failed.c_str());
      std::abort();
    }
    table->Select(platform::UserMessageLocale());
    // LookoutText itself calls LookoutTexts, so it must not be called until this initialiser has
    // returned.
    SetScannerTextSource(&LookoutText);
    return table;
  }();
  return *texts;
}

void SelectLookoutLanguage(const std::string& locale) { LookoutTexts().Select(locale); }

std::string LookoutText(int id) { return LookoutTexts().Get(id); }
