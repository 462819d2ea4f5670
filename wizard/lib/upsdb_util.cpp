/*
 * Forwards the database's field splitting and counting to the shared text utilities, adding no
 * checks of its own.
 */
#include "wizard/lib/upsdb_util.h"

#include "support/text_utils.h"

char* util_get_field(char* out, int size, const char* text, const char* sep, int n) {
  return get_field(out, size, text, sep, n);
}

int util_count_fields(const char* text, const char* sep) { return count_fields(text, sep); }

int util_count_tokens(const char* text, const char* sep) { return count_tokens(text, sep); }
