// The reader: the database opened and closed, its data lines read and counted, and the models
// of [UPS] found and read into records.
#include "wizard/lib/upsdb.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "support/debug_report.h"
#include "wizard/lib/upsdb_detail.h"

using namespace upsdb_detail;

namespace {

constexpr std::size_t kModelName = 32;  // the record's size, terminator included

}  // namespace

namespace upsdb_detail {

std::string hidden_key(int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%05d", PROFILE_HIDDEN_KEY, n);
  return key;
}

// Refuses a negative number before it is formatted into a key.
bool numbered_line(PROFILE* profile, const char* section, int n, std::string& line) {
  if (profile == nullptr || section == nullptr || n < 0) return false;
  return _read_profile(profile, section, hidden_key(n).c_str(), line, nullptr) != 0;
}

bool readable(const UPSDB* db) { return db != nullptr && db->valid; }

bool data_line(UPSDB* db, const char* section, int n, std::string& line) {
  return readable(db) && _read_upsdb_line(db, line, section, n) != 0;
}

}  // namespace upsdb_detail

bool upsdb_line_fits(const std::string& line) { return line.size() <= UPSDB_MAX_LINE; }

// Gives either a complete handle or null: if the file cannot be opened, the half-made handle is
// freed here. The caller owns the result and gives it back to _close_upsdb.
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

// Accepts null. The handle is freed, so the caller's pointer must not be used again.
void _close_upsdb(UPSDB* db) {
  if (!readable(db)) return;
  (void)_destroy_profile(&db->profile);  // a file opened for reading has nothing to save
  delete db;
}

// Answers 1 for a line that was cut, too: the caller then gets the raw piece, whose length makes
// upsdb_line_fits answer false.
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

// Each take stands before "&& ok", so the later fields are read even after one has failed. With
// enough fields, a result of 0 can therefore leave the record partly filled.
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
  // take_text is held to the record's size, so at most 31 characters and the terminator are
  // copied.
  if (take_text(line, 0, kModelName, text))
    std::memcpy(model->name, text.c_str(), text.size() + 1);
  else
    ok = false;
  std::uint32_t modelNumber = 0;
  ok = take_hex(line, 5, modelNumber) && ok;
  // Keeps the low 16 bits of the hexadecimal field.
  model->model_number = static_cast<std::uint16_t>(modelNumber);
  ok = take_i16(line, 6, model->value6) && ok;
  // Fields 7 to 13 are the seven reals; field 13 is the last one needed, hence the minimum of 14
  // above.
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

// The record is cleared before the search, so an unknown name leaves zeros and not the model read
// before.
int _read_ups_model_by_name(UPSDB* db, UPSMODEL* model, const char* name) {
  if (model == nullptr) return 0;
  *model = UPSMODEL{};
  const int n = _find_ups_model(db, name);
  return n < 0 ? 0 : _read_ups_model(db, model, n);
}
