// The indexes of an open profile: the key lines of one section by key, and the section
// headers by index name, with the facts of each line that they rest on.
#include "support/profile_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "support/profile_lines.h"

using namespace profile_lines;

namespace profile_store {

unsigned fold_hash(std::string_view text) {
  unsigned h = 2166136261u;
  for (char c : text)
    h = (h ^ static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)))) * 16777619u;
  return h;
}

void forget_keys(PROFILE* p) {
  if (p->keys != nullptr) p->keys->header = nullptr;
}

namespace {

PROFILE_LINE** key_slots(PROFILE_KEYS* keys) { return reinterpret_cast<PROFILE_LINE**>(keys + 1); }

}  // namespace

bool has_key(const PROFILE* p, const PROFILE_LINE* line, std::string_view key, unsigned hash) {
  return line->key_length == static_cast<int>(key.size()) && line->key_hash == hash &&
         names_equal(std::string_view(line->text + line->key_offset, key.size()), key,
                     flags_of(p) & PROFILE_F_CASE);
}

// The slot of the key's line, or the empty slot where it would go. At most half the slots
// are taken, so the probe ends.
PROFILE_LINE** key_slot(const PROFILE* p, std::string_view key, unsigned hash) {
  PROFILE_LINE** slots = key_slots(p->keys);
  for (std::size_t i = hash & p->keys->mask;; i = (i + 1) & p->keys->mask) {
    if (slots[i] == nullptr || has_key(p, slots[i], key, hash)) return &slots[i];
  }
}

// Fills the index with the section's key lines, the first line of each key winning as in a
// walk; false when memory is short.
bool index_keys(PROFILE* p, const PROFILE_LINE* header) {
  std::size_t lines = 0;
  for (PROFILE_LINE* line = header->next; line != nullptr && line->text != nullptr && !line->bracket;
       line = line->next) {
    ++lines;
  }
  std::size_t slots = 8;
  while (slots < 2 * lines) slots *= 2;
  if (p->keys == nullptr || p->keys->mask != slots - 1) {
    std::free(p->keys);
    p->keys = static_cast<PROFILE_KEYS*>(std::malloc(sizeof(PROFILE_KEYS) + slots * sizeof(PROFILE_LINE*)));
    if (p->keys == nullptr) return false;
    p->keys->mask = slots - 1;
  }
  std::fill_n(key_slots(p->keys), slots, nullptr);
  for (PROFILE_LINE* line = header->next; line != nullptr && line->text != nullptr && !line->bracket;
       line = line->next) {
    if (line->key_length == 0) continue;
    PROFILE_LINE** slot =
        key_slot(p, std::string_view(line->text + line->key_offset, line->key_length), line->key_hash);
    if (*slot == nullptr) *slot = line;
  }
  p->keys->header = header;
  return true;
}

// Where the key starts in `text` when, in place of the line's text, it leaves the line a
// key line of the very same key, byte for byte; -1 when not. Such a text leaves the line's
// facts and the key index as they are: it is no bracket line, so no header either.
int same_key_offset(const PROFILE* p, const PROFILE_LINE* line, const char* text) {
  if (line->text == nullptr || line->bracket || is_bracket_line(text)) return -1;
  const std::string_view key = line_key(text, flags_of(p) & PROFILE_F_RAW);
  if (key != std::string_view(line->text + line->key_offset, line->key_length)) return -1;
  return static_cast<int>(key.data() - text);
}

// Fills the line's cached facts and registers a section header in the index (the first
// header of an index name wins).
void describe_line(PROFILE* p, PROFILE_LINE* line) {
  const int was_bracket = line->bracket;
  line->indexed = 0;
  line->bracket = 0;
  line->key_offset = 0;
  line->key_length = 0;
  line->key_hash = 0;
  if (line->text != nullptr) line->bracket = is_bracket_line(line->text);
  // Only bracket lines decide what a section lookup finds.
  if (was_bracket || line->bracket) p->found = nullptr;
  forget_keys(p);
  if (line->text == nullptr) return;
  const std::string_view key = line_key(line->text, flags_of(p) & PROFILE_F_RAW);
  line->key_offset = static_cast<int>(key.data() - line->text);
  line->key_length = static_cast<int>(key.size());
  line->key_hash = fold_hash(key);
  // Every header is a bracket line: the others need no second look.
  if (!line->bracket || !is_section_header(line->text)) return;
  const std::string name = index_name(line->text);
  if (hash_lookup(p->sections, name.c_str(), nullptr) != 0) return;
  line->indexed = hash_insert(p->sections, name.c_str(), &line);
}

void unindex_line(PROFILE* p, PROFILE_LINE* line) {
  if (!line->indexed) return;
  hash_remove(p->sections, index_name(line->text).c_str(), nullptr);
  line->indexed = 0;
}

// The index holds the first header of each index name, as a fresh load of the saved file
// would: when a header leaves the index, the next header of its name takes its place, so a
// lookup finds the same section before a save and after the file is loaded again.
void index_first_header(PROFILE* p, const std::string& name) {
  if (hash_lookup(p->sections, name.c_str(), nullptr) != 0) return;
  for (PROFILE_LINE* line = &p->first; line != nullptr && line->text != nullptr; line = line->next) {
    if (is_section_header(line->text) && index_name(line->text) == name) {
      line->indexed = hash_insert(p->sections, name.c_str(), &line);
      return;
    }
  }
}

}  // namespace profile_store
