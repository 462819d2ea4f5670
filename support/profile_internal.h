#pragma once
// What the files of the profile store (support/profile*.cpp) share: the records behind an
// open profile's lines, the modes' flags and the steps one file takes for another. Callers
// of the store use support/profile.h alone.
#include <strings.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "support/profile.h"

// The lines and their texts are carved from a few large blocks that the profile frees
// together on close, so a load costs a handful of allocations rather than two per line. A
// deleted line, and a text replaced by a longer one, stay in their block until then. The
// lines have blocks of their own: side by side there, the lines of a section that a lookup
// walks fill few cache lines.
struct PROFILE_BLOCK {
  PROFILE_BLOCK* older;  // the block filled before this one
  std::size_t size;      // bytes after this header
  std::size_t used;
};

// The key lines of one section by key, so that a run of reads and writes in a section probes
// a table rather than walking the section's lines for every key. Each key maps to the line
// that the walk would find first. Any change of the lines drops the table, but for a line
// given a new text with the very same key, the change that a run of writes makes.
struct PROFILE_KEYS {
  const PROFILE_LINE* header;  // the section held; NULL: none
  std::size_t mask;            // the number of slots, a power of two, less one
  // The slots follow, each NULL or a key line of the section.
};

namespace profile_store {

inline constexpr int kMaxLine = 8192;
inline constexpr char kHiddenHeader[] = "[@$tmp_topic$@]";

inline constexpr int kModeFlags[15] = {
    0,
    0,
    PROFILE_F_WRITE,
    PROFILE_F_SCRAMBLED,
    PROFILE_F_WRITE | PROFILE_F_SCRAMBLED,
    PROFILE_F_SPACED | PROFILE_F_RAW | PROFILE_F_NO_TOPIC | PROFILE_F_CASE,
    PROFILE_F_WRITE | PROFILE_F_SPACED | PROFILE_F_RAW | PROFILE_F_NO_TOPIC | PROFILE_F_CASE,
    PROFILE_F_NUMBERED,
    PROFILE_F_WRITE | PROFILE_F_NUMBERED,
    PROFILE_F_SCRAMBLED | PROFILE_F_NUMBERED,
    PROFILE_F_WRITE | PROFILE_F_SCRAMBLED | PROFILE_F_NUMBERED,
    PROFILE_F_RAW | PROFILE_F_NO_TOPIC,
    PROFILE_F_WRITE | PROFILE_F_RAW | PROFILE_F_NO_TOPIC,
    PROFILE_F_SCRAMBLED | PROFILE_F_RAW | PROFILE_F_NO_TOPIC,
    PROFILE_F_WRITE | PROFILE_F_SCRAMBLED | PROFILE_F_RAW | PROFILE_F_NO_TOPIC,
};

inline int flags_of(const PROFILE* p) { return kModeFlags[p->mode]; }

inline bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Names are mostly asked for as the file spells them: the plain compare answers those.
inline bool names_equal(std::string_view a, std::string_view b, bool case_sensitive) {
  if (a == b) return true;
  return !case_sensitive && a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The profile's memory (profile_memory.cpp).
void free_blocks(PROFILE_BLOCK*& blocks);
PROFILE_LINE* new_line(PROFILE* p);
char* new_text(PROFILE* p, std::size_t length);
char* copy_text(PROFILE* p, std::string_view text);

// The key index and the section index (profile_index.cpp).
unsigned fold_hash(std::string_view text);
void forget_keys(PROFILE* p);
bool has_key(const PROFILE* p, const PROFILE_LINE* line, std::string_view key, unsigned hash);
PROFILE_LINE** key_slot(const PROFILE* p, std::string_view key, unsigned hash);
bool index_keys(PROFILE* p, const PROFILE_LINE* header);
int same_key_offset(const PROFILE* p, const PROFILE_LINE* line, const char* text);
void describe_line(PROFILE* p, PROFILE_LINE* line);
void unindex_line(PROFILE* p, PROFILE_LINE* line);
void index_first_header(PROFILE* p, const std::string& name);

// The line list (profile_line_list.cpp).
PROFILE_LINE* last_line(PROFILE* p);
PROFILE_LINE* insert_line_after(PROFILE* p, PROFILE_LINE* after, char* text, int hidden);
PROFILE_LINE* insert_copy_after(PROFILE* p, PROFILE_LINE* after, std::string_view text, int hidden);
PROFILE_LINE* insert_copy_before(PROFILE* p, PROFILE_LINE* before, std::string_view text, int hidden);
void delete_line(PROFILE* p, PROFILE_LINE* line);
int replace_text(PROFILE_LINE* line, PROFILE* p, const std::string& text);
void free_lines(PROFILE* p);

// The lines on disk: their format, scrambling and the load (profile_format.cpp).
void scramble_into(std::string& out, std::string_view text);
void text_mode_into(std::string& out, std::string_view text);
bool load_lines(PROFILE* p, const char* path);

// Creating and saving the file (profile_save.cpp).
bool prepare_writable_file(const char* path, bool scrambled);
bool save_profile(const PROFILE* p);

// Lookups (profile_lookup.cpp).
PROFILE_LINE* find_section(PROFILE* p, const char* section);
PROFILE_LINE* find_key(PROFILE* p, PROFILE_LINE* header, const char* key);
int read_value(PROFILE* p, const char* section, const char* key, std::string& value, bool trimmed);
int read_into_buffer(PROFILE* p, const char* section, const char* key, char* buffer, int size, bool trimmed);

// Writes (profile_write.cpp).
int write_value(PROFILE* p, const char* section, const char* key, const char* value);

}  // namespace profile_store
