#include "wizard/firmhand_strings.h"

#include "platform/text_table.h"
#include "support/debug_report.h"

extern const platform::EmbeddedTable kFirmhandTextTables[];
extern const int kFirmhandTextTablesCount;

namespace firmhand {

// The tables are built into the program from wizard/texts, one file per language, the same
// way as Lookout's, so a language is added by adding a file.
static platform::TextTable MakeTextTable() {
  platform::TextTable table;
  if (const Result added = table.AddEmbedded(kFirmhandTextTables, kFirmhandTextTablesCount); !added.ok)
    YDbgTrace("firmhand texts: %s\n", added.failed.c_str());
  table.Select(platform::UserMessageLocale());
  return table;
}

std::string LoadString(int id) {
  static const platform::TextTable table = MakeTextTable();
  return table.Get(id);
}

}  // namespace firmhand
