#pragma once
// The device libraries' way to the support library's field functions: fields of a
// separator-delimited text, counted from 1, empty fields counting; tokens skip runs of
// separators.
#include "support/text_utils.h"

inline char* util_get_field(char* out, int size, const char* text, const char* sep, int n) {
  return get_field(out, size, text, sep, n);
}
inline int util_count_fields(const char* text, const char* sep) { return count_fields(text, sep); }
inline int util_count_tokens(const char* text, const char* sep) { return count_tokens(text, sep); }
