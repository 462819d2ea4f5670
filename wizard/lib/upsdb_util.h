#pragma once
// The UPS model database's way to the character-text utilities: every split of a data line
// into its '|'-separated parts goes through these, so the database has one place that names
// the splitting it relies on. Each forwards its arguments unchanged and returns what the
// utility returns (support/text_utils.h).

char* util_get_field(char* out, int size, const char* text, const char* sep, int n);
int util_count_fields(const char* text, const char* sep);
int util_count_tokens(const char* text, const char* sep);
