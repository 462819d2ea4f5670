// The line list of an open profile: inserting, deleting and replacing lines, keeping the
// indexes in step.
#include "support/profile_internal.h"

#include <cstdlib>
#include <cstring>

#include "support/profile_lines.h"

using namespace profile_lines;

namespace profile_store {

PROFILE_LINE* last_line(PROFILE* p) {
  PROFILE_LINE* line = &p->first;
  while (line->next != nullptr) line = line->next;
  return line;
}

// Inserts a line carrying `text`, of the profile's memory, after `after`; NULL on memory failure.
PROFILE_LINE* insert_line_after(PROFILE* p, PROFILE_LINE* after, char* text, int hidden) {
  if (after == &p->first && p->first.text == nullptr && p->first.next == nullptr) {
    p->first.text = text;
    p->first.hidden = hidden;
    describe_line(p, &p->first);
    return &p->first;
  }
  PROFILE_LINE* line = new_line(p);
  if (line == nullptr) return nullptr;
  line->text = text;
  line->hidden = hidden;
  line->prev = after;
  line->next = after->next;
  if (after->next != nullptr) after->next->prev = line;
  after->next = line;
  describe_line(p, line);
  return line;
}

PROFILE_LINE* insert_copy_after(PROFILE* p, PROFILE_LINE* after, std::string_view text, int hidden) {
  char* copy = copy_text(p, text);
  return copy == nullptr ? nullptr : insert_line_after(p, after, copy, hidden);
}

// Inserts a line carrying `text` ahead of `before`, a line with text; NULL on memory failure.
PROFILE_LINE* insert_copy_before(PROFILE* p, PROFILE_LINE* before, std::string_view text, int hidden) {
  if (before != &p->first) return insert_copy_after(p, before->prev, text, hidden);
  // The head lives inside the record: its line moves into a new second line.
  char* copy = copy_text(p, text);
  PROFILE_LINE* moved = copy == nullptr ? nullptr : new_line(p);
  if (moved == nullptr) return nullptr;
  unindex_line(p, &p->first);
  moved->text = p->first.text;
  moved->hidden = p->first.hidden;
  moved->prev = &p->first;
  moved->next = p->first.next;
  if (moved->next != nullptr) moved->next->prev = moved;
  p->first.next = moved;
  p->first.text = copy;
  p->first.hidden = hidden;
  // In file order, so that the first header of an index name keeps the index.
  describe_line(p, &p->first);
  describe_line(p, moved);
  return &p->first;
}

namespace {

void unlink_line(PROFILE* p, PROFILE_LINE* line) {
  if (line->bracket) p->found = nullptr;
  forget_keys(p);
  unindex_line(p, line);
  line->text = nullptr;
  if (line != &p->first) {
    line->prev->next = line->next;
    if (line->next != nullptr) line->next->prev = line->prev;
    return;
  }
  // The head lives inside the record: the next line moves into it.
  PROFILE_LINE* next = p->first.next;
  if (next == nullptr) {
    p->first.hidden = PROFILE_LINE_AS_READ;
    describe_line(p, &p->first);
    return;
  }
  unindex_line(p, next);
  p->first.text = next->text;
  p->first.hidden = next->hidden;
  p->first.next = next->next;
  if (next->next != nullptr) next->next->prev = &p->first;
  describe_line(p, &p->first);
}

}  // namespace

void delete_line(PROFILE* p, PROFILE_LINE* line) {
  if (!line->indexed) {
    unlink_line(p, line);
    return;
  }
  const std::string name = index_name(line->text);
  unlink_line(p, line);
  index_first_header(p, name);
}

int replace_text(PROFILE_LINE* line, PROFILE* p, const std::string& text) {
  char* memory = line->text;
  if (memory == nullptr || std::strlen(memory) < text.size()) {
    memory = new_text(p, text.size());
    if (memory == nullptr) return 0;
  }
  const int key_offset = same_key_offset(p, line, text.c_str());
  const bool was_indexed = line->indexed;
  const std::string old_name = was_indexed ? index_name(line->text) : std::string();
  unindex_line(p, line);
  std::memcpy(memory, text.c_str(), text.size() + 1);
  line->text = memory;
  if (key_offset >= 0)
    line->key_offset = key_offset;
  else
    describe_line(p, line);
  if (was_indexed) index_first_header(p, old_name);
  return 1;
}

void free_lines(PROFILE* p) {
  free_blocks(p->line_blocks);
  free_blocks(p->text_blocks);
  std::free(p->keys);
  p->keys = nullptr;
  p->found = nullptr;
  p->first = PROFILE_LINE{};
  hash_destroy(p->sections);
  p->sections = nullptr;
}

}  // namespace profile_store
