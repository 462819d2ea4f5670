// The static database: the module's one database, opened by path, and the twins of the
// handle's operations that work on it.
#include "wizard/lib/upsdb.h"

namespace {

// The state the functions below share, in an unnamed namespace so that other source files cannot
// name it. A null profile marks it as closed. Nothing here locks it, so callers on several threads
// have to order their calls themselves.
UPSDB g_static;

}  // namespace

// Opening starts by closing, so a failed open does not leave the former database in use: after a
// null path or a profile that could not be created, the function returns 0 and the state is empty.
// It returns 1 once the new database has replaced the old one.
int _open_static_upsdb(const char* path, int mode) {
  _close_static_upsdb();
  if (path == nullptr) return 0;
  g_static.profile = _create_profile(path, mode);
  if (g_static.profile == nullptr) return 0;
  // Path and valid are filled in only after the profile exists, so neither describes a database
  // that failed to open.
  g_static.path = path;
  g_static.valid = 1;
  return 1;
}

// Can be called with nothing open, and repeatedly: a null profile skips the destroy and the reset
// changes nothing more. The open relies on this for its very first call.
void _close_static_upsdb() {
  if (g_static.profile != nullptr) _destroy_profile(&g_static.profile);
  // Clears path and valid together with the profile; without it they would still describe the
  // database just closed.
  g_static = UPSDB{};
}

// The added &g_static is what selects the handle's overload of the same name. Without that
// argument the call would resolve to this function again and recurse without end; the same holds
// for the other forwarders.
int _read_upsdb_line(std::string& line, const char* section, int n) {
  return _read_upsdb_line(&g_static, line, section, n);
}
int _upsdb_section_size(const char* section) { return _upsdb_section_size(&g_static, section); }
int _read_ups_model_by_name(UPSMODEL* model, const char* name) {
  return _read_ups_model_by_name(&g_static, model, name);
}
// The count travels as 16 bits, so a caller cannot see more than 65535 lines.
std::uint16_t _count_upsdb_lines(const char* section) { return _count_upsdb_lines(&g_static, section); }
int _find_ups_model(const char* name) { return _find_ups_model(&g_static, name); }
int _read_ups_model(UPSMODEL* model, int n) { return _read_ups_model(&g_static, model, n); }
int _upsdb_valid() { return 33; }
int _upsdb_version_text(std::string& text) { return _upsdb_version_text(&g_static, text); }
int _upsdb_identity(UPSDB_IDENTITY* identity) { return _upsdb_identity(&g_static, identity); }
int _upsdb_file_date(std::string& text) { return _upsdb_file_date(&g_static, text); }
int _upsdb_model_count() { return _upsdb_model_count(&g_static); }
// k goes on unchecked: its range, and the result for a section that is not there, are decided by
// the handle's overload.
int _upsdb_model_section(const char* model, int k, std::string& section) {
  return _upsdb_model_section(&g_static, model, k, section);
}
int _upsdb_model_section_size(const char* model, int k) {
  return _upsdb_model_section_size(&g_static, model, k);
}
int _upsdb_read_pair(const char* model, int n, UpsNumberPair* out) {
  return _upsdb_read_pair(&g_static, model, n, out);
}
// The form ending in _in takes the section's name directly, where its sibling takes a model.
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
// The static database is the source and target is the caller's own profile, which is neither
// opened nor closed here.
int _upsdb_export_model(const char* model, PROFILE* target, std::uint32_t mask) {
  return _upsdb_export_model(&g_static, model, target, mask);
}
