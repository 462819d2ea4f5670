// Finding sections and keys, and reading values.
#include "support/profile_internal.h"

#include <algorithm>
#include <cstring>

#include "support/profile_lines.h"
#include "support/text_utils.h"

using namespace profile_lines;

namespace profile_store {

namespace {

PROFILE_LINE* lookup_section(PROFILE* p, const char* section) {
  const bool case_sensitive = flags_of(p) & PROFILE_F_CASE;
  if (!case_sensitive) {
    void* value = nullptr;
    if (hash_lookup(p->sections, index_name(section).c_str(), &value) != 0) {
      PROFILE_LINE* line;
      std::memcpy(&line, value, sizeof line);
      return line;
    }
  }
  for (PROFILE_LINE* line = &p->first; line != nullptr && line->text != nullptr; line = line->next) {
    if (line->bracket && names_equal(bracket_name(line->text), section, case_sensitive)) return line;
  }
  return nullptr;
}

}  // namespace

// Callers read and write several keys of one section in a row. The header a lookup found is
// kept when the name asked for is its own name, so a later lookup by that very name finds it
// again at once, until a bracket line changes.
PROFILE_LINE* find_section(PROFILE* p, const char* section) {
  if (p->found != nullptr && has_bracket_name(p->found->text, section)) return p->found;
  PROFILE_LINE* header = lookup_section(p, section);
  if (header != nullptr && has_bracket_name(header->text, section)) p->found = header;
  return header;
}

// Through the section's key index; by a walk of its lines when memory for the index is short.
PROFILE_LINE* find_key(PROFILE* p, PROFILE_LINE* header, const char* key) {
  if (*key == '\0') return nullptr;
  const std::string_view wanted = key;
  const unsigned hash = fold_hash(wanted);
  if ((p->keys != nullptr && p->keys->header == header) || index_keys(p, header))
    return *key_slot(p, wanted, hash);
  for (PROFILE_LINE* line = header->next; line != nullptr && line->text != nullptr; line = line->next) {
    if (line->bracket) return nullptr;
    if (has_key(p, line, wanted, hash)) return line;
  }
  return nullptr;
}

namespace {

// Into the caller's string, whose memory a run of reads thereby reuses.
void extract_value(const PROFILE* p, const char* text, bool trimmed, std::string& value) {
  value.clear();
  const char* eq = std::strchr(text, '=');
  if (eq == nullptr) return;
  const char* end = eq + 1;
  while (*end != '\0' && !is_line_break(*end)) ++end;
  if (flags_of(p) & PROFILE_F_SPACED) {
    const char* hash = std::strchr(text, '#');
    if (hash != nullptr && hash < end) end = hash;
  }
  const char* start = eq + 1;
  if (trimmed) {
    while (start < end && (*start == ' ' || *start == '\t')) ++start;
  }
  if (start >= end) return;
  value.assign(start, end);
  if (!trimmed) return;
  value.erase(std::remove(value.begin(), value.end(), '\t'), value.end());
  while (!value.empty() && value.back() == ' ') value.pop_back();
}

}  // namespace

int read_value(PROFILE* p, const char* section, const char* key, std::string& value, bool trimmed) {
  if (p == nullptr || !p->open || section == nullptr || key == nullptr) return 0;
  PROFILE_LINE* header = find_section(p, section);
  if (header == nullptr) return 0;
  PROFILE_LINE* line = find_key(p, header, key);
  if (line == nullptr) return 0;
  extract_value(p, line->text, trimmed, value);
  return 1;
}

int read_into_buffer(PROFILE* p, const char* section, const char* key, char* buffer, int size, bool trimmed) {
  std::string value;
  if (read_value(p, section, key, value, trimmed) == 0) return 0;
  copy_bounded(buffer, value.c_str(), size);
  return 1;
}

}  // namespace profile_store
