#pragma once
// Free functions on NUL-terminated character texts. All are reentrant and write only into
// the caller's output buffer; a `size` is that buffer's size in characters, terminator
// included, and an output never goes past it.
#include <cstddef>
#include <ctime>

// Blank characters: NUL, tab, LF, CR, 0x1A and space. The terminator counts as blank.
// Inline: the profile store asks it for every character of the lines it looks at.
inline int is_blank(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 26 || c == 32; }

// Fields: every separator occurrence starts a new field, empty fields count.
// Tokens: runs of separators count as one, leading and trailing separators add nothing.
// Separators match as a whole character sequence, left to right, without overlap.
int count_fields(const char* text, const char* sep);
char* get_field(char* out, int size, const char* text, const char* sep, int n);
int count_tokens(const char* text, const char* sep);
char* get_token(char* out, int size, const char* text, const char* sep, int n);
char* copy_field(char* out, int size, const char* text, const char* sep);
char* copy_token(char* out, int size, const char* text, const char* sep);

// Words are separated by runs of blank characters; letter words by anything but letters.
int count_words(const char* text);
char* get_word(char* out, int size, const char* text, int n);
char* copy_word(char* out, int size, const char* text);
int count_letter_words(const char* text);
char* get_letter_word(char* out, int size, const char* text, int n);
char* copy_letters(char* out, int size, const char* text);

char* copy_bounded(char* out, const char* text, int size);
char* copy_until_space(char* out, const char* text, int size);
// Fixed-width fields of exactly n characters (blank-padded without terminator, or NUL-padded
// plus one NUL); 0 when the text fitted, -1 when it was cut.
int copy_pad_blanks(char* out, const char* text, int n);
int copy_pad_nul(char* out, const char* text, int n);
char* copy_trimmed(char* out, int size, const char* text);
char* cut_trailing_blanks(char* text);
char* copy_upper(char* out, int size, const char* text);
char* text_upper(char* text);
int char_upper(int c);
int char_is_alpha(int c);

int text_compare(const char* a, const char* b);
int text_icmp(const char* a, const char* b);
int text_nicmp(const char* a, const char* b, std::size_t n);
int text_ncmp(const char* a, const char* b, std::size_t n);
std::size_t text_len(const char* text);
char* text_dup(const char* text);
int contains_within(const char* text, const char* pattern, int n);

// Aligns in place: mode 2 right, 3 centre, anything else left. The buffer holds width + 1.
enum { ALIGN_LEFT = 1, ALIGN_RIGHT = 2, ALIGN_CENTRE = 3 };
char* align_text(char* text, int width, char fill, int mode);
// Puts the value characters into the template positions named by the picture characters:
// pictures "hhmm", values "0930", template "hh:mm" give "09:30".
char* fill_template(char* out, int size, const char* values, const char* tmpl, const char* pictures);

void number_to_text(unsigned long value, char* out, int size, int radix, int negative);
char* int_to_text(int value, char* out, int size, int radix);
char* long_to_text(long value, char* out, int size, int radix);
char* ulong_to_text(unsigned long value, char* out, int size, int radix);

// The calling thread's own broken-down local time (localtime without shared state).
struct tm* local_time(const time_t* value);
// Date "dd.mm.yyyy" (flag bit 0: "dd.mm.yy") and time "hh:mm" (flag bit 1: "hh:mm:ss");
// a NULL output is skipped.
void date_time_text(time_t value, char* date_out, int date_size, char* time_out, int time_size, int flags);
