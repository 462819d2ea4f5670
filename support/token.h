#pragma once
// Typed fields of a record held in a character buffer, the fields divided by a separator
// text: "1|voltkeep|Name|Text", "4.25", "a,b,c". Fields count from 1 and empty fields
// count: a record of N separators has N + 1 fields, the empty record none.
#include <cstddef>
#include <string>

class CVToken {
 public:
  explicit CVToken(const char* separator);
  virtual ~CVToken() = default;

  // At most 79 characters of the separator are kept.
  int SetSeparator(const char* separator);
  int Count(const char* record) const;

  // Field n, white space at both ends removed when trim is set; "" beyond the last field.
  static std::string GetField(const char* record, int n, const char* separator, bool trim);

  // Getters: 0 when an argument is NULL, else 1. Numbers are read from the trimmed field
  // by atoi/atol/atof (0 when there are no digits); 16-bit types keep the low 16 bits.
  int GetString(char* out, std::size_t out_size, const char* record, int n, bool trim = false) const;
  int GetShort(short* out, const char* record, int n) const;
  int GetUShort(unsigned short* out, const char* record, int n) const;
  int GetInt(int* out, const char* record, int n) const;
  int GetUInt(unsigned* out, const char* record, int n) const;
  int GetLong(long* out, const char* record, int n) const;
  int GetULong(unsigned long* out, const char* record, int n) const;
  int GetFloat(float* out, const char* record, int n) const;
  int GetDouble(double* out, const char* record, int n) const;

  // Setters rewrite the record in its buffer of record_size characters with field n set,
  // adding empty fields up to n - 1 when the record is shorter (n = 0 appends a field).
  // 0 when an argument is NULL or the new record would not fit (the record is then left
  // as it was), else 1.
  int SetString(const char* value, char* record, std::size_t record_size, int n);
  int SetChar(char value, char* record, std::size_t record_size, int n);
  int SetShort(short value, char* record, std::size_t record_size, int n);
  int SetUShort(unsigned short value, char* record, std::size_t record_size, int n);
  int SetInt(int value, char* record, std::size_t record_size, int n);
  int SetUInt(unsigned value, char* record, std::size_t record_size, int n);
  int SetLong(long value, char* record, std::size_t record_size, int n);
  int SetULong(unsigned long value, char* record, std::size_t record_size, int n);
  int SetFloat(float value, char* record, std::size_t record_size, int n);
  int SetDouble(double value, char* record, std::size_t record_size, int n);

  // The record with field n set to value, or NULL when it does not fit.
  char* SetField(char* record, std::size_t record_size, int n, const char* separator,
                 const char* value) const;

  // Cuts trailing white space in place; returns the first character that is not white space.
  static char* TrimText(char* text);

 private:
  std::string TrimmedField(const char* record, int n) const;
  template <typename Value>
  int SetFormatted(const char* format, Value value, char* record, std::size_t record_size, int n);

  char scratch_[1024];
  char separator_[80];
};
