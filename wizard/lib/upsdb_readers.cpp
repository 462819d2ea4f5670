// The further readers: the database's identity, the sections a model's line names and the
// records of their lines, the shared variables and functions, text blocks and the export of
// one model into another profile.
#include "wizard/lib/upsdb.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "wizard/lib/upsdb_detail.h"
#include "wizard/lib/upsdb_util.h"

using namespace upsdb_detail;

namespace {

// Record field sizes of the format, terminator included.
constexpr std::size_t kText = 512;
constexpr std::size_t kShortText = 256;
constexpr std::size_t kUnit = 32;
constexpr std::size_t kTrueJob = 8192;
constexpr std::size_t kFalseJob = 128;
constexpr std::size_t kAltName = 33;

// The negative result for an unknown model has to be caught before it is used as a line number.
bool model_line(UPSDB* db, const char* model, std::string& line) {
  const int n = _find_ups_model(db, model);
  return n >= 0 && data_line(db, kModels, n, line);
}

bool model_field(UPSDB* db, const char* model, int k, std::string& value) {
  std::string line;
  return model_line(db, model, line) && take_field(line.c_str(), k, value);
}

// Field 25 is left out because it holds a number, which upsdb_line_field25 reads, and not a
// section name.
bool is_section_field(int k) { return (k >= 14 && k <= 24) || (k >= 26 && k <= 29); }

// ---- records -----------------------------------------------------------------------------

bool parse_variable(const char* line, UpsVariable* out) {
  *out = UpsVariable{};
  // A line with too few fields leaves the record blank, not half filled.
  if (field_count(line) < 4) return false;
  bool ok = take_i32(line, 0, out->number);
  // The call stands left of "&& ok" so that it runs even after an earlier field failed. The record
  // then holds whatever could be read, though the result is failure.
  ok = take_text(line, 1, kText, out->name) && ok;
  ok = take_text(line, 2, kText, out->text) && ok;
  ok = take_text(line, 3, kUnit, out->unit) && ok;
  // The value is optional: its result is not looked at, and without the field it stays 0.
  take_i16(line, 4, out->value);
  return ok;
}

// Four fields are enough to start reading, but fields 6 and 7 also have to be present for success.
// The two jobs and QMode may be missing. The run-time members, such as Executed and dCountJobs, do
// not come from the line and keep their zeros.
bool parse_event(const char* line, UpsEvent* out) {
  *out = UpsEvent{};
  if (field_count(line) < 4) return false;
  bool ok = take_i32(line, 0, out->Id);
  ok = take_text(line, 1, kText, out->Name) && ok;
  ok = take_text(line, 2, kText, out->Descript) && ok;
  ok = take_text(line, 3, kText, out->Q) && ok;
  // An absent job gets a fixed text instead of failing the line. A field of two quotes is present,
  // so it gives an empty job and not this default.
  if (!take_text(line, 4, kTrueJob, out->TrueJob)) out->TrueJob = "CFG";
  if (!take_text(line, 5, kFalseJob, out->FalseJob)) out->FalseJob = "EXECUTEJOB";
  std::string always;
  ok = take_field(line, 6, always) && ok;
  // The comparison counts case, and any other text means 0; the field must still be there for the
  // line to be accepted.
  out->Always = always == "ALWAYS" ? 1 : 0;
  ok = take_i32(line, 7, out->AlarmId) && ok;
  take_i32(line, 8, out->QMode);
  return ok;
}

// Splits field 0 at its first '(' into name and argument text. The line needs at least five fields
// although only the first four are read.
bool parse_function(const char* line, UpsFunction* out) {
  *out = UpsFunction{};
  if (field_count(line) <= 4) return false;
  bool ok = take_text(line, 0, kText, out->whole);
  ok = take_text(line, 1, kText, out->text1) && ok;
  ok = take_text(line, 2, kText, out->text2) && ok;
  ok = take_text(line, 3, kText, out->text3) && ok;
  // Field 3 is read twice, as text3 and as a number. A text that does not start with a number
  // gives 0, which decides how the arguments end below.
  take_i32(line, 3, out->number3);
  const std::size_t open = out->whole.find('(');
  // Without a '(' the position is npos, so substr takes the whole field as the name and args stays
  // empty.
  out->name = out->whole.substr(0, open);
  if (open != std::string::npos) {
    out->args = out->whole.substr(open + 1);
    const std::size_t close = out->args.find(')');
    if (close != std::string::npos) {
      // Only the first ')' is touched, and what follows it stays. With "F(a,b)" the arguments
      // become "a,b," when number3 is 0 and "a,b" otherwise.
      if (out->number3 == 0)
        out->args[close] = ',';
      else
        out->args.erase(close, 1);
    }
  }
  return ok;
}

// Fills the cache once for each handle, in line order, so that searches need not go back to the
// profile. Later changes to the section are not picked up by this function.
void load_variables(UPSDB* db) {
  if (db->variables_loaded) return;
  const int count = _upsdb_variable_count(db);
  db->variable_cache.reserve(static_cast<std::size_t>(count));
  std::string line;
  // The first line that cannot be read ends the loading, so the cache may hold fewer lines than
  // the count.
  for (int n = 0; n < count && data_line(db, kVariables, n, line); ++n) db->variable_cache.push_back(line);
  // Set even when nothing was loaded, so an empty section is not tried again on every search.
  db->variables_loaded = true;
}

// Searches the cached lines in order and returns the first match, so of two variables with the
// same number the earlier line wins. Lines that do not parse are passed over. A miss blanks the
// caller's record, but an unreadable database leaves it untouched.
template <typename Match>
int find_variable(UPSDB* db, UpsVariable* out, Match&& match) {
  if (!readable(db) || out == nullptr) return 0;
  load_variables(db);
  // Parsing goes into a separate record, so out keeps its content until the search is decided. A
  // name that points into out therefore stays usable while it is being compared.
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

// The common path of the readers that address a section directly: blank the record, fetch the
// line, let parse fill it. Since the record is cleared first, section must not point into it. When
// parse fails, the record may keep the fields read before the failure.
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
  // The record is cleared here as well as in read_record, because an unknown model or an absent
  // field k returns before read_record is reached.
  if (out == nullptr) return 0;
  *out = Record{};
  std::string section;
  if (!model_field(db, model, k, section)) return 0;
  return read_record(db, section.c_str(), n, out, parse);
}

// The fields are read in order and reading stops at the first one missing, so on failure the later
// members keep their blank values.
bool parse_pair(const char* line, UpsNumberPair* out) {
  return field_count(line) >= 2 && take_i32(line, 0, out->number) && take_i16(line, 1, out->value);
}

bool parse_reference(const char* line, std::int32_t* out) { return take_i32(line, 0, *out); }

// Only the number decides success; a missing text leaves text empty.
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
  // Without field 5 the text of field 1 stands in for it. That text has at most 31 characters, so
  // it fits the 32 that field 5 may have.
  if (!take_text(line, 5, kAltName, out->t5)) out->t5 = out->t1;
  return true;
}

bool parse_text_text_number(const char* line, UpsTextTextNumber* out) {
  return field_count(line) >= 3 && take_text(line, 0, kText, out->first) &&
         take_text(line, 1, kText, out->second) && take_i32(line, 2, out->number);
}

// ---- model export ------------------------------------------------------------------------

bool copy_section(UPSDB* db, const std::string& section, PROFILE* target) {
  // Lines are written under the numbers they have here, so their order carries over. The copy ends
  // at the first number without a line. A section with no lines is no failure, only a failed write
  // is.
  std::string line;
  for (int n = 0; n <= kLastLineNumber && data_line(db, section.c_str(), n, line); ++n) {
    if (_write_profile(target, section.c_str(), hidden_key(n).c_str(), line.c_str(), nullptr) == 0)
      return false;
  }
  return true;
}

// Adds the variables named by the model's reference sections to the target's [VARIABLEN], skipping
// numbers it already has. This lets several models share one target without repeating a variable.
// A reference to a number that no variable line carries is passed over without failing the export.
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
      // Numbers copied in this run are in held too, so a variable named in both sections is
      // written once.
      if (std::find(held.begin(), held.end(), number) != held.end()) continue;
      load_variables(db);
      for (const std::string& variable : db->variable_cache) {
        std::int32_t id = 0;
        // Only the number is compared and the raw line is copied, so a variable line is carried
        // over even if parse_variable would refuse it.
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

int _upsdb_valid(UPSDB* db) { return readable(db) ? 1 : 0; }

int _upsdb_version_text(UPSDB* db, std::string& text) {
  return readable(db) && _read_profile(db->profile, "CUSTOM", "Version", text, nullptr) != 0 ? 1 : 0;
}

// Success means only that the database is readable. A missing OemId leaves 0, and a version that
// is short keeps the parts it has: "4.2" gives 4, 2, 0, 0.
int _upsdb_identity(UPSDB* db, UPSDB_IDENTITY* identity) {
  if (identity == nullptr) return 0;
  *identity = UPSDB_IDENTITY{};
  if (!readable(db)) return 0;
  std::string text;
  if (_read_profile(db->profile, "VENDOR", "OemId", text, nullptr) != 0)
    identity->oem = static_cast<std::int32_t>(std::strtoll(text.c_str(), nullptr, 10));
  if (_upsdb_version_text(db, text) != 0) upsdb_parse_version(text.c_str(), identity->version);
  return 1;
}

std::string upsdb_format_version(const std::int32_t version[4]) {
  // Four numbers of up to 11 characters, three points and the terminator need 48, so the text is
  // never cut.
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId32 ".%" PRId32 ".%" PRId32 ".%" PRId32, version[0], version[1],
                version[2], version[3]);
  return text;
}

int upsdb_parse_version(const char* text, std::int32_t version[4]) {
  if (text == nullptr || version == nullptr) return 0;
  // sscanf writes the numbers as it goes and leaves the rest alone: "5.1.x" stores 5 and 1 and
  // gives 0. The caller has to clear the array first if the unread numbers are to be 0, as
  // _upsdb_identity does.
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
  // Narrower than the set _upsdb_model_section accepts: field 20, for example, can be read as a
  // section name but gives a size of 0 here. An unknown model gives 0 as well.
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
// Follows the reference line's number into [VARIABLEN]. The record is blanked first because a
// failed reference never reaches the search that would otherwise do it.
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
  // Only the number leads to the variable; the text of the reference line is dropped.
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
  // 0 doubles as "not yet counted", so an empty section is counted again on each call, while any
  // other count is kept with the handle.
  if (db->variable_count == 0) db->variable_count = _count_upsdb_lines(db, kVariables);
  return db->variable_count;
}

int _upsdb_variable_by_number(UPSDB* db, std::int32_t number, UpsVariable* out) {
  return find_variable(db, out, [number](const UpsVariable& v) { return v.number == number; });
}

int _upsdb_variable_by_name(UPSDB* db, const char* name, UpsVariable* out) {
  // A null name leaves out untouched, unlike a search without a match, which blanks it.
  if (name == nullptr) return 0;
  return find_variable(db, out,
                       [name](const UpsVariable& v) { return strcasecmp(v.name.c_str(), name) == 0; });
}

// Reads the profile directly and not the cache. n is the line's position in the section and not
// the variable's number.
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
    // Bounded by both the count and the vector, which need not agree: a count of 3 with two
    // entries 1 and 0 prints "1;0;". An event fresh from parse_event has a count of 0 and gets no
    // such list.
    for (int i = 0; i < e.dCountJobs && i < static_cast<int>(e.bExecuteJob.size()); ++i)
      text += std::to_string(e.bExecuteJob[static_cast<std::size_t>(i)]) + ";";
  }
  return text + "\n\n";
}

void upsdb_dump_event(const UpsEvent& event, std::FILE* out) {
  const std::string text = upsdb_event_text(event);
  // The text is written as plain bytes and not as a format, so a '%' in a job or condition comes
  // out as it stands.
  std::fwrite(text.data(), 1, text.size(), out);
}

int _upsdb_section_text(UPSDB* db, const char* section, std::string& text) {
  std::string line;
  int found = 0;
  // Appends to text without clearing it, so blocks can be collected one after another. A cut line
  // is skipped and the loop goes on, whereas a number without a line ends it. If every line was
  // cut, the result is 0.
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
    // Blanks the record as read_record would, so that a number past the shared functions leaves
    // the same result with or without a section.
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

// Writes identity, model line, chosen sections and variables in that order and stops at the first
// failed write. What was written until then stays in the target, so a result of 0 does not mean an
// unchanged target.
int _upsdb_export_model(UPSDB* db, const char* model, PROFILE* target, std::uint32_t mask) {
  if (!readable(db) || model == nullptr || target == nullptr) return 0;
  std::string line, name;
  bool found = false;
  // The search is done here because the name must match exactly, case included. Testing found
  // first keeps the next line from being read over the one that matched, which the rest of the
  // function works from.
  for (int n = 0; !found && n <= kLastLineNumber && data_line(db, kModels, n, line); ++n)
    found = take_field(line.c_str(), 0, name) && name == model;
  if (!found) return 0;
  UPSDB_IDENTITY identity;
  _upsdb_identity(db, &identity);
  // A database without an OemId is exported with the number 0.
  const std::string oem = std::to_string(identity.oem);
  if (_write_profile(target, "VENDOR", "OemID", oem.c_str(), nullptr) == 0) return 0;
  if (_write_profile(target, kModels, hidden_key(1).c_str(), line.c_str(), nullptr) == 0) return 0;
  const int tokens = util_count_tokens(line.c_str(), "|");
  // The bound of 32 keeps the shift within the mask's width. The token count of the whole line is
  // more than the fields after 14, and take_field passes over the ones that do not exist.
  for (int d = 0; d < tokens && d < 32; ++d) {
    std::string section;
    if (!(mask & (1u << d)) || !take_field(line.c_str(), 14 + d, section)) continue;
    if (!copy_section(db, section, target)) return 0;
    // Field 23, bit 9 of the mask, stands for two sections: the one it names and a second with
    // "_CODE" appended. For a field holding "X", both X and X_CODE are copied.
    if (14 + d == 23 && !copy_section(db, section + "_CODE", target)) return 0;
  }
  // The variables follow whatever the mask says, even when the bits of fields 15 and 16 are clear
  // and their reference sections were not copied.
  return export_variables(db, line, target) ? 1 : 0;
}
