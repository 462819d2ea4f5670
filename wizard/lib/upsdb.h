#pragma once
// The UPS model database upstyp.ups: a scrambled profile file whose sections hold data lines
// of '|'-separated fields. [UPS] has one line per model; a model's line names its further
// sections (events, variable references, tables); [VARIABLEN] and [FUNCTIONS] are shared by
// all models, [CUSTOM] and [VENDOR] identify the database.
//
// Data lines are addressed by section and number (the profile store's hidden numbered keys).
// Fields count from 0 here. Lines are read whole up to UPSDB_MAX_LINE characters, the
// longest line the profile store gives back in one piece; the store splits a longer one, so
// what it gives back of such a line is traced, has no fields and matches nothing.
//
// Every operation that takes a handle also exists without it, working on the module's one
// static database (_open_static_upsdb, _close_static_upsdb). Results: 1 or a count for
// success, 0 (or -1, or none) for failure; nothing is printed but the event dump.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/profile.h"

// Event lines carry job texts of up to 8191 characters, so 511 is no limit of the format:
// the limit is that of the scrambled profile reader, which ends a piece after 8191
// characters (a longer line arrives cut).
inline constexpr std::size_t UPSDB_MAX_LINE = 8190;

struct UPSDB {
  std::string path;
  int variable_count = 0;                   // 0: not yet counted
  std::vector<std::string> variable_cache;  // the [VARIABLEN] lines once loaded
  bool variables_loaded = false;
  PROFILE* profile = nullptr;
  std::string last_model;  // the one-entry cache of _find_ups_model
  std::int16_t last_model_line = 0;
  int valid = 0;
};

struct UPSMODEL {
  std::int32_t number;
  std::int16_t letter;
  std::int16_t value3;
  std::int16_t value4;
  char name[32];
  std::uint16_t model_number;
  std::int16_t value6;
  double numbers[7];
};

// [VENDOR] OemId and the four numbers of [CUSTOM] Version.
struct UPSDB_IDENTITY {
  std::int32_t oem;
  std::int32_t version[4];
};

struct UpsVariable {
  std::int32_t number = 0;
  std::string name;  // 512 bytes
  std::string text;  // 512 bytes
  std::string unit;  // 32 bytes
  std::int16_t value = 0;
};

struct UpsEvent {
  std::int32_t Id = 0;
  std::string Name;      // 512 bytes
  std::string Descript;  // 512 bytes: the event's identity
  std::string Q;         // 512 bytes: the condition
  std::string TrueJob;   // 8192 bytes
  std::string FalseJob;  // 128 bytes
  int Always = 0;
  int Executed = 0;
  std::int32_t AlarmId = 0;
  int Result = 0;
  int LastResult = 0;
  std::int32_t QMode = 0;
  int dCountJobs = 0;
  std::vector<int> bExecuteJob;
};

struct UpsFunction {
  std::string whole;  // field 0, 512 bytes
  std::string name;   // field 0 up to its '('
  std::string args;   // after the '(', 512 bytes
  std::string text1, text2, text3;
  std::int32_t number3 = 0;
};

// {32-bit number of field 0, 16-bit number of field 1}
struct UpsNumberPair {
  std::int32_t number = 0;
  std::int16_t value = 0;
};
// {32-bit number of field 0, text of field 1 (256 bytes) when the line has two fields}
struct UpsNumberText {
  std::int32_t number = 0;
  std::string text;
};
// {text of field 0 (512 bytes), text of field 1 (256 bytes)}
struct UpsTextPair {
  std::string first;
  std::string second;
};
// Fields 0 to 3 (512, 32, 512, 512 bytes); the six-text record adds field 4 (256 bytes) and
// field 5 (33 bytes).
struct UpsTexts {
  std::string t0, t1, t2, t3, t4, t5;
};
// Texts of fields 0 and 1 (512 bytes each) and the 32-bit number of field 2.
struct UpsTextTextNumber {
  std::string first;
  std::string second;
  std::int32_t number = 0;
};

// ---- what Firmhand calls ---------------------------------------------------------------

UPSDB* _create_upsdb(const char* path, int mode);
UPSDB* _open_upsdb(const char* path);
void _close_upsdb(UPSDB* db);
// The whole data line n of section. A line the store gave back cut is traced and comes
// untrimmed, so upsdb_line_fits refuses it.
int _read_upsdb_line(UPSDB* db, std::string& line, const char* section, int n);
int _upsdb_section_size(UPSDB* db, const char* section);
// Found without regard to case; 1 only when the model's line parses completely.
int _read_ups_model_by_name(UPSDB* db, UPSMODEL* model, const char* name);

// Whether a data line is whole (within the length the store reads in one piece).
bool upsdb_line_fits(const std::string& line);

// ---- inside the module, open to tests ---------------------------------------------------

std::uint16_t _count_upsdb_lines(UPSDB* db, const char* section);
int _find_ups_model(UPSDB* db, const char* name);
int _read_ups_model(UPSDB* db, UPSMODEL* model, int n);
int _parse_ups_model(UPSMODEL* model, const char* line);

// ---- further readers ---------------------------------------------------------------------

int _upsdb_valid(UPSDB* db);
int _upsdb_version_text(UPSDB* db, std::string& text);
int _upsdb_identity(UPSDB* db, UPSDB_IDENTITY* identity);
std::string upsdb_format_version(const std::int32_t version[4]);
// "%d.%d.%d.%d"; the numbers not given stay 0. 1 when all four were read.
int upsdb_parse_version(const char* text, std::int32_t version[4]);
// 1 when both are given and wanted is 0 or less or equal to have.
int upsdb_number_match(const std::int32_t* have, const std::int32_t* wanted);
int _upsdb_file_date(UPSDB* db, std::string& text);
int _upsdb_model_count(UPSDB* db);
// The text of field k (14 to 24, 26 to 29) of the model's line.
int _upsdb_model_section(UPSDB* db, const char* model, int k, std::string& section);
// Lines of the section of field k (14, 15, 16, 18, 19, 29).
int _upsdb_model_section_size(UPSDB* db, const char* model, int k);

int _upsdb_read_pair(UPSDB* db, const char* model, int n, UpsNumberPair* out);  // field 14
int _upsdb_read_pair_in(UPSDB* db, const char* section, int n, UpsNumberPair* out);
int _upsdb_read_reference(UPSDB* db, const char* model, int n, std::int32_t* number);  // field 15
int _upsdb_read_reference_in(UPSDB* db, const char* section, int n, std::int32_t* number);
int _upsdb_read_reference_variable(UPSDB* db, const char* model, int n, UpsVariable* out);
int _upsdb_read_number_text(UPSDB* db, const char* model, int n, UpsNumberText* out);  // field 16
int _upsdb_read_number_text_in(UPSDB* db, const char* section, int n, UpsNumberText* out);
int _upsdb_read_number_text_variable(UPSDB* db, const char* model, int n, UpsVariable* out);
int _upsdb_read_text_pair(UPSDB* db, const char* model, UpsTextPair* out);  // line 0 of field 19
int _upsdb_read_text_pair_in(UPSDB* db, const char* section, int n, UpsTextPair* out);
// Field 25 of a model line as a 16-bit number.
int upsdb_line_field25(const char* line, std::int16_t* value);

int _upsdb_variable_count(UPSDB* db);
int _upsdb_variable_by_number(UPSDB* db, std::int32_t number, UpsVariable* out);
int _upsdb_variable_by_name(UPSDB* db, const char* name, UpsVariable* out);
int _upsdb_variable_by_line(UPSDB* db, int n, UpsVariable* out);

int _upsdb_read_event(UPSDB* db, const char* model, int n, UpsEvent* out);  // field 18
int _upsdb_read_event_in(UPSDB* db, const char* section, int n, UpsEvent* out);
std::string upsdb_event_text(const UpsEvent& event);
void upsdb_dump_event(const UpsEvent& event, std::FILE* out = stdout);

// All data lines of the section, each with a line feed, appended to text; 1 when there was
// a line. The _MAIN and _LIB blocks are those of name ("SHARED" or a model's own name).
int _upsdb_section_text(UPSDB* db, const char* section, std::string& text);
int _upsdb_main_text(UPSDB* db, const char* name, std::string& text);
int _upsdb_lib_text(UPSDB* db, const char* name, std::string& text);

// [FUNCTIONS] followed by the named section (which may be null).
int _upsdb_function_count(UPSDB* db, const char* section);
int _upsdb_read_function(UPSDB* db, const char* section, int n, UpsFunction* out);

int _upsdb_read_four_texts(UPSDB* db, const char* section, int n, UpsTexts* out);
int _upsdb_read_six_texts(UPSDB* db, const char* section, int n, UpsTexts* out);
int _upsdb_read_text_text_number(UPSDB* db, const char* section, int n, UpsTextTextNumber* out);

// Copies the model (field 0 equal, case counting) into the writable profile target: the OEM
// number, the model line, the sections of the fields whose bit is set in mask (bit d: field
// 14 + d) and the variables its reference sections name.
int _upsdb_export_model(UPSDB* db, const char* model, PROFILE* target, std::uint32_t mask);

// ---- the static database -----------------------------------------------------------------

int _open_static_upsdb(const char* path, int mode = PROFILE_READ_SCRAMBLED);
void _close_static_upsdb();

int _read_upsdb_line(std::string& line, const char* section, int n);
int _upsdb_section_size(const char* section);
int _read_ups_model_by_name(UPSMODEL* model, const char* name);
std::uint16_t _count_upsdb_lines(const char* section);
int _find_ups_model(const char* name);
int _read_ups_model(UPSMODEL* model, int n);
// The static twin of the handle test answers 33.
int _upsdb_valid();
int _upsdb_version_text(std::string& text);
int _upsdb_identity(UPSDB_IDENTITY* identity);
int _upsdb_file_date(std::string& text);
int _upsdb_model_count();
int _upsdb_model_section(const char* model, int k, std::string& section);
int _upsdb_model_section_size(const char* model, int k);
int _upsdb_read_pair(const char* model, int n, UpsNumberPair* out);
int _upsdb_read_pair_in(const char* section, int n, UpsNumberPair* out);
int _upsdb_read_reference(const char* model, int n, std::int32_t* number);
int _upsdb_read_reference_in(const char* section, int n, std::int32_t* number);
int _upsdb_read_reference_variable(const char* model, int n, UpsVariable* out);
int _upsdb_read_number_text(const char* model, int n, UpsNumberText* out);
int _upsdb_read_number_text_in(const char* section, int n, UpsNumberText* out);
int _upsdb_read_number_text_variable(const char* model, int n, UpsVariable* out);
int _upsdb_read_text_pair(const char* model, UpsTextPair* out);
int _upsdb_read_text_pair_in(const char* section, int n, UpsTextPair* out);
int _upsdb_variable_count();
int _upsdb_variable_by_number(std::int32_t number, UpsVariable* out);
int _upsdb_variable_by_name(const char* name, UpsVariable* out);
int _upsdb_variable_by_line(int n, UpsVariable* out);
int _upsdb_read_event(const char* model, int n, UpsEvent* out);
int _upsdb_read_event_in(const char* section, int n, UpsEvent* out);
int _upsdb_section_text(const char* section, std::string& text);
int _upsdb_main_text(const char* name, std::string& text);
int _upsdb_lib_text(const char* name, std::string& text);
int _upsdb_function_count(const char* section);
int _upsdb_read_function(const char* section, int n, UpsFunction* out);
int _upsdb_read_four_texts(const char* section, int n, UpsTexts* out);
int _upsdb_read_six_texts(const char* section, int n, UpsTexts* out);
int _upsdb_read_text_text_number(const char* section, int n, UpsTextTextNumber* out);
int _upsdb_export_model(const char* model, PROFILE* target, std::uint32_t mask);
