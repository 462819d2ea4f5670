#pragma once
// The profile store: reads and writes INI-style text files whole, keeping every line that
// is not a key/value pair untouched, so a file loaded and saved unchanged is written back
// byte for byte. Plain modes emulate a Windows text-mode stream: CR LF on disk is LF in
// memory, a 0x1A byte ends the read, and every LF is written as CR LF. Scrambled modes are
// binary, each line XOR-ed with an 8-byte table.
//
// Two hidden names address lines that are no keys: the section "@$tmp_topic$@" holds the
// lines before the first section header, and "@$tmp_key$@" plus a five-digit counter
// names each line that is no well-formed key line (every content line in the numbered
// modes). Plain functions; 1 is success, 0 failure; nothing throws.
//
// The read and write functions take a trailing path argument that they ignore.
#include <string>

#include "support/hash_table.h"

enum {
  PROFILE_READ = 1,
  PROFILE_WRITE = 2,
  PROFILE_READ_SCRAMBLED = 3,
  PROFILE_WRITE_SCRAMBLED = 4,
  PROFILE_READ_CONF = 5,
  PROFILE_WRITE_CONF = 6,
  PROFILE_READ_NUMBERED = 7,
  PROFILE_WRITE_NUMBERED = 8,
  PROFILE_READ_NUMBERED_SCRAMBLED = 9,
  PROFILE_WRITE_NUMBERED_SCRAMBLED = 10,
  PROFILE_READ_RAW = 11,
  PROFILE_WRITE_RAW = 12,
  PROFILE_READ_RAW_SCRAMBLED = 13,
  PROFILE_WRITE_RAW_SCRAMBLED = 14,
};

enum {
  PROFILE_F_WRITE = 0x01,
  PROFILE_F_SCRAMBLED = 0x02,
  PROFILE_F_SPACED = 0x04,
  PROFILE_F_NUMBERED = 0x08,
  PROFILE_F_RAW = 0x10,
  PROFILE_F_NO_TOPIC = 0x20,
  PROFILE_F_CASE = 0x40,
};

inline constexpr const char* PROFILE_HIDDEN_SECTION = "@$tmp_topic$@";
inline constexpr const char* PROFILE_HIDDEN_KEY = "@$tmp_key$@";
inline constexpr int PROFILE_PATH_SIZE = 4096;

// Lines as read carry neither mark: a file's own lines are saved as they were read, even
// when they use the hidden names.
enum {
  PROFILE_LINE_AS_READ = 0,
  PROFILE_LINE_HIDDEN_HEADER = 1,  // the hidden section's header: not saved
  PROFILE_LINE_HIDDEN_KEY = 2,     // behind a hidden key: saved without the key and its '='
};

struct PROFILE_LINE {
  char* text;  // with its line break as read or formatted; NULL only for an empty file's line
  PROFILE_LINE* prev;
  PROFILE_LINE* next;
  int indexed;  // this header's name is registered in the section index
  int hidden;   // what the store itself added, undone on save: a PROFILE_LINE_HIDDEN_* value
  // Kept with the text so lookups need not parse every line again.
  int bracket;        // the line is a bracket line (it ends a section for lookups)
  int key_offset;     // where the line's key starts
  int key_length;     // 0: the line has no key
  unsigned key_hash;  // of the upper-cased key
};

// The memory of an open profile's lines and texts (the store's own).
struct PROFILE_BLOCK;
// The key lines of one section by key (the store's own).
struct PROFILE_KEYS;

// Zero-filled (`PROFILE profile{};`) before first use; closed again by _close_profile.
struct PROFILE {
  char path[PROFILE_PATH_SIZE];
  PROFILE_LINE first;
  int open;
  int mode;
  HASH_TABLE* sections;  // index name -> PROFILE_LINE* of the section's header
  int modified;
  // Where the lines and their texts live, all freed on close.
  PROFILE_BLOCK* line_blocks;
  PROFILE_BLOCK* text_blocks;
  // The header that the last section lookup found, kept while no bracket line changes and
  // asked first when the next lookup names it the same way.
  PROFILE_LINE* found;
  // The key lines of the section whose keys were looked up last, kept while its lines keep
  // their keys; freed on close.
  PROFILE_KEYS* keys;
};

// The comment line that new writable files start with.
const char* profile_header_comment();
// Sets the process-wide scramble table (a build setting by default). Call before any
// scrambled profile is used.
void profile_set_scramble_table(const unsigned char table[8]);

PROFILE* _create_profile(const char* path, int mode);
int _open_profile(PROFILE* profile, const char* path, int mode);
// Writes a modified writable profile back through a new file beside it, which replaces the
// old file only when every write succeeded; 0 (old file untouched) when that failed.
int _close_profile(PROFILE* profile);
int _destroy_profile(PROFILE** profile);

// The value is copied with at most size - 1 characters; the buffer is untouched when the
// section or key is missing.
int _read_profile(PROFILE* profile, const char* section, const char* key, char* buffer, int size,
                  const char* path);
int _read_profile(PROFILE* profile, const char* section, const char* key, std::string& value,
                  const char* path);
int _read_profile_raw(PROFILE* profile, const char* section, const char* key, char* buffer, int size,
                      const char* path);
int _read_profile_raw(PROFILE* profile, const char* section, const char* key, std::string& value,
                      const char* path);
// Sets (non-empty value), deletes (empty value; empty key and value: the whole section) or
// inserts (a missing section at the end of the file, the hidden one ahead of the first
// section header). Refused, with nothing changed, when a line it writes would not read
// back whole: names or values holding CR, LF or 0x1A; a line that would be a bracket line
// or a comment; a key that the line would not give back (holding '=', ';' or blanks, in the
// raw modes blanks at either end, in the plain and scrambled modes no letter); in the
// spaced modes a '#' in the key or the value; a section name whose header would not be
// found by that name.
int _write_profile(PROFILE* profile, const char* section, const char* key, const char* value,
                   const char* path);
int _dump_profile(PROFILE* profile);

// The library's single global profile, serving one file at a time and one thread at a time:
// a successful open makes the calling thread its user until the matching close, and other
// threads' calls wait until then. A thread must not wait for another thread that needs the
// profile while it holds the profile open.
int _open_global_profile(const char* path, int mode);
int _close_global_profile();
int _write_global_profile(const char* section, const char* key, const char* value, const char* path);
int _read_global_profile(const char* section, const char* key, char* buffer, int size, const char* path);
int _read_global_profile(const char* section, const char* key, std::string& value, const char* path);
int _read_global_profile_raw(const char* section, const char* key, char* buffer, int size, const char* path);
int _read_global_profile_raw(const char* section, const char* key, std::string& value, const char* path);

// One-shot open, one read or write, close.
int _write_profile_file(const char* section, const char* key, const char* value, const char* path);
int _write_profile_file_conf(const char* section, const char* key, const char* value, const char* path);
int _write_profile_file_scrambled(const char* section, const char* key, const char* value, const char* path);
int _read_profile_file(const char* section, const char* key, char* buffer, int size, const char* path);
int _read_profile_file(const char* section, const char* key, std::string& value, const char* path);
int _read_profile_file_conf(const char* section, const char* key, char* buffer, int size, const char* path);
int _read_profile_file_conf(const char* section, const char* key, std::string& value, const char* path);
int _read_profile_file_scrambled(const char* section, const char* key, char* buffer, int size,
                                 const char* path);
int _read_profile_file_scrambled(const char* section, const char* key, std::string& value, const char* path);

int _profile_max_line();
int _profile_is_readonly_mode(int mode);
