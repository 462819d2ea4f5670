/*
 * Text helpers on C strings: splitting by separator or by word, bounded copying, padding,
 * comparing, and turning numbers and times into text. Most of the bounded copies end in
 * copy_range, where size counts the terminator and a longer text is cut. Two families split by
 * separator: the field functions keep empty fields, while count_tokens and get_token take a run of
 * separators as one. The counting function and the getter of a family step through the text in the
 * same way, so a change to one needs the same change in the other. Apart from the thread's time
 * buffer in local_time, nothing is kept between calls.
 */
#include "support/text_utils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Length of the separator when it starts at `p`, else 0.
std::size_t separator_at(const char* p, const char* sep, std::size_t sep_len) {
  return std::strncmp(p, sep, sep_len) == 0 ? sep_len : 0;
}

// Copies [begin, end) bounded by `size` and terminates.
char* copy_range(char* out, int size, const char* begin, const char* end) {
  if (out == nullptr || size <= 0) return out;
  std::size_t n = static_cast<std::size_t>(end - begin);
  // One byte is kept for the terminator: "abcdef" with size 4 becomes "abc".
  if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
  std::memcpy(out, begin, n);
  out[n] = '\0';
  return out;
}

// Position of the end of the text's first field (the first separator or the end).
const char* field_end(const char* text, const char* sep, std::size_t sep_len) {
  if (sep_len == 0) return text + std::strlen(text);
  const char* p = std::strstr(text, sep);
  return p != nullptr ? p : text + std::strlen(text);
}

const char* skip_separators(const char* p, const char* sep, std::size_t sep_len) {
  while (*p != '\0' && separator_at(p, sep, sep_len) != 0) p += sep_len;
  return p;
}

// The cast matters, as isalpha is undefined for negative values, which bytes from 0x80 up have
// where char is signed. The terminator is no letter, so loops over letters stop there by
// themselves.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int count_fields(const char* text, const char* sep) {
  if (text == nullptr || *text == '\0') return 0;
  if (sep == nullptr || *sep == '\0') return 1;
  const std::size_t sep_len = std::strlen(sep);
  int count = 1;
  // The search goes on behind the whole separator, so matches do not overlap: "a|||b" under "||"
  // has 2 fields, "a" and "|b".
  for (const char* p = std::strstr(text, sep); p != nullptr; p = std::strstr(p + sep_len, sep)) {
    ++count;
  }
  return count;
}

char* get_field(char* out, int size, const char* text, const char* sep, int n) {
  if (out == nullptr || size <= 0) return out;
  // Emptied first, so that each early return below leaves an empty string. This also means that
  // out must not be the buffer that text lies in.
  out[0] = '\0';
  if (text == nullptr || *text == '\0' || n <= 0) return out;
  if (sep == nullptr || *sep == '\0') return copy_bounded(out, text, size);
  const std::size_t sep_len = std::strlen(sep);
  const char* p = text;
  for (int i = 1; i < n; ++i) {
    const char* next = std::strstr(p, sep);
    if (next == nullptr) return out;
    p = next + sep_len;
  }
  return copy_range(out, size, p, field_end(p, sep, sep_len));
}

// Separators at the start, at the end and in a row add nothing: "||a||b|" under "|" has 2 tokens,
// where count_fields finds 6 fields.
int count_tokens(const char* text, const char* sep) {
  if (text == nullptr || *text == '\0') return 0;
  if (sep == nullptr || *sep == '\0') return 1;
  const std::size_t sep_len = std::strlen(sep);
  int count = 0;
  const char* p = skip_separators(text, sep, sep_len);
  while (*p != '\0') {
    ++count;
    p = skip_separators(field_end(p, sep, sep_len), sep, sep_len);
  }
  return count;
}

char* get_token(char* out, int size, const char* text, const char* sep, int n) {
  if (out == nullptr || size <= 0) return out;
  out[0] = '\0';
  if (text == nullptr || *text == '\0' || n <= 0) return out;
  if (sep == nullptr || *sep == '\0') return copy_bounded(out, text, size);
  const std::size_t sep_len = std::strlen(sep);
  const char* p = skip_separators(text, sep, sep_len);
  // When the text has fewer than n tokens, p stops on the terminator and the copy below yields an
  // empty string. For "a||c" token 2 is "c", while get_field gives "" for field 2.
  for (int i = 1; i < n && *p != '\0'; ++i) {
    p = skip_separators(field_end(p, sep, sep_len), sep, sep_len);
  }
  return copy_range(out, size, p, field_end(p, sep, sep_len));
}

char* copy_field(char* out, int size, const char* text, const char* sep) {
  if (text == nullptr) return copy_range(out, size, "", "");
  const std::size_t sep_len = sep == nullptr ? 0 : std::strlen(sep);
  return copy_range(out, size, text, field_end(text, sep, sep_len));
}

// Leading separators are not skipped, so text has to start on the token itself: "|a" under "|"
// gives "".
char* copy_token(char* out, int size, const char* text, const char* sep) {
  return copy_field(out, size, text, sep);
}

// The loop over a word has no check for the end and relies on is_blank being true for the
// terminator. For the same reason the loop over blanks must test for the terminator first, or it
// would run past the text. copy_word and get_word depend on this too.
int count_words(const char* text) {
  if (text == nullptr) return 0;
  int count = 0;
  const char* p = text;
  while (true) {
    while (*p != '\0' && is_blank(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return count;
    ++count;
    while (!is_blank(static_cast<unsigned char>(*p))) ++p;
  }
}

char* copy_word(char* out, int size, const char* text) {
  if (text == nullptr) return copy_range(out, size, "", "");
  const char* end = text;
  while (!is_blank(static_cast<unsigned char>(*end))) ++end;
  return copy_range(out, size, text, end);
}

char* get_word(char* out, int size, const char* text, int n) {
  if (out == nullptr || size <= 0) return out;
  out[0] = '\0';
  if (text == nullptr || n <= 0) return out;
  const char* p = text;
  for (int i = 1;; ++i) {
    while (*p != '\0' && is_blank(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return out;
    // p stands on the first character of word n here, which copy_word needs, as it does not skip
    // blanks.
    if (i == n) return copy_word(out, size, p);
    while (!is_blank(static_cast<unsigned char>(*p))) ++p;
  }
}

// A word is a run of letters, and anything else divides: "ab1cd" counts as 2.
int count_letter_words(const char* text) {
  if (text == nullptr) return 0;
  int count = 0;
  for (const char* p = text; *p != '\0';) {
    if (!is_letter(*p)) {
      ++p;
      continue;
    }
    ++count;
    while (is_letter(*p)) ++p;
  }
  return count;
}

char* copy_letters(char* out, int size, const char* text) {
  if (text == nullptr) return copy_range(out, size, "", "");
  const char* end = text;
  while (is_letter(*end)) ++end;
  return copy_range(out, size, text, end);
}

char* get_letter_word(char* out, int size, const char* text, int n) {
  if (out == nullptr || size <= 0) return out;
  out[0] = '\0';
  if (text == nullptr || n <= 0) return out;
  int i = 0;
  for (const char* p = text; *p != '\0';) {
    if (!is_letter(*p)) {
      ++p;
      continue;
    }
    if (++i == n) return copy_letters(out, size, p);
    while (is_letter(*p)) ++p;
  }
  return out;
}

// Takes text before size, unlike copy_field and copy_word. A null text is copied as an empty one.
char* copy_bounded(char* out, const char* text, int size) {
  if (out == nullptr || size <= 0) return out;
  if (text == nullptr) text = "";
  return copy_range(out, size, text, text + std::strlen(text));
}

// Only a space ends the copy; a tab is copied along.
char* copy_until_space(char* out, const char* text, int size) {
  if (text == nullptr) text = "";
  const char* end = text;
  while (*end != '\0' && *end != ' ') ++end;
  return copy_range(out, size, text, end);
}

// Fills exactly n bytes and writes no terminator. A text longer than n is cut to n bytes and
// reported with -1, so -1 does not mean that out is untouched.
int copy_pad_blanks(char* out, const char* text, int n) {
  if (out == nullptr || n < 0) return -1;
  const std::size_t len = text == nullptr ? 0 : std::strlen(text);
  const std::size_t width = static_cast<std::size_t>(n);
  const std::size_t copied = len < width ? len : width;
  if (copied > 0) std::memcpy(out, text, copied);
  std::memset(out + copied, ' ', width - copied);
  return len <= width ? 0 : -1;
}

int copy_pad_nul(char* out, const char* text, int n) {
  if (out == nullptr || n < 0) return -1;
  const std::size_t len = text == nullptr ? 0 : std::strlen(text);
  const std::size_t width = static_cast<std::size_t>(n);
  const std::size_t copied = len < width ? len : width;
  if (copied > 0) std::memcpy(out, text, copied);
  // One byte more than the width is cleared, so out needs n + 1 bytes: "ab" with n 4 writes 5
  // bytes, the last three of them NUL.
  std::memset(out + copied, '\0', width - copied + 1);
  return len <= width ? 0 : -1;
}

// Trims spaces only, whereas cut_trailing_blanks goes by is_blank and changes the text in place.
char* copy_trimmed(char* out, int size, const char* text) {
  if (text == nullptr) text = "";
  while (*text == ' ') ++text;
  const char* end = text + std::strlen(text);
  while (end > text && end[-1] == ' ') --end;
  return copy_range(out, size, text, end);
}

char* cut_trailing_blanks(char* text) {
  if (text == nullptr) return text;
  char* end = text + std::strlen(text);
  while (end > text && is_blank(static_cast<unsigned char>(end[-1]))) --end;
  *end = '\0';
  return text;
}

char* copy_upper(char* out, int size, const char* text) {
  if (size < 1) return out;  // nothing copied, so nothing terminated to upper-case
  copy_bounded(out, text, size);
  return text_upper(out);
}

char* text_upper(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(char_upper(static_cast<unsigned char>(*p)));
  return text;
}

// The mask brings a negative char into 0 to 255, the range toupper accepts.
int char_upper(int c) { return std::toupper(c & 0xff); }

int char_is_alpha(int c) { return std::isalpha(c & 0xff); }

int text_compare(const char* a, const char* b) {
  // A null sorts before any text, even an empty one, and two nulls are equal.
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // Bytes count as signed, so 0xE4 (-28) sorts before "a" (97) and even before the end of a text.
  // text_ncmp compares them as unsigned and orders such texts the other way.
  return static_cast<signed char>(*a) - static_cast<signed char>(*b);
}

// Unlike text_compare, this and the wrappers down to text_dup hand their pointers straight to the
// C library, so none may be null.
int text_icmp(const char* a, const char* b) { return strcasecmp(a, b); }

int text_nicmp(const char* a, const char* b, std::size_t n) { return strncasecmp(a, b, n); }

int text_ncmp(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n); }

std::size_t text_len(const char* text) { return std::strlen(text); }

// The copy comes from malloc: the caller releases it with free, and gets null when memory runs
// out.
char* text_dup(const char* text) { return strdup(text); }

// The pattern must lie wholly within the first n bytes: "cd" is found in "abcd" with n 4 but not
// with n 3. An empty pattern is always found.
int contains_within(const char* text, const char* pattern, int n) {
  if (text == nullptr || pattern == nullptr || n < 0) return 0;
  const std::size_t pattern_len = std::strlen(pattern);
  const std::size_t text_len_ = std::strlen(text);
  for (std::size_t i = 0; i + pattern_len <= static_cast<std::size_t>(n) && i + pattern_len <= text_len_;
       ++i) {
    if (std::strncmp(text + i, pattern, pattern_len) == 0) return 1;
  }
  return 0;
}

// Works in place, so text needs room for width + 1 bytes. When len exceeds width, centring cuts
// the text to width, while the other modes leave it as it is.
char* align_text(char* text, int width, char fill, int mode) {
  if (text == nullptr || width < 0) return text;
  char original[256];
  copy_bounded(original, text, sizeof original);
  const int len = static_cast<int>(std::strlen(original));
  const int n = len < width ? len : width;
  int pos = 0;
  switch (mode) {
    case ALIGN_RIGHT:
      if (len > width) return text;
      for (; pos < width - n; ++pos) text[pos] = fill;
      std::memcpy(text + pos, original, static_cast<std::size_t>(len) + 1);
      return text;
    case ALIGN_CENTRE:
      // An odd remainder goes to the right: "abc" in width 6 gets one fill character before it and
      // two behind.
      for (; pos < (width - n) / 2; ++pos) text[pos] = fill;
      std::memcpy(text + pos, original, static_cast<std::size_t>(n));
      pos += n;
      break;
    default:
      if (len > width) return text;
      std::memcpy(text, original, static_cast<std::size_t>(len));
      pos = len;
      break;
  }
  for (; pos < width; ++pos) text[pos] = fill;
  text[width] = '\0';
  return text;
}

// Puts each character of values where the matching picture letter stands in the template: values
// "2512", template "DD.MM" and pictures "DDMM" give "25.12". Places for which no value is left
// keep their template letter.
char* fill_template(char* out, int size, const char* values, const char* tmpl, const char* pictures) {
  copy_bounded(out, tmpl, size);
  if (out == nullptr || size <= 0 || values == nullptr || tmpl == nullptr || pictures == nullptr) return out;
  const std::size_t limit = std::strlen(out);
  const std::size_t value_count = std::strlen(values);
  std::size_t v = 0;
  for (const char* pic = pictures; *pic != '\0' && v < value_count; ++pic) {
    const char c = *pic;
    // Searched in tmpl and not in out, as values already written there could look like picture
    // letters. tmpl may also be longer than out, so each write is checked against limit.
    const char* found = std::strchr(tmpl, c);
    if (found == nullptr) {
      ++v;
      continue;
    }
    std::size_t pos = static_cast<std::size_t>(found - tmpl);
    if (pos < limit) out[pos] = values[v];
    ++v;
    ++pos;
    while (pic[1] == c && v < value_count) {
      ++pic;
      // A run of letters longer in pictures than in the template drops the surplus values: with
      // "D.MM" the same input gives "2.12".
      if (tmpl[pos] == c) {
        if (pos < limit) out[pos] = values[v];
        ++pos;
      }
      ++v;
    }
  }
  return out;
}

void number_to_text(unsigned long value, char* out, int size, int radix, int negative) {
  if (out == nullptr || size <= 0) return;
  out[0] = '\0';
  if (radix < 2 || radix > 36) return;
  char digits[72];
  int pos = 0;
  // A negative number arrives converted to unsigned, and subtracting it from 0 yields its
  // magnitude. This works for the lowest long too, where negating the signed value would overflow.
  if (negative) value = 0UL - value;
  // The digits come out lowest first and are reversed below. The body runs at least once, so 0
  // gives "0".
  do {
    const int d = static_cast<int>(value % static_cast<unsigned long>(radix));
    digits[pos++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= static_cast<unsigned long>(radix);
  } while (value != 0);
  char text[74];
  int t = 0;
  if (negative) text[t++] = '-';
  while (pos > 0) text[t++] = digits[--pos];
  text[t] = '\0';
  copy_bounded(out, text, size);
}

char* int_to_text(int value, char* out, int size, int radix) {
  if (radix == 10 && value < 0) {
    // Widening to long first keeps the sign for the subtraction in number_to_text. In other
    // radixes the int's own bit pattern is shown, so -1 in radix 16 is "ffffffff" with a 32-bit
    // int.
    number_to_text(static_cast<unsigned long>(static_cast<long>(value)), out, size, radix, 1);
  } else {
    number_to_text(static_cast<unsigned int>(value), out, size, radix, 0);
  }
  return out;
}

char* long_to_text(long value, char* out, int size, int radix) {
  number_to_text(static_cast<unsigned long>(value), out, size, radix, radix == 10 && value < 0);
  return out;
}

char* ulong_to_text(unsigned long value, char* out, int size, int radix) {
  number_to_text(value, out, size, radix, 0);
  return out;
}

struct tm* local_time(const time_t* value) {
  // Each thread has its own result, which its next call overwrites; callers must copy what they
  // want to keep.
  thread_local struct tm result;
  if (value == nullptr) return nullptr;
  return localtime_r(value, &result);
}

void date_time_text(time_t value, char* date_out, int date_size, char* time_out, int time_size, int flags) {
  const struct tm* t = local_time(&value);
  // A time that cannot be converted leaves both outputs untouched.
  if (t == nullptr) return;
  if (date_out != nullptr && date_size > 0) {
    const int year = t->tm_year + 1900;
    if (flags & 1) {
      // Adding 100 before the second remainder keeps the two digits from turning negative for
      // years below 0; 2024 gives 24.
      std::snprintf(date_out, static_cast<std::size_t>(date_size), "%02d.%02d.%02d", t->tm_mday,
                    t->tm_mon + 1, (year % 100 + 100) % 100);
    } else {
      std::snprintf(date_out, static_cast<std::size_t>(date_size), "%02d.%02d.%d", t->tm_mday, t->tm_mon + 1,
                    year);
    }
  }
  if (time_out != nullptr && time_size > 0) {
    if (flags & 2) {
      std::snprintf(time_out, static_cast<std::size_t>(time_size), "%02d:%02d:%02d", t->tm_hour, t->tm_min,
                    t->tm_sec);
    } else {
      std::snprintf(time_out, static_cast<std::size_t>(time_size), "%02d:%02d", t->tm_hour, t->tm_min);
    }
  }
}
