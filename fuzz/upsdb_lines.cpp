// The UPS model database: a whole upstyp.ups (plain lines: the scramble is a plain
// XOR the profile target covers) read through every record reader, and its lines through
// the field helpers of the merge and the model check. Each section is read once however
// many models name it, and the searches that walk a whole section run once per section:
// run per line or per model they would only repeat the same reads.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_file.h"
#include "support/profile.h"
#include "wizard/lib/upsdb.h"
#include "wizard/upsdb_lines.h"

namespace {

constexpr int kMaxLines = 64;

void read_lines(const std::string& line) {
  UPSMODEL model{};
  (void)_parse_ups_model(&model, line.c_str());
  std::int16_t field25 = 0;
  (void)upsdb_line_field25(line.c_str(), &field25);
  std::int32_t version[4] = {};
  if (upsdb_parse_version(line.c_str(), version)) (void)upsdb_format_version(version);
  (void)upsdb_line_fits(line);
  (void)trim_quotes(line);
  for (int n = 0; n <= 20; ++n) (void)get_field_trimmed("|", line, n);
  (void)model_event_section(line);
  (void)same_event(line, line);
  (void)is_aux_event(line);
  (void)is_pw2_event(line);
  (void)is_cellora_state_event(line);
}

// The store finds a section without regard to case.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

void read_section(UPSDB* db, const char* section) {
  const int count = _upsdb_section_size(db, section);
  std::string last;
  for (int n = 0; n < count && n < kMaxLines; ++n) {
    std::string line;
    if (_read_upsdb_line(db, line, section, n)) {
      read_lines(line);
      last = line;
    }
    UpsNumberPair pair;
    (void)_upsdb_read_pair_in(db, section, n, &pair);
    std::int32_t number = 0;
    (void)_upsdb_read_reference_in(db, section, n, &number);
    UpsNumberText numberText;
    (void)_upsdb_read_number_text_in(db, section, n, &numberText);
    UpsTextPair textPair;
    (void)_upsdb_read_text_pair_in(db, section, n, &textPair);
    UpsEvent event;
    if (_upsdb_read_event_in(db, section, n, &event)) (void)upsdb_event_text(event);
    UpsFunction function;
    (void)_upsdb_read_function(db, section, n, &function);
    UpsTexts texts;
    (void)_upsdb_read_four_texts(db, section, n, &texts);
    (void)_upsdb_read_six_texts(db, section, n, &texts);
    UpsTextTextNumber ttn;
    (void)_upsdb_read_text_text_number(db, section, n, &ttn);
  }
  (void)find_event_line(db, section, last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzkit::write_file("upstyp.ups", data, size);
  UPSDB* db = _create_upsdb(path.c_str(), PROFILE_READ);
  if (db == nullptr) return 0;
  (void)_upsdb_valid(db);
  std::string text;
  (void)_upsdb_version_text(db, text);
  (void)_upsdb_file_date(db, text);
  UPSDB_IDENTITY identity{};
  (void)_upsdb_identity(db, &identity);
  std::set<std::string, NoCase> sections{"UPS", "VARIABLEN", "FUNCTIONS", "CUSTOM", "VENDOR"};
  std::string lastModel;
  const int models = _upsdb_model_count(db);
  for (int n = 0; n < models && n < kMaxLines; ++n) {
    UPSMODEL model{};
    if (!_read_ups_model(db, &model, n)) continue;
    lastModel = model.name;
    for (int k = 14; k <= 29; ++k) {
      std::string section;
      if (_upsdb_model_section(db, model.name, k, section)) sections.insert(section);
      (void)_upsdb_model_section_size(db, model.name, k);
    }
    UpsVariable variable;
    (void)_upsdb_read_reference_variable(db, model.name, 0, &variable);
    (void)_upsdb_read_number_text_variable(db, model.name, 0, &variable);
  }
  std::string line;
  (void)find_model_line(db, lastModel, &line);
  (void)_find_ups_model(db, lastModel.c_str());
  for (const std::string& section : sections) read_section(db, section.c_str());
  const int variables = _upsdb_variable_count(db);
  for (int n = 0; n < variables && n < kMaxLines; ++n) {
    UpsVariable variable;
    if (_upsdb_variable_by_line(db, n, &variable)) {
      UpsVariable again;
      (void)_upsdb_variable_by_number(db, variable.number, &again);
      (void)_upsdb_variable_by_name(db, variable.name.c_str(), &again);
    }
  }
  (void)_upsdb_function_count(db, "FUNCTIONS");
  _close_upsdb(db);
  return 0;
}
