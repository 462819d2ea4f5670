// Writes: setting, deleting and inserting key lines and sections, refused where a line
// would not read back whole.
#include "support/profile_internal.h"

#include <cstring>

#include "support/profile_lines.h"

using namespace profile_lines;

namespace profile_store {

namespace {

std::string format_line(const PROFILE* p, std::string_view key, std::string_view value) {
  const std::string_view separator = (flags_of(p) & PROFILE_F_SPACED) ? " = " : "=";
  std::string line;
  line.reserve(key.size() + separator.size() + value.size() + 1);
  line.append(key).append(separator).append(value).push_back('\n');
  return line;
}

// The longest line (line break included) that a later load returns in one piece: the
// text-mode reader stops after 8191 characters, the scrambled one also needs room to see
// the CR LF that ends the line.
std::size_t longest_round_trip_line(const PROFILE* p) {
  return (flags_of(p) & PROFILE_F_SCRAMBLED) ? kMaxLine - 2 : kMaxLine - 1;
}

// Where a new key line goes: after the last non-blank line of the section ahead of the
// first blank line or the next bracket line.
PROFILE_LINE* insertion_point(PROFILE_LINE* header) {
  PROFILE_LINE* line = header;
  while (line->next != nullptr && line->next->text != nullptr && !is_blank_line(line->next->text) &&
         !line->next->bracket) {
    line = line->next;
  }
  return line;
}

// Text mode keeps lines apart only by their line breaks: a key line put after a line that
// has none (the last line of a file without a final line break) would join it on disk.
bool end_line_for_insertion(PROFILE* p, PROFILE_LINE* line) {
  if ((flags_of(p) & PROFILE_F_SCRAMBLED) || line->text == nullptr) return true;
  const std::size_t len = std::strlen(line->text);
  if (len > 0 && line->text[len - 1] == '\n') return true;
  return replace_text(line, p, std::string(line->text) + "\n") != 0;
}

void delete_section(PROFILE* p, PROFILE_LINE* header) {
  while (header->next != nullptr && header->next->text != nullptr && !header->next->bracket) {
    delete_line(p, header->next);
  }
  delete_line(p, header);
}

// The store's own hidden section header, dropped again on save, where the mode has one.
int header_mark(const PROFILE* p, const char* section) {
  return !(flags_of(p) & PROFILE_F_NO_TOPIC) && strcasecmp(section, PROFILE_HIDDEN_SECTION) == 0
             ? PROFILE_LINE_HIDDEN_HEADER
             : PROFILE_LINE_AS_READ;
}

// A line written under a hidden key is saved as its value alone, where the mode has them.
int key_mark(const PROFILE* p, const char* key) {
  return !(flags_of(p) & PROFILE_F_RAW) &&
                 strncasecmp(key, PROFILE_HIDDEN_KEY, std::strlen(PROFILE_HIDDEN_KEY)) == 0
             ? PROFILE_LINE_HIDDEN_KEY
             : PROFILE_LINE_AS_READ;
}

PROFILE_LINE* first_section_header(PROFILE* p) {
  for (PROFILE_LINE* line = &p->first; line != nullptr && line->text != nullptr; line = line->next) {
    if (is_section_header(line->text)) return line;
  }
  return nullptr;
}

// A new section goes at the end of the file, after a blank line. The hidden section is what
// stands ahead of the first header, so its header and line go right before that header: at
// the end, a reload would give the line to the last section.
int add_section(PROFILE* p, const char* section, const std::string& line_text, int line_mark) {
  const int mark = header_mark(p, section);
  const std::string header_text = std::string("[") + section + "]\n";
  PROFILE_LINE* first_header = mark == PROFILE_LINE_HIDDEN_HEADER ? first_section_header(p) : nullptr;
  PROFILE_LINE* gap = nullptr;
  PROFILE_LINE* header = nullptr;
  if (first_header != nullptr) {
    header = insert_copy_before(p, first_header, header_text, mark);
    if (header == nullptr) return 0;
  } else {
    gap = insert_copy_after(p, last_line(p), "\n", PROFILE_LINE_AS_READ);
    if (gap == nullptr) return 0;
    header = insert_copy_after(p, gap, header_text, mark);
  }
  if (header == nullptr || insert_copy_after(p, header, line_text, line_mark) == nullptr) {
    if (header != nullptr) delete_line(p, header);
    if (gap != nullptr) delete_line(p, gap);
    return 0;
  }
  return 1;
}

// The spaced modes keep a line's '#' comment (not its first character) behind a new value.
std::string carry_comment(const char* old_text, std::string new_line) {
  const char* hash = std::strchr(old_text + 1, '#');
  if (old_text[0] == '\0' || hash == nullptr) return new_line;
  const char* end = hash;
  while (*end != '\0' && !is_line_break(*end)) ++end;
  new_line.insert(new_line.size() - 1, std::string(10, ' ') + std::string(hash, end));
  return new_line;
}

// CR and LF would split the line, and a 0x1A ends a text-mode load there.
bool breaks_lines(const char* text) { return std::strpbrk(text, "\r\n\x1a") != nullptr; }

// Whether the key line `text`, formatted for key and value, reads back whole after a save
// and a load: the same key, the whole value, and no other line changed in meaning. `mark`
// is the key's own (key_mark).
bool line_reads_back(const PROFILE* p, const char* key, const char* value, int mark,
                     const std::string& text) {
  const int flags = flags_of(p);
  if (breaks_lines(key) || breaks_lines(value)) return false;
  // A bracket line would end the section; a comment is no key line.
  if (is_bracket_line(text.c_str()) || is_blank_or_comment(text.c_str())) return false;
  if (line_key(text.c_str(), flags & PROFILE_F_RAW) != key) return false;
  // A '#' ends the value there, wherever it stands in the line.
  if ((flags & PROFILE_F_SPACED) && (std::strchr(key, '#') != nullptr || std::strchr(value, '#') != nullptr))
    return false;
  if (!(flags & (PROFILE_F_RAW | PROFILE_F_NUMBERED)) && !is_well_formed_key_line(text.c_str())) return false;
  if (mark != PROFILE_LINE_HIDDEN_KEY) return true;
  // Saved as the value alone, such a line must load again as a hidden-key line: not a section
  // of its own, not a blank or comment line (which would also renumber the section's later
  // hidden keys), and outside the numbered modes not a key line.
  const std::string alone = text.substr(text.find('=') + 1);
  return !is_bracket_line(value) && !is_blank_or_comment(alone.c_str()) &&
         ((flags & PROFILE_F_NUMBERED) || !is_well_formed_key_line(alone.c_str()));
}

// Whether a new header for the section is found again by that name.
bool header_reads_back(const char* section) {
  if (breaks_lines(section)) return false;
  const std::string header = std::string("[") + section + "]\n";
  return is_section_header(header.c_str()) && bracket_name(header.c_str()) == section;
}

}  // namespace

int write_value(PROFILE* p, const char* section, const char* key, const char* value) {
  const std::size_t key_len = std::strlen(key);
  const std::size_t value_len = std::strlen(value);
  if (key_len + value_len + 1 > static_cast<std::size_t>(kMaxLine)) return 0;
  PROFILE_LINE* header = find_section(p, section);
  PROFILE_LINE* line = header != nullptr ? find_key(p, header, key) : nullptr;
  if (header != nullptr && value_len == 0) {
    if (line != nullptr) {
      delete_line(p, line);
      return 1;
    }
    if (key_len != 0) return 0;
    delete_section(p, header);
    return 1;
  }
  if (key_len == 0 || value_len == 0) return 0;
  std::string text = format_line(p, std::string_view(key, key_len), std::string_view(value, value_len));
  const int mark = key_mark(p, key);
  if (text.size() > longest_round_trip_line(p) || !line_reads_back(p, key, value, mark, text)) return 0;
  if (header == nullptr) return header_reads_back(section) ? add_section(p, section, text, mark) : 0;
  if (line != nullptr) {
    if (flags_of(p) & PROFILE_F_SPACED) {
      // The carried comment may hold a '[' that only the old value's ';' or ']' kept from
      // opening a section: such a line would end the section at the next load.
      text = carry_comment(line->text, std::move(text));
      if (text.size() > longest_round_trip_line(p) || !line_reads_back(p, key, value, mark, text)) return 0;
    }
    if (replace_text(line, p, text) == 0) return 0;
    line->hidden = mark;
    return 1;
  }
  PROFILE_LINE* after = insertion_point(header);
  if (!end_line_for_insertion(p, after)) return 0;
  return insert_copy_after(p, after, text, mark) != nullptr ? 1 : 0;
}

}  // namespace profile_store
