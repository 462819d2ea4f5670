#include "scanner/lookout_texts.h"

#include <cstdio>
#include <cstdlib>

#include "scanner/scanner_texts.h"

extern const platform::EmbeddedTable kLookoutTextTables[];
extern const int kLookoutTextTablesCount;

platform::TextTable& LookoutTexts() {
  static platform::TextTable* texts = [] {
    auto* table = new platform::TextTable;
    std::string error;
    if (!table->AddEmbedded(kLookoutTextTables, kLookoutTextTablesCount, &error)) {
      // A broken table is a build fault; say so rather than show empty windows.
      std::fprintf(stderr, "lookout: %s\n", error.c_str());
      std::abort();
    }
    table->Select(platform::UserMessageLocale());
    SetScannerTextSource(&LookoutText);
    return table;
  }();
  return *texts;
}

void SelectLookoutLanguage(const std::string& locale) { LookoutTexts().Select(locale); }

std::string LookoutText(int id) { return LookoutTexts().Get(id); }
