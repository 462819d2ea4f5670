// The grammar of a data line's fields.
#include "wizard/lib/upsdb_detail.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "wizard/lib/hex_to_int.h"
#include "wizard/lib/upsdb_util.h"

namespace upsdb_detail {

// Strips blanks first and then one quote at each end, so blanks inside the quotes survive: ` " a
// b" ` gives ` a b`. When it answers false, out is left as it was. A field of two quotes counts as
// present with an empty text, while an empty or all-blank field counts as absent.
bool take_field(const char* line, int n, std::string& out) {
  // The length test also keeps any field within the buffer below, which holds UPSDB_MAX_LINE
  // characters and the terminator.
  if (line == nullptr || n < 0 || std::strlen(line) > UPSDB_MAX_LINE) return false;
  char field[UPSDB_MAX_LINE + 1];
  util_get_field(field, sizeof field, line, "|", n + 1);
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

// Only absence is a failure: strtoll reads the leading digits, so "12abc" gives 12 and "abc" gives
// 0, both with true.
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

// Larger values wrap instead of failing: 65535 becomes -1.
bool take_i16(const char* line, int n, std::int16_t& out) {
  long long value = 0;
  if (!take_long(line, n, value)) return false;
  out = static_cast<std::int16_t>(value);
  return true;
}

bool take_real(const char* line, int n, double& out) {
  std::string field;
  if (!take_field(line, n, field)) return false;
  const char* begin = field.c_str();
  while (std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  // from_chars takes no plus sign; one is passed over only where a number follows it, so
  // that a second sign ("+-5") still makes the field no number.
  if (*begin == '+' && begin[1] != '-') ++begin;
  // from_chars leaves its target alone when it finds no number, so the zero set here is what such
  // a field yields, still with true.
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

int field_count(const char* line) { return util_count_fields(line, "|"); }

}  // namespace upsdb_detail
