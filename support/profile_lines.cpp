/*
 * Classifies single lines of INI text and cuts out their section names and keys, keeping no state
 * between calls. The bracket test is the looser one: every header passes it, but so does "[]",
 * which is no header. Reading a bracket name steps past a '[' unchecked, so the line must have
 * passed one of these tests first.
 */
#include "support/profile_lines.h"

#include <cctype>
#include <cstring>

#include "support/text_utils.h"

namespace profile_lines {

namespace {

bool blank_char(char c) { return is_blank(static_cast<unsigned char>(c)) != 0; }

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

bool is_blank_line(const char* text) {
  while (*text != '\0' && blank_char(*text)) ++text;
  return *text == '\0';
}

bool is_blank_or_comment(const char* text) {
  while (*text != '\0' && blank_char(*text)) ++text;
  return *text == '\0' || *text == ';' || *text == '#';
}

bool is_section_header(const char* text) {
  // Until the first '[' only a ';' or ']' can decide, and both fail the test.
  const char* p = std::strpbrk(text, "[];");
  if (p == nullptr || *p != '[') return false;
  // Counts up to 2 once the name has begun, and a further '[' makes it 3: "[a]" closes at 2 and
  // passes, "[]" closes at 1 and "[a[b]" at 3.
  int s = 0;
  for (; *p != '\0'; ++p) {
    if (*p == '[') {
      ++s;
    } else if (*p == ']') {
      return s == 2;
    } else if (s == 1) {
      s = 2;
    }
  }
  return s == 3;
}

// A '[' before the first ']' and before the first ';'.
bool is_bracket_line(const char* text) {
  const char* p = std::strpbrk(text, "[];");
  return p != nullptr && *p == '[';
}

// Text after the first '[' up to the next ']' or the line's end, further '[' left out.
std::string bracket_name(const char* text) {
  const char* p = std::strchr(text, '[');
  std::string name;
  for (++p; *p != '\0' && *p != ']' && !is_line_break(*p); ++p) {
    if (*p != '[') name.push_back(*p);
  }
  return name;
}

bool has_bracket_name(const char* text, const char* name) {
  const char* p = std::strchr(text, '[');
  for (++p; *p != '\0' && *p != ']' && !is_line_break(*p); ++p) {
    // A `name` that ends early mismatches here on its NUL, so it is not read past its end.
    if (*p != '[' && *name++ != *p) return false;
  }
  return *name == '\0';
}

std::string index_name(const char* text) {
  std::string name;
  for (const char* p = text; *p != '\0'; ++p) {
    // Text outside the brackets stays: "x[a b]" gives "XAB".
    if (*p == '[' || *p == ']' || blank_char(*p)) continue;
    name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  }
  return name;
}

std::string_view line_key(const char* text, bool raw) {
  const char* p = text;
  while (*p != '\0' && blank_char(*p)) ++p;
  if (*p == ';') return {};
  // For "a b =1" raw mode yields "a b", otherwise "a". The view points into `text`, so callers can
  // derive the key's offset.
  const char* end = p;
  while (*end != '\0' && *end != '=' && *end != ';' && (raw || !blank_char(*end))) ++end;
  while (end > p && blank_char(end[-1])) --end;
  return {p, static_cast<std::size_t>(end - p)};
}

bool is_well_formed_key_line(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool letter = false;
  bool name_started = false;
  bool name_ended = false;
  for (; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '=') return letter;
    if (c == ' ' || c == '\t') {
      if (name_started) name_ended = true;
      continue;
    }
    // A second word before the '=' fails, as in "a b=1".
    if (name_ended) return false;
    name_started = true;
    if (!letter && std::isalpha(static_cast<unsigned char>(c))) letter = true;
  }
  return false;
}

}  // namespace profile_lines
