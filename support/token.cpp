/*
 * Reads and rewrites single fields of a separator-divided text record that the caller owns. The
 * getters go through the static GetField, which copies the field out as a string; the numeric ones
 * trim it and hand it to the C conversion functions. The setters turn their value into text and
 * pass it to SetField, which takes the record apart, replaces or adds one field and joins it
 * again. An object holds no record, only its separator and the scratch buffer used by the numeric
 * setters, so calls need no particular order, but setters on one shared object must not overlap.
 */
#include "support/token.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/paths.h"
#include "support/text_utils.h"

CVToken::CVToken(const char* separator) : scratch_{}, separator_{} { SetSeparator(separator); }

// The result is 1 even when the separator was cut to fit, so it can't be used to detect a cut.
int CVToken::SetSeparator(const char* separator) {
  copy_bounded(separator_, separator != nullptr ? separator : "", sizeof separator_);
  return 1;
}

int CVToken::Count(const char* record) const {
  return record == nullptr ? 0 : count_fields(record, separator_);
}

// A null argument and a missing field both give an empty string; a caller that must tell a missing
// field from an empty one has to compare n with Count.
std::string CVToken::GetField(const char* record, int n, const char* separator, bool trim_field) {
  if (record == nullptr || separator == nullptr) return {};
  const std::string field = string_token(record, separator, n, false);
  return trim_field ? trim(field) : field;
}

std::string CVToken::TrimmedField(const char* record, int n) const {
  return GetField(record, n, separator_, true);
}

// The result reports only on the pointers: a field beyond the end or one cut to out_size still
// returns 1.
int CVToken::GetString(char* out, std::size_t out_size, const char* record, int n, bool trim_field) const {
  if (out == nullptr || record == nullptr) return 0;
  copy_bounded(out, GetField(record, n, separator_, trim_field).c_str(), static_cast<int>(out_size));
  return 1;
}

// The number is read as an int and then narrowed: "70000" gives 70000 - 65536 = 4464. A missing
// field stores 0 and returns 1, so the old *out is not kept as a default.
int CVToken::GetShort(short* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = static_cast<short>(std::atoi(TrimmedField(record, n).c_str()));
  return 1;
}

// A negative text wraps on narrowing: "-1" gives 65535.
int CVToken::GetUShort(unsigned short* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = static_cast<unsigned short>(std::atoi(TrimmedField(record, n).c_str()));
  return 1;
}

int CVToken::GetInt(int* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = std::atoi(TrimmedField(record, n).c_str());
  return 1;
}

int CVToken::GetUInt(unsigned* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = static_cast<unsigned>(std::atoi(TrimmedField(record, n).c_str()));
  return 1;
}

int CVToken::GetLong(long* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = std::atol(TrimmedField(record, n).c_str());
  return 1;
}

int CVToken::GetULong(unsigned long* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = static_cast<unsigned long>(std::atol(TrimmedField(record, n).c_str()));
  return 1;
}

// Read as a double, then rounded to float. atof takes its decimal point from the current C locale.
int CVToken::GetFloat(float* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = static_cast<float>(std::atof(TrimmedField(record, n).c_str()));
  return 1;
}

int CVToken::GetDouble(double* out, const char* record, int n) const {
  if (out == nullptr || record == nullptr) return 0;
  *out = std::atof(TrimmedField(record, n).c_str());
  return 1;
}

int CVToken::SetString(const char* value, char* record, std::size_t record_size, int n) {
  if (value == nullptr || record == nullptr) return 0;
  return SetField(record, record_size, n, separator_, value) != nullptr ? 1 : 0;
}

// The format must match Value after the usual argument promotions, since snprintf can't check it.
// The 1024 characters hold even the largest double in "%f" form, about 317 characters.
template <typename Value>
int CVToken::SetFormatted(const char* format, Value value, char* record, std::size_t record_size, int n) {
  if (record == nullptr) return 0;
  std::snprintf(scratch_, sizeof scratch_, format, value);
  return SetField(record, record_size, n, separator_, scratch_) != nullptr ? 1 : 0;
}

int CVToken::SetChar(char v, char* r, std::size_t s, int n) { return SetFormatted("%c", v, r, s, n); }
int CVToken::SetShort(short v, char* r, std::size_t s, int n) { return SetFormatted("%hd", v, r, s, n); }
int CVToken::SetUShort(unsigned short v, char* r, std::size_t s, int n) {
  return SetFormatted("%hu", v, r, s, n);
}
int CVToken::SetInt(int v, char* r, std::size_t s, int n) { return SetFormatted("%d", v, r, s, n); }
int CVToken::SetUInt(unsigned v, char* r, std::size_t s, int n) { return SetFormatted("%u", v, r, s, n); }
int CVToken::SetLong(long v, char* r, std::size_t s, int n) { return SetFormatted("%ld", v, r, s, n); }
int CVToken::SetULong(unsigned long v, char* r, std::size_t s, int n) {
  return SetFormatted("%ld", static_cast<long>(v), r, s, n);
}
// "%f" writes six decimals, so 4.25 is stored as "4.250000" and smaller digits are lost.
int CVToken::SetFloat(float v, char* r, std::size_t s, int n) {
  return SetFormatted("%f", static_cast<double>(v), r, s, n);
}
int CVToken::SetDouble(double v, char* r, std::size_t s, int n) { return SetFormatted("%f", v, r, s, n); }

// Works on copies of all fields and touches the record only at the end, so value may point into
// the record itself.
char* CVToken::SetField(char* record, std::size_t record_size, int n, const char* separator,
                        const char* value) const {
  if (record == nullptr || separator == nullptr || value == nullptr) return nullptr;
  const int count = count_fields(record, separator_);
  std::vector<std::string> fields;
  for (int i = 1; i <= count; ++i) fields.push_back(GetField(record, i, separator, false));
  // Beyond the end, empty fields fill the gap: "a,b" with n = 4 has 2 fields, gets one empty one
  // and then the value x, giving "a,b,,x". An n below 1 skips the filling and appends.
  if (n >= 1 && count >= n) {
    fields[n - 1] = value;
  } else {
    while (n >= 1 && static_cast<int>(fields.size()) < n - 1) fields.emplace_back();
    fields.emplace_back(value);
  }
  std::string rebuilt;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) rebuilt += separator;
    rebuilt += fields[i];
  }
  // The added 1 is the terminator. Testing before the copy is what leaves the record unchanged on
  // failure.
  if (rebuilt.size() + 1 > record_size) return nullptr;
  std::memcpy(record, rebuilt.c_str(), rebuilt.size() + 1);
  return record;
}

// Only the end is cut in the buffer; leading white space stays and is skipped through the returned
// pointer. For "  ab " that is text + 2, so a caller that must free the buffer has to keep the
// original pointer.
char* CVToken::TrimText(char* text) {
  if (text == nullptr) return nullptr;
  // The casts to unsigned char in both loops are needed because isspace is undefined for negative
  // char values.
  std::size_t end = std::strlen(text);
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) text[--end] = '\0';
  char* first = text;
  while (*first != '\0' && std::isspace(static_cast<unsigned char>(*first))) ++first;
  return first;
}
