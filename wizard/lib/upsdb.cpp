#include "wizard/lib/upsdb.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "support/debug_report.h"
#include "support/text_utils.h"
#include "wizard/lib/hex_to_int.h"

namespace {

constexpr const char* kModels = "UPS";
constexpr const char* kVariables = "VARIABLEN";
constexpr const char* kFunctions = "FUNCTIONS";
constexpr int kLastLineNumber = 65535;  // the store numbers a section's lines in 16 bits

// Record field sizes of the format, terminator included.
constexpr std::size_t kText = 512;
constexpr std::size_t kShortText = 256;
constexpr std::size_t kUnit = 32;
constexpr std::size_t kModelName = 32;
constexpr std::size_t kTrueJob = 8192;
constexpr std::size_t kFalseJob = 128;
constexpr std::size_t kAltName = 33;

UPSDB g_static;

std::string hidden_key(int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%05d", PROFILE_HIDDEN_KEY, n);
  return key;
}

// Line n of a section of any profile that numbers its data lines.
bool numbered_line(PROFILE* profile, const char* section, int n, std::string& line) {
  if (profile == nullptr || section == nullptr || n < 0) return false;
  return _read_profile(profile, section, hidden_key(n).c_str(), line, nullptr) != 0;
}

bool readable(const UPSDB* db) { return db != nullptr && db->valid; }

// ---- fields ------------------------------------------------------------------------------

// Field n (from 0) without the blanks and the one quote at each end; false when absent.
// A line longer than the format allows has no fields.
bool take_field(const char* line, int n, std::string& out) {
  if (line == nullptr || n < 0 || std::strlen(line) > UPSDB_MAX_LINE) return false;
  char field[UPSDB_MAX_LINE + 1];
  get_field(field, sizeof field, line, "|", n + 1);
  const std::string_view text = field;
  if (text.empty()) return false;
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return false;
  if (text[begin] == '"') ++begin;
  const std::size_t last = text.find_last_not_of(' ');
  const std::size_t end = text[last] == '"' ? last : last + 1;
  if (end < begin) return false;  // a lone quote
  out.assign(text.substr(begin, end - begin));
  return true;
}

bool take_text(const char* line, int n, std::size_t size, std::string& out) {
  if (!take_field(line, n, out)) return false;
  if (out.size() > size - 1) out.resize(size - 1);
  return true;
}

bool take_long(const char* line, int n, long long& out) {
  std::string field;
  if (!take_field(line, n, field)) return false;
  out = std::strtoll(field.c_str(), nullptr, 10);
  return true;
}

bool take_i32(const char* line, int n, std::int32_t& out) {
  long long value = 0;
  if (!take_long(line, n, value)) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool take_i16(const char* line, int n, std::int16_t& out) {
  long long value = 0;
  if (!take_long(line, n, value)) return false;
  out = static_cast<std::int16_t>(value);
  return true;
}

// A decimal real whatever the process's locale says about the decimal point.
bool take_real(const char* line, int n, double& out) {
  std::string field;
  if (!take_field(line, n, field)) return false;
  const char* begin = field.c_str();
  while (std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  // from_chars takes no plus sign; one is passed over only where a number follows it, so
  // that a second sign ("+-5") still makes the field no number.
  if (*begin == '+' && begin[1] != '-') ++begin;
  out = 0;
  std::from_chars(begin, field.c_str() + field.size(), out);
  return true;
}

bool take_hex(const char* line, int n, std::uint32_t& out) {
  std::string field;
  if (!take_field(line, n, field)) return false;
  if (field.size() < 2 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) return false;
  out = hex_to_int(field.c_str() + 2, field.size() - 2);
  return true;
}

int field_count(const char* line) { return count_fields(line, "|"); }

// ---- lines -------------------------------------------------------------------------------

bool data_line(UPSDB* db, const char* section, int n, std::string& line) {
  return readable(db) && _read_upsdb_line(db, line, section, n) != 0;
}

bool model_line(UPSDB* db, const char* model, std::string& line) {
  const int n = _find_ups_model(db, model);
  return n >= 0 && data_line(db, kModels, n, line);
}

bool model_field(UPSDB* db, const char* model, int k, std::string& value) {
  std::string line;
  return model_line(db, model, line) && take_field(line.c_str(), k, value);
}

bool is_section_field(int k) { return (k >= 14 && k <= 24) || (k >= 26 && k <= 29); }

// ---- records -----------------------------------------------------------------------------

bool parse_variable(const char* line, UpsVariable* out) {
  *out = UpsVariable{};
  if (field_count(line) < 4) return false;
  bool ok = take_i32(line, 0, out->number);
  ok = take_text(line, 1, kText, out->name) && ok;
  ok = take_text(line, 2, kText, out->text) && ok;
  ok = take_text(line, 3, kUnit, out->unit) && ok;
  take_i16(line, 4, out->value);
  return ok;
}

bool parse_event(const char* line, UpsEvent* out) {
  *out = UpsEvent{};
  if (field_count(line) < 4) return false;
  bool ok = take_i32(line, 0, out->Id);
  ok = take_text(line, 1, kText, out->Name) && ok;
  ok = take_text(line, 2, kText, out->Descript) && ok;
  ok = take_text(line, 3, kText, out->Q) && ok;
  if (!take_text(line, 4, kTrueJob, out->TrueJob)) out->TrueJob = "CFG";
  if (!take_text(line, 5, kFalseJob, out->FalseJob)) out->FalseJob = "EXECUTEJOB";
  std::string always;
  ok = take_field(line, 6, always) && ok;
  out->Always = always == "ALWAYS" ? 1 : 0;
  ok = take_i32(line, 7, out->AlarmId) && ok;
  take_i32(line, 8, out->QMode);
  return ok;
}

bool parse_function(const char* line, UpsFunction* out) {
  *out = UpsFunction{};
  if (field_count(line) <= 4) return false;
  bool ok = take_text(line, 0, kText, out->whole);
  ok = take_text(line, 1, kText, out->text1) && ok;
  ok = take_text(line, 2, kText, out->text2) && ok;
  ok = take_text(line, 3, kText, out->text3) && ok;
  take_i32(line, 3, out->number3);
  const std::size_t open = out->whole.find('(');
  out->name = out->whole.substr(0, open);
  if (open != std::string::npos) {
    out->args = out->whole.substr(open + 1);
    const std::size_t close = out->args.find(')');
    if (close != std::string::npos) {
      if (out->number3 == 0)
        out->args[close] = ',';
      else
        out->args.erase(close, 1);
    }
  }
  return ok;
}

void load_variables(UPSDB* db) {
  if (db->variables_loaded) return;
  const int count = _upsdb_variable_count(db);
  db->variable_cache.reserve(static_cast<std::size_t>(count));
  std::string line;
  for (int n = 0; n < count && data_line(db, kVariables, n, line); ++n) db->variable_cache.push_back(line);
  db->variables_loaded = true;
}

template <typename Match>
int find_variable(UPSDB* db, UpsVariable* out, Match&& match) {
  if (!readable(db) || out == nullptr) return 0;
  load_variables(db);
  UpsVariable candidate;
  for (const std::string& line : db->variable_cache) {
    if (parse_variable(line.c_str(), &candidate) && match(candidate)) {
      *out = candidate;
      return 1;
    }
  }
  *out = UpsVariable{};
  return 0;
}

template <typename Parse, typename Record>
int read_record(UPSDB* db, const char* section, int n, Record* out, Parse&& parse) {
  if (out == nullptr) return 0;
  *out = Record{};
  std::string line;
  if (!data_line(db, section, n, line)) return 0;
  return parse(line.c_str(), out) ? 1 : 0;
}

// The section named by field k of the model's line.
template <typename Parse, typename Record>
int read_model_record(UPSDB* db, const char* model, int k, int n, Record* out, Parse&& parse) {
  if (out == nullptr) return 0;
  *out = Record{};
  std::string section;
  if (!model_field(db, model, k, section)) return 0;
  return read_record(db, section.c_str(), n, out, parse);
}

bool parse_pair(const char* line, UpsNumberPair* out) {
  return field_count(line) >= 2 && take_i32(line, 0, out->number) && take_i16(line, 1, out->value);
}

bool parse_reference(const char* line, std::int32_t* out) { return take_i32(line, 0, *out); }

bool parse_number_text(const char* line, UpsNumberText* out) {
  if (!take_i32(line, 0, out->number)) return false;
  if (field_count(line) >= 2) take_text(line, 1, kShortText, out->text);
  return true;
}

bool parse_text_pair(const char* line, UpsTextPair* out) {
  return field_count(line) >= 2 && take_text(line, 0, kText, out->first) &&
         take_text(line, 1, kShortText, out->second);
}

bool parse_four_texts(const char* line, UpsTexts* out) {
  return field_count(line) >= 4 && take_text(line, 0, kText, out->t0) && take_text(line, 1, kUnit, out->t1) &&
         take_text(line, 2, kText, out->t2) && take_text(line, 3, kText, out->t3);
}

bool parse_six_texts(const char* line, UpsTexts* out) {
  if (!parse_four_texts(line, out)) return false;
  take_text(line, 4, kShortText, out->t4);
  if (!take_text(line, 5, kAltName, out->t5)) out->t5 = out->t1;
  return true;
}

bool parse_text_text_number(const char* line, UpsTextTextNumber* out) {
  return field_count(line) >= 3 && take_text(line, 0, kText, out->first) &&
         take_text(line, 1, kText, out->second) && take_i32(line, 2, out->number);
}

// ---- model export ------------------------------------------------------------------------

bool copy_section(UPSDB* db, const std::string& section, PROFILE* target) {
  std::string line;
  for (int n = 0; n <= kLastLineNumber && data_line(db, section.c_str(), n, line); ++n) {
    if (_write_profile(target, section.c_str(), hidden_key(n).c_str(), line.c_str(), nullptr) == 0)
      return false;
  }
  return true;
}

bool export_variables(UPSDB* db, const std::string& line, PROFILE* target) {
  std::vector<std::int32_t> held;
  std::string targetLine;
  int count = 0;
  for (; count <= kLastLineNumber && numbered_line(target, kVariables, count, targetLine); ++count) {
    std::int32_t number = 0;
    if (take_i32(targetLine.c_str(), 0, number)) held.push_back(number);
  }
  for (int k : {16, 15}) {
    std::string section, reference;
    if (!take_field(line.c_str(), k, section)) continue;
    for (int n = 0; n <= kLastLineNumber && data_line(db, section.c_str(), n, reference); ++n) {
      std::int32_t number = 0;
      if (!take_i32(reference.c_str(), 0, number)) continue;
      if (std::find(held.begin(), held.end(), number) != held.end()) continue;
      load_variables(db);
      for (const std::string& variable : db->variable_cache) {
        std::int32_t id = 0;
        if (!take_i32(variable.c_str(), 0, id) || id != number) continue;
        if (_write_profile(target, kVariables, hidden_key(count).c_str(), variable.c_str(), nullptr) == 0)
          return false;
        ++count;
        held.push_back(number);
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool upsdb_line_fits(const std::string& line) { return line.size() <= UPSDB_MAX_LINE; }

UPSDB* _create_upsdb(const char* path, int mode) {
  if (path == nullptr) return nullptr;
  auto* db = new (std::nothrow) UPSDB;
  if (db == nullptr) return nullptr;
  db->profile = _create_profile(path, mode);
  if (db->profile == nullptr) {
    delete db;
    return nullptr;
  }
  db->path = path;
  db->valid = 1;
  return db;
}

UPSDB* _open_upsdb(const char* path) { return _create_upsdb(path, PROFILE_READ_SCRAMBLED); }

void _close_upsdb(UPSDB* db) {
  if (!readable(db)) return;
  (void)_destroy_profile(&db->profile);  // a file opened for reading has nothing to save
  delete db;
}

int _read_upsdb_line(UPSDB* db, std::string& line, const char* section, int n) {
  if (!readable(db) || !numbered_line(db->profile, section, n, line)) return 0;
  // The trimmed read may shorten a cut piece below the limit; its raw length tells.
  std::string raw;
  // The line is there: the trimmed read above found it.
  (void)_read_profile_raw(db->profile, section, hidden_key(n).c_str(), raw, nullptr);
  if (!upsdb_line_fits(raw)) {
    YDbgTrace("upsdb: line %d of [%s] in <%s> is longer than %zu characters\n", n, section, db->path.c_str(),
              UPSDB_MAX_LINE);
    line = raw;
  }
  return 1;
}

std::uint16_t _count_upsdb_lines(UPSDB* db, const char* section) {
  if (!readable(db)) return 0;
  std::string line;
  int count = 0;
  while (count <= kLastLineNumber && numbered_line(db->profile, section, count, line)) ++count;
  return static_cast<std::uint16_t>(count);
}

int _upsdb_section_size(UPSDB* db, const char* section) { return _count_upsdb_lines(db, section); }

int _find_ups_model(UPSDB* db, const char* name) {
  if (!readable(db) || name == nullptr) return -1;
  // An empty cache holds no model: an empty name is looked up like any other.
  if (!db->last_model.empty() && strcasecmp(db->last_model.c_str(), name) == 0) return db->last_model_line;
  std::string line, field;
  for (int n = 0; n <= kLastLineNumber && data_line(db, kModels, n, line); ++n) {
    if (!take_field(line.c_str(), 0, field) || strcasecmp(field.c_str(), name) != 0) continue;
    if (n <= INT16_MAX) {
      db->last_model = name;
      db->last_model_line = static_cast<std::int16_t>(n);
    }
    return n;
  }
  return -1;
}

int _parse_ups_model(UPSMODEL* model, const char* line) {
  if (model == nullptr || line == nullptr || field_count(line) < 14) return 0;
  bool ok = true;
  long long number = 0;
  ok = take_long(line, 1, number) && ok;
  model->number = static_cast<std::int32_t>(number);
  std::string text;
  if (take_field(line, 2, text))
    model->letter = static_cast<std::int16_t>(static_cast<signed char>(text.empty() ? '\0' : text[0]));
  else
    ok = false;
  ok = take_i16(line, 3, model->value3) && ok;
  ok = take_i16(line, 4, model->value4) && ok;
  if (take_text(line, 0, kModelName, text))
    std::memcpy(model->name, text.c_str(), text.size() + 1);
  else
    ok = false;
  std::uint32_t modelNumber = 0;
  ok = take_hex(line, 5, modelNumber) && ok;
  model->model_number = static_cast<std::uint16_t>(modelNumber);
  ok = take_i16(line, 6, model->value6) && ok;
  for (int i = 0; i < 7; ++i) ok = take_real(line, 7 + i, model->numbers[i]) && ok;
  return ok ? 1 : 0;
}

int _read_ups_model(UPSDB* db, UPSMODEL* model, int n) {
  if (model == nullptr) return 0;
  *model = UPSMODEL{};
  std::string line;
  if (!data_line(db, kModels, n, line)) return 0;
  return _parse_ups_model(model, line.c_str());
}

int _read_ups_model_by_name(UPSDB* db, UPSMODEL* model, const char* name) {
  if (model == nullptr) return 0;
  *model = UPSMODEL{};
  const int n = _find_ups_model(db, name);
  return n < 0 ? 0 : _read_ups_model(db, model, n);
}

// ---- further readers -----------------------------------------------------------------------

int _upsdb_valid(UPSDB* db) { return readable(db) ? 1 : 0; }

int _upsdb_version_text(UPSDB* db, std::string& text) {
  return readable(db) && _read_profile(db->profile, "CUSTOM", "Version", text, nullptr) != 0 ? 1 : 0;
}

int _upsdb_identity(UPSDB* db, UPSDB_IDENTITY* identity) {
  if (identity == nullptr) return 0;
  *identity = UPSDB_IDENTITY{};
  if (!readable(db)) return 0;
  std::string text;
  if (_read_profile(db->profile, "VENDOR", "OemId", text, nullptr) != 0)
    identity->oem = static_cast<std::int32_t>(std::strtoll(text.c_str(), nullptr, 10));
  // Numbers the version text lacks stay 0.
  if (_upsdb_version_text(db, text) != 0) (void)upsdb_parse_version(text.c_str(), identity->version);
  return 1;
}

std::string upsdb_format_version(const std::int32_t version[4]) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId32 ".%" PRId32 ".%" PRId32 ".%" PRId32, version[0], version[1],
                version[2], version[3]);
  return text;
}

int upsdb_parse_version(const char* text, std::int32_t version[4]) {
  if (text == nullptr || version == nullptr) return 0;
  return std::sscanf(text, "%" SCNd32 ".%" SCNd32 ".%" SCNd32 ".%" SCNd32, &version[0], &version[1],
                     &version[2], &version[3]) == 4
             ? 1
             : 0;
}

int upsdb_number_match(const std::int32_t* have, const std::int32_t* wanted) {
  if (have == nullptr || wanted == nullptr) return 0;
  return *wanted <= 0 || *have == *wanted ? 1 : 0;
}

int _upsdb_file_date(UPSDB* db, std::string& text) {
  return readable(db) && _read_profile(db->profile, "CUSTOM", "FileDate", text, nullptr) != 0 ? 1 : 0;
}

int _upsdb_model_count(UPSDB* db) { return _count_upsdb_lines(db, kModels); }

int _upsdb_model_section(UPSDB* db, const char* model, int k, std::string& section) {
  return is_section_field(k) && model_field(db, model, k, section) ? 1 : 0;
}

int _upsdb_model_section_size(UPSDB* db, const char* model, int k) {
  if (k != 14 && k != 15 && k != 16 && k != 18 && k != 19 && k != 29) return 0;
  std::string section;
  return model_field(db, model, k, section) ? _count_upsdb_lines(db, section.c_str()) : 0;
}

int _upsdb_read_pair(UPSDB* db, const char* model, int n, UpsNumberPair* out) {
  return read_model_record(db, model, 14, n, out, parse_pair);
}
int _upsdb_read_pair_in(UPSDB* db, const char* section, int n, UpsNumberPair* out) {
  return read_record(db, section, n, out, parse_pair);
}
int _upsdb_read_reference(UPSDB* db, const char* model, int n, std::int32_t* number) {
  return read_model_record(db, model, 15, n, number, parse_reference);
}
int _upsdb_read_reference_in(UPSDB* db, const char* section, int n, std::int32_t* number) {
  return read_record(db, section, n, number, parse_reference);
}
int _upsdb_read_reference_variable(UPSDB* db, const char* model, int n, UpsVariable* out) {
  std::int32_t number = 0;
  if (out != nullptr) *out = UpsVariable{};
  return _upsdb_read_reference(db, model, n, &number) != 0 ? _upsdb_variable_by_number(db, number, out) : 0;
}
int _upsdb_read_number_text(UPSDB* db, const char* model, int n, UpsNumberText* out) {
  return read_model_record(db, model, 16, n, out, parse_number_text);
}
int _upsdb_read_number_text_in(UPSDB* db, const char* section, int n, UpsNumberText* out) {
  return read_record(db, section, n, out, parse_number_text);
}
int _upsdb_read_number_text_variable(UPSDB* db, const char* model, int n, UpsVariable* out) {
  UpsNumberText record;
  if (out != nullptr) *out = UpsVariable{};
  return _upsdb_read_number_text(db, model, n, &record) != 0
             ? _upsdb_variable_by_number(db, record.number, out)
             : 0;
}
int _upsdb_read_text_pair(UPSDB* db, const char* model, UpsTextPair* out) {
  return read_model_record(db, model, 19, 0, out, parse_text_pair);
}
int _upsdb_read_text_pair_in(UPSDB* db, const char* section, int n, UpsTextPair* out) {
  return read_record(db, section, n, out, parse_text_pair);
}

int upsdb_line_field25(const char* line, std::int16_t* value) {
  return value != nullptr && take_i16(line, 25, *value) ? 1 : 0;
}

int _upsdb_variable_count(UPSDB* db) {
  if (!readable(db)) return 0;
  if (db->variable_count == 0) db->variable_count = _count_upsdb_lines(db, kVariables);
  return db->variable_count;
}

int _upsdb_variable_by_number(UPSDB* db, std::int32_t number, UpsVariable* out) {
  return find_variable(db, out, [number](const UpsVariable& v) { return v.number == number; });
}

int _upsdb_variable_by_name(UPSDB* db, const char* name, UpsVariable* out) {
  if (name == nullptr) return 0;
  return find_variable(db, out,
                       [name](const UpsVariable& v) { return strcasecmp(v.name.c_str(), name) == 0; });
}

int _upsdb_variable_by_line(UPSDB* db, int n, UpsVariable* out) {
  return read_record(db, kVariables, n, out, parse_variable);
}

int _upsdb_read_event(UPSDB* db, const char* model, int n, UpsEvent* out) {
  return read_model_record(db, model, 18, n, out, parse_event);
}

int _upsdb_read_event_in(UPSDB* db, const char* section, int n, UpsEvent* out) {
  return read_record(db, section, n, out, parse_event);
}

std::string upsdb_event_text(const UpsEvent& e) {
  std::string text = ">>>UpsEvent>>>>>>>>>>>>>>>>>>>>>>>>>\n";
  const auto number = [&text](const char* label, long long value) {
    text += label;
    text += std::to_string(value);
  };
  number("Id: ", e.Id);
  text += "\nName: " + e.Name + "\nDescript: " + e.Descript + "\nQ: " + e.Q + "\nTrueJob: " + e.TrueJob +
          "\nFalseJob: " + e.FalseJob;
  number("\nAlways: ", e.Always);
  number("\nExecuted: ", e.Executed);
  number("\nAlarmId: ", e.AlarmId);
  number("\nResult: ", e.Result);
  number("\nLastResult: ", e.LastResult);
  number("\nQMode: ", e.QMode);
  number("\ndCountJobs: ", e.dCountJobs);
  if (e.dCountJobs > 0) {
    text += "\nbExecuteJob: ";
    for (int i = 0; i < e.dCountJobs && i < static_cast<int>(e.bExecuteJob.size()); ++i)
      text += std::to_string(e.bExecuteJob[static_cast<std::size_t>(i)]) + ";";
  }
  return text + "\n\n";
}

void upsdb_dump_event(const UpsEvent& event, std::FILE* out) {
  const std::string text = upsdb_event_text(event);
  std::fwrite(text.data(), 1, text.size(), out);
}

int _upsdb_section_text(UPSDB* db, const char* section, std::string& text) {
  std::string line;
  int found = 0;
  for (int n = 0; n <= kLastLineNumber && data_line(db, section, n, line); ++n) {
    if (!upsdb_line_fits(line)) continue;  // a cut line must not pass for a whole one
    text += line + "\n";
    found = 1;
  }
  return found;
}

int _upsdb_main_text(UPSDB* db, const char* name, std::string& text) {
  return name == nullptr ? 0 : _upsdb_section_text(db, (std::string(name) + "_MAIN").c_str(), text);
}

int _upsdb_lib_text(UPSDB* db, const char* name, std::string& text) {
  return name == nullptr ? 0 : _upsdb_section_text(db, (std::string(name) + "_LIB").c_str(), text);
}

int _upsdb_function_count(UPSDB* db, const char* section) {
  const int shared = _count_upsdb_lines(db, kFunctions);
  return section == nullptr ? shared : shared + _count_upsdb_lines(db, section);
}

int _upsdb_read_function(UPSDB* db, const char* section, int n, UpsFunction* out) {
  const int shared = _count_upsdb_lines(db, kFunctions);
  if (n < shared) return read_record(db, kFunctions, n, out, parse_function);
  if (section == nullptr) {
    if (out != nullptr) *out = UpsFunction{};
    return 0;
  }
  return read_record(db, section, n - shared, out, parse_function);
}

int _upsdb_read_four_texts(UPSDB* db, const char* section, int n, UpsTexts* out) {
  return read_record(db, section, n, out, parse_four_texts);
}

int _upsdb_read_six_texts(UPSDB* db, const char* section, int n, UpsTexts* out) {
  return read_record(db, section, n, out, parse_six_texts);
}

int _upsdb_read_text_text_number(UPSDB* db, const char* section, int n, UpsTextTextNumber* out) {
  return read_record(db, section, n, out, parse_text_text_number);
}

int _upsdb_export_model(UPSDB* db, const char* model, PROFILE* target, std::uint32_t mask) {
  if (!readable(db) || model == nullptr || target == nullptr) return 0;
  std::string line, name;
  bool found = false;
  for (int n = 0; !found && n <= kLastLineNumber && data_line(db, kModels, n, line); ++n)
    found = take_field(line.c_str(), 0, name) && name == model;
  if (!found) return 0;
  UPSDB_IDENTITY identity;
  (void)_upsdb_identity(db, &identity);  // the database is readable here; a missing number stays 0
  const std::string oem = std::to_string(identity.oem);
  if (_write_profile(target, "VENDOR", "OemID", oem.c_str(), nullptr) == 0) return 0;
  if (_write_profile(target, kModels, hidden_key(1).c_str(), line.c_str(), nullptr) == 0) return 0;
  const int tokens = count_tokens(line.c_str(), "|");
  for (int d = 0; d < tokens && d < 32; ++d) {
    std::string section;
    if (!(mask & (1u << d)) || !take_field(line.c_str(), 14 + d, section)) continue;
    if (!copy_section(db, section, target)) return 0;
    if (14 + d == 23 && !copy_section(db, section + "_CODE", target)) return 0;
  }
  return export_variables(db, line, target) ? 1 : 0;
}

// ---- the static database -----------------------------------------------------------------

int _open_static_upsdb(const char* path, int mode) {
  _close_static_upsdb();
  if (path == nullptr) return 0;
  g_static.profile = _create_profile(path, mode);
  if (g_static.profile == nullptr) return 0;
  g_static.path = path;
  g_static.valid = 1;
  return 1;
}

void _close_static_upsdb() {
  if (g_static.profile != nullptr) (void)_destroy_profile(&g_static.profile);  // read-only: nothing to save
  g_static = UPSDB{};
}

int _read_upsdb_line(std::string& line, const char* section, int n) {
  return _read_upsdb_line(&g_static, line, section, n);
}
int _upsdb_section_size(const char* section) { return _upsdb_section_size(&g_static, section); }
int _read_ups_model_by_name(UPSMODEL* model, const char* name) {
  return _read_ups_model_by_name(&g_static, model, name);
}
std::uint16_t _count_upsdb_lines(const char* section) { return _count_upsdb_lines(&g_static, section); }
int _find_ups_model(const char* name) { return _find_ups_model(&g_static, name); }
int _read_ups_model(UPSMODEL* model, int n) { return _read_ups_model(&g_static, model, n); }
int _upsdb_valid() { return 33; }
int _upsdb_version_text(std::string& text) { return _upsdb_version_text(&g_static, text); }
int _upsdb_identity(UPSDB_IDENTITY* identity) { return _upsdb_identity(&g_static, identity); }
int _upsdb_file_date(std::string& text) { return _upsdb_file_date(&g_static, text); }
int _upsdb_model_count() { return _upsdb_model_count(&g_static); }
int _upsdb_model_section(const char* model, int k, std::string& section) {
  return _upsdb_model_section(&g_static, model, k, section);
}
int _upsdb_model_section_size(const char* model, int k) {
  return _upsdb_model_section_size(&g_static, model, k);
}
int _upsdb_read_pair(const char* model, int n, UpsNumberPair* out) {
  return _upsdb_read_pair(&g_static, model, n, out);
}
int _upsdb_read_pair_in(const char* section, int n, UpsNumberPair* out) {
  return _upsdb_read_pair_in(&g_static, section, n, out);
}
int _upsdb_read_reference(const char* model, int n, std::int32_t* number) {
  return _upsdb_read_reference(&g_static, model, n, number);
}
int _upsdb_read_reference_in(const char* section, int n, std::int32_t* number) {
  return _upsdb_read_reference_in(&g_static, section, n, number);
}
int _upsdb_read_reference_variable(const char* model, int n, UpsVariable* out) {
  return _upsdb_read_reference_variable(&g_static, model, n, out);
}
int _upsdb_read_number_text(const char* model, int n, UpsNumberText* out) {
  return _upsdb_read_number_text(&g_static, model, n, out);
}
int _upsdb_read_number_text_in(const char* section, int n, UpsNumberText* out) {
  return _upsdb_read_number_text_in(&g_static, section, n, out);
}
int _upsdb_read_number_text_variable(const char* model, int n, UpsVariable* out) {
  return _upsdb_read_number_text_variable(&g_static, model, n, out);
}
int _upsdb_read_text_pair(const char* model, UpsTextPair* out) {
  return _upsdb_read_text_pair(&g_static, model, out);
}
int _upsdb_read_text_pair_in(const char* section, int n, UpsTextPair* out) {
  return _upsdb_read_text_pair_in(&g_static, section, n, out);
}
int _upsdb_variable_count() { return _upsdb_variable_count(&g_static); }
int _upsdb_variable_by_number(std::int32_t number, UpsVariable* out) {
  return _upsdb_variable_by_number(&g_static, number, out);
}
int _upsdb_variable_by_name(const char* name, UpsVariable* out) {
  return _upsdb_variable_by_name(&g_static, name, out);
}
int _upsdb_variable_by_line(int n, UpsVariable* out) { return _upsdb_variable_by_line(&g_static, n, out); }
int _upsdb_read_event(const char* model, int n, UpsEvent* out) {
  return _upsdb_read_event(&g_static, model, n, out);
}
int _upsdb_read_event_in(const char* section, int n, UpsEvent* out) {
  return _upsdb_read_event_in(&g_static, section, n, out);
}
int _upsdb_section_text(const char* section, std::string& text) {
  return _upsdb_section_text(&g_static, section, text);
}
int _upsdb_main_text(const char* name, std::string& text) { return _upsdb_main_text(&g_static, name, text); }
int _upsdb_lib_text(const char* name, std::string& text) { return _upsdb_lib_text(&g_static, name, text); }
int _upsdb_function_count(const char* section) { return _upsdb_function_count(&g_static, section); }
int _upsdb_read_function(const char* section, int n, UpsFunction* out) {
  return _upsdb_read_function(&g_static, section, n, out);
}
int _upsdb_read_four_texts(const char* section, int n, UpsTexts* out) {
  return _upsdb_read_four_texts(&g_static, section, n, out);
}
int _upsdb_read_six_texts(const char* section, int n, UpsTexts* out) {
  return _upsdb_read_six_texts(&g_static, section, n, out);
}
int _upsdb_read_text_text_number(const char* section, int n, UpsTextTextNumber* out) {
  return _upsdb_read_text_text_number(&g_static, section, n, out);
}
int _upsdb_export_model(const char* model, PROFILE* target, std::uint32_t mask) {
  return _upsdb_export_model(&g_static, model, target, mask);
}
