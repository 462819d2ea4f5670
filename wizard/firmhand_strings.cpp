#include "wizard/firmhand_strings.h"

#include "platform/text_table.h"

extern const platform::EmbeddedTable kFirmhandTextTables[];
extern const int kFirmhandTextTablesCount;

namespace firmhand {

// The tables are built into the program from wizard/texts, one file per language, the same
// way as Lookout's, so a language is added by adding a file.
const platform::TextTable& FirmhandTexts() {
  static const platform::TextTable table =
      platform::LoadProgramTexts("firmhand", kFirmhandTextTables, kFirmhandTextTablesCount);
  return table;
}

std::string LoadString(int id) { return FirmhandTexts().Get(id); }

}  // namespace firmhand
