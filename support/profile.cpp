#include "support/profile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "support/debug_report.h"
#include "support/profile_lines.h"
#include "support/profile_settings.h"
#include "support/text_mode.h"
#include "support/text_utils.h"

using namespace profile_lines;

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

namespace {

constexpr int kMaxLine = 8192;
constexpr int kIndexBuckets = 1000;
constexpr char kHiddenHeader[] = "[@$tmp_topic$@]";

constexpr int kModeFlags[15] = {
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

unsigned char g_scramble_table[8] = TESSERA_PROFILE_SCRAMBLE_TABLE_INIT;

// The global profile serves one user at a time, and the window thread and a worker thread
// both use it. An open that succeeds makes its thread the owner until the matching close;
// any other thread's call waits for that close. The owner may call anything again, open
// included (the same file opens again without a second load), so its own nested uses never
// wait on themselves.
class GlobalProfile {
 public:
  int open(const char* path, int mode) {
    mutex_.lock();
    const int result = _open_profile(&profile_, path, mode);
    if (result != 0)
      ++open_levels_;  // the lock stays held until the matching close
    else
      mutex_.unlock();
    return result;
  }

  int close() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    const int result = _close_profile(&profile_);
    if (open_levels_ > 0) {
      --open_levels_;
      mutex_.unlock();  // the level the matching open took
    }
    return result;
  }

  template <typename Call>
  int use(Call&& call) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    return call(&profile_);
  }

 private:
  std::recursive_mutex mutex_;
  PROFILE profile_{};
  int open_levels_ = 0;  // successful opens of the owning thread not yet closed
};

GlobalProfile g_global_profile;

int flags_of(const PROFILE* p) { return kModeFlags[p->mode]; }

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Names are mostly asked for as the file spells them: the plain compare answers those.
bool names_equal(std::string_view a, std::string_view b, bool case_sensitive) {
  if (a == b) return true;
  return !case_sensitive && a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ---- the profile's memory ------------------------------------------------------------

// Blocks stay below 64 KiB, which the C library serves from its heap and takes back there: a
// closed profile's memory serves the next allocations instead of going back to the system,
// where returning it and faulting it in again cost more than the whole save.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 64 * 1024 - 64;

// From the newest of the blocks, or a new one; NULL when memory is short.
void* allocate(PROFILE_BLOCK*& blocks, std::size_t bytes, std::size_t alignment) {
  PROFILE_BLOCK* block = blocks;
  if (block != nullptr) {
    const std::size_t start = (block->used + alignment - 1) / alignment * alignment;
    if (start <= block->size && bytes <= block->size - start) {
      block->used = start + bytes;
      return reinterpret_cast<char*>(block + 1) + start;
    }
  }
  const std::size_t size =
      std::max(bytes, block == nullptr ? kFirstBlock : std::min(2 * block->size, kLargestBlock));
  auto* fresh = static_cast<PROFILE_BLOCK*>(std::malloc(sizeof(PROFILE_BLOCK) + size));
  if (fresh == nullptr) return nullptr;
  *fresh = PROFILE_BLOCK{block, size, bytes};
  blocks = fresh;
  return fresh + 1;
}

void free_blocks(PROFILE_BLOCK*& blocks) {
  while (blocks != nullptr) {
    PROFILE_BLOCK* older = blocks->older;
    std::free(blocks);
    blocks = older;
  }
}

// A zero-filled line; NULL when memory is short.
PROFILE_LINE* new_line(PROFILE* p) {
  void* memory = allocate(p->line_blocks, sizeof(PROFILE_LINE), alignof(PROFILE_LINE));
  return memory == nullptr ? nullptr : new (memory) PROFILE_LINE{};
}

// Room for a text of `length` characters and its NUL; NULL when memory is short.
char* new_text(PROFILE* p, std::size_t length) {
  return static_cast<char*>(allocate(p->text_blocks, length + 1, 1));
}

char* copy_text(PROFILE* p, std::string_view text) {
  char* copy = new_text(p, text.size());
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// ---- the line list and its index ---------------------------------------------------

PROFILE_LINE* last_line(PROFILE* p) {
  PROFILE_LINE* line = &p->first;
  while (line->next != nullptr) line = line->next;
  return line;
}

unsigned fold_hash(std::string_view text) {
  unsigned h = 2166136261u;
  for (char c : text)
    h = (h ^ static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)))) * 16777619u;
  return h;
}

// ---- the key index ------------------------------------------------------------------

void forget_keys(PROFILE* p) {
  if (p->keys != nullptr) p->keys->header = nullptr;
}

PROFILE_LINE** key_slots(PROFILE_KEYS* keys) { return reinterpret_cast<PROFILE_LINE**>(keys + 1); }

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

// ---- line facts and the section index ------------------------------------------------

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

// ---- file contents -----------------------------------------------------------------

// The pieces fgets returns for one line with a buffer of kMaxLine bytes: every 8191
// characters end a piece, and the line break ends the last one.
template <typename Sink>
bool split_text_line(std::string_view line, Sink&& sink) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t end = std::min(line.size(), pos + kMaxLine - 1);
    // A NUL inside the piece ends the text, as it does for a C string; the line keeps its
    // line break, so the next save does not join it to the line after it.
    const std::string_view piece(line.data() + pos, end - pos);
    const std::size_t text_len = strnlen(piece.data(), piece.size());
    const bool cut = text_len < piece.size();
    if (cut && piece.back() == '\n') {
      if (!sink(std::string(piece.substr(0, text_len)) + '\n')) return false;
    } else if (!sink(piece.substr(0, text_len))) {
      return false;
    }
    pos = end;
  }
  return true;
}

template <typename Sink>
bool split_scrambled_lines(const std::string& data, Sink&& sink) {
  std::string line;
  std::size_t pos = 0;
  while (pos < data.size()) {
    line.clear();
    unsigned index = 0;
    bool ended = false;
    while (pos < data.size() && !ended) {
      const char c = static_cast<char>(data[pos] ^ g_scramble_table[index++ % 8]);
      if (c == '\n' && !line.empty() && line.back() == '\r') {
        line.pop_back();
        ended = true;
      } else if (line.size() == static_cast<std::size_t>(kMaxLine - 1)) {
        break;  // a full line: this byte starts the next one
      } else {
        line.push_back(c);
      }
      ++pos;
    }
    if (!sink(std::string_view(line.data(), strnlen(line.data(), line.size())))) return false;
  }
  return true;
}

void scramble_into(std::string& out, std::string_view text) {
  unsigned index = 0;
  for (char c : text) out.push_back(static_cast<char>(c ^ g_scramble_table[index++ % 8]));
  out.push_back(static_cast<char>('\r' ^ g_scramble_table[index++ % 8]));
  out.push_back(static_cast<char>('\n' ^ g_scramble_table[index % 8]));
}

void text_mode_into(std::string& out, std::string_view text) {
  for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
    out.append(text.data(), lf);
    out.append("\r\n", 2);
  }
  out.append(text);
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- open and load -----------------------------------------------------------------

// Reads the file into the profile's lines: binary in the scrambled modes, as a Windows
// text-mode stream delivers it in the others.
bool load_lines(PROFILE* p, const char* path) {
  const int flags = flags_of(p);
  const bool raw_mode = flags & PROFILE_F_RAW;
  bool want_hidden = !(flags & PROFILE_F_NO_TOPIC);
  unsigned short counter = 0;
  PROFILE_LINE* tail = &p->first;
  auto store = [&](std::string_view piece) {
    char* text = copy_text(p, piece);
    if (text == nullptr) return false;
    const bool header = is_section_header(text);
    const bool content = !header && !is_blank_or_comment(text);
    if (want_hidden && content) {
      PROFILE_LINE* hidden =
          insert_copy_after(p, tail, std::string(kHiddenHeader) + "\n", PROFILE_LINE_HIDDEN_HEADER);
      if (hidden == nullptr) return false;
      tail = hidden;
      want_hidden = false;
    }
    if (header) {
      want_hidden = false;
      counter = 0;
    }
    int hidden = PROFILE_LINE_AS_READ;
    if (!raw_mode && content && ((flags & PROFILE_F_NUMBERED) || !is_well_formed_key_line(text))) {
      hidden = PROFILE_LINE_HIDDEN_KEY;
      char prefix[32];
      const int prefix_len = std::snprintf(prefix, sizeof prefix, "%s%05u=", PROFILE_HIDDEN_KEY,
                                           static_cast<unsigned>(counter++));
      // The plain copy stays unused in the profile's memory.
      char* prefixed = new_text(p, static_cast<std::size_t>(prefix_len) + piece.size());
      if (prefixed == nullptr) return false;
      std::memcpy(prefixed, prefix, static_cast<std::size_t>(prefix_len));
      std::memcpy(prefixed + prefix_len, text, piece.size() + 1);
      text = prefixed;
    }
    PROFILE_LINE* line = insert_line_after(p, tail, text, hidden);
    if (line == nullptr) return false;
    tail = line;
    return true;
  };
  if (flags & PROFILE_F_SCRAMBLED) {
    std::string data;
    return read_file_bytes(path, data) && split_scrambled_lines(data, store);
  }
  return static_cast<bool>(
      for_each_text_mode_line(path, [&](std::string_view line) { return split_text_line(line, store); }));
}

// A writable profile's missing file is created; an empty one gets the comment line. A file
// that can be read but not written still opens: only its save fails.
bool prepare_writable_file(const char* path, bool scrambled) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (::close(fd) != 0 || !known) return false;
  if (st.st_size != 0) return true;
  std::string header;
  if (scrambled)
    scramble_into(header, profile_header_comment());
  else
    header = profile_header_comment();
  fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write_all(fd, header);
  return ::close(fd) == 0 && ok;
}

// The lines reach the file in large writes through one buffer of modest size: a save builds
// no image of the whole file, and makes no call per line.
constexpr std::size_t kSaveChunk = 64 * 1024;

bool write_lines(const PROFILE* p, int fd) {
  const int flags = flags_of(p);
  std::string out;
  out.reserve(kSaveChunk + 2 * kMaxLine);
  for (const PROFILE_LINE* line = &p->first; line != nullptr; line = line->next) {
    if (line->text == nullptr || line->hidden == PROFILE_LINE_HIDDEN_HEADER) continue;
    std::string_view text = line->text;
    if (line->hidden == PROFILE_LINE_HIDDEN_KEY) {
      const char* eq = std::strchr(line->text, '=');
      if (eq != nullptr) text = eq + 1;
    }
    if (flags & PROFILE_F_SCRAMBLED)
      scramble_into(out, text);
    else
      text_mode_into(out, text);
    if (out.size() >= kSaveChunk) {
      if (!write_all(fd, out)) return false;
      out.clear();
    }
  }
  return write_all(fd, out);
}

// The file the profile's path finally names, so that a link stays a link.
std::string save_target(const char* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) != nullptr) return resolved;
  return path;
}

bool save_profile(const PROFILE* p) {
  const std::string target = save_target(p->path);
  // Renaming the new file over the old one needs only the folder's permission: a file this
  // process may not write is refused here, as opening it for writing would be.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    YDbgError("ERR: _close_profile: cannot write <%s>: %s\n", p->path, std::strerror(errno));
    return false;
  }
  static std::atomic<unsigned> sequence{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".~" + std::to_string(::getpid()) + "." + std::to_string(sequence++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    YDbgError("ERR: _close_profile: cannot create a new file beside <%s>: %s\n", p->path,
              std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = write_lines(p, fd);
  const int write_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  YDbgError("ERR: _close_profile: cannot save <%s>: %s\n", p->path, std::strerror(ok ? errno : write_errno));
  ::unlink(temp.c_str());
  return false;
}

// ---- lookups -----------------------------------------------------------------------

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

// ---- writes ------------------------------------------------------------------------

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

template <typename Read>
int one_shot_read(int mode, const char* path, Read&& read) {
  PROFILE profile{};
  if (_open_profile(&profile, path, mode) == 0) return 0;
  const int result = read(&profile);
  (void)_close_profile(&profile);  // a file opened for reading has nothing to save
  return result;
}

// A write whose file could not be saved did not happen: its caller must not be told it did.
int one_shot_write(int mode, const char* section, const char* key, const char* value, const char* path) {
  PROFILE profile{};
  if (_open_profile(&profile, path, mode) == 0) return 0;
  const int result = _write_profile(&profile, section, key, value, path);
  const int saved = _close_profile(&profile);
  return result != 0 && saved != 0 ? result : 0;
}

}  // namespace

const char* profile_header_comment() { return "; Norvane GmbH (" TESSERA_MAKER_WEB_ADDRESS ")"; }

void profile_set_scramble_table(const unsigned char table[8]) { std::memcpy(g_scramble_table, table, 8); }

PROFILE* _create_profile(const char* path, int mode) {
  auto* profile = static_cast<PROFILE*>(std::calloc(1, sizeof(PROFILE)));
  if (profile == nullptr) return nullptr;
  if (_open_profile(profile, path, mode) == 0) {
    std::free(profile);
    return nullptr;
  }
  return profile;
}

int _open_profile(PROFILE* p, const char* path, int mode) {
  if (p == nullptr || path == nullptr || mode < 1 || mode > 14) return 0;
  if (p->open) {
    // Linux file names are case-sensitive: a path that differs only in case names another file.
    if (std::strcmp(p->path, path) == 0) return 1;
    YDbgTrace("ERR: _open_profile: try to open file <%s>, but file <%s> is opened in this profile!", path,
              p->path);
    return 0;
  }
  if (std::strlen(path) >= sizeof p->path) return 0;
  const int flags = kModeFlags[mode];
  if ((flags & PROFILE_F_WRITE) && !prepare_writable_file(path, flags & PROFILE_F_SCRAMBLED)) return 0;
  p->mode = mode;
  p->modified = 0;
  std::strcpy(p->path, path);
  if (hash_create(kIndexBuckets, &p->sections, HASH_VALUE_BYTES, sizeof(PROFILE_LINE*)) == 0) return 0;
  p->first = PROFILE_LINE{};
  if (!load_lines(p, path)) {
    free_lines(p);
    return 0;
  }
  p->open = 1;
  return 1;
}

int _close_profile(PROFILE* p) {
  if (p == nullptr || !p->open) return 0;
  int result = 1;
  if ((flags_of(p) & PROFILE_F_WRITE) && p->modified) result = save_profile(p) ? 1 : 0;
  free_lines(p);
  p->open = 0;
  p->modified = 0;
  return result;
}

int _destroy_profile(PROFILE** profile) {
  if (profile == nullptr || *profile == nullptr) return 0;
  const int result = _close_profile(*profile);
  std::free(*profile);
  *profile = nullptr;
  return result;
}

int _read_profile(PROFILE* p, const char* section, const char* key, char* buffer, int size, const char*) {
  return read_into_buffer(p, section, key, buffer, size, true);
}

int _read_profile(PROFILE* p, const char* section, const char* key, std::string& value, const char*) {
  return read_value(p, section, key, value, true);
}

int _read_profile_raw(PROFILE* p, const char* section, const char* key, char* buffer, int size, const char*) {
  return read_into_buffer(p, section, key, buffer, size, false);
}

int _read_profile_raw(PROFILE* p, const char* section, const char* key, std::string& value, const char*) {
  return read_value(p, section, key, value, false);
}

int _write_profile(PROFILE* p, const char* section, const char* key, const char* value, const char*) {
  if (p == nullptr || !p->open || !(flags_of(p) & PROFILE_F_WRITE)) return 0;
  if (section == nullptr || key == nullptr || value == nullptr) return 0;
  const int result = write_value(p, section, key, value);
  if (result == 1) p->modified = 1;
  return result;
}

int _dump_profile(PROFILE* p) {
  if (p == nullptr) return 0;
  int count = 0;
  for (const PROFILE_LINE* line = &p->first; line != nullptr; line = line->next, ++count) {
    if (line->text != nullptr)
      YDbgTrace("%s", line->text);
    else
      YDbgTrace("node without text memory\n");
  }
  return count;
}

int _open_global_profile(const char* path, int mode) { return g_global_profile.open(path, mode); }

int _close_global_profile() { return g_global_profile.close(); }

int _write_global_profile(const char* section, const char* key, const char* value, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _write_profile(p, section, key, value, path); });
}

int _read_global_profile(const char* section, const char* key, char* buffer, int size, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_global_profile(const char* section, const char* key, std::string& value, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _read_global_profile_raw(const char* section, const char* key, char* buffer, int size, const char* path) {
  return g_global_profile.use(
      [&](PROFILE* p) { return _read_profile_raw(p, section, key, buffer, size, path); });
}

int _read_global_profile_raw(const char* section, const char* key, std::string& value, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _read_profile_raw(p, section, key, value, path); });
}

int _write_profile_file(const char* section, const char* key, const char* value, const char* path) {
  return one_shot_write(PROFILE_WRITE, section, key, value, path);
}

int _write_profile_file_conf(const char* section, const char* key, const char* value, const char* path) {
  return one_shot_write(PROFILE_WRITE_CONF, section, key, value, path);
}

int _write_profile_file_scrambled(const char* section, const char* key, const char* value, const char* path) {
  return one_shot_write(PROFILE_WRITE_SCRAMBLED, section, key, value, path);
}

int _read_profile_file(const char* section, const char* key, char* buffer, int size, const char* path) {
  return one_shot_read(PROFILE_READ, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_profile_file(const char* section, const char* key, std::string& value, const char* path) {
  return one_shot_read(PROFILE_READ, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _read_profile_file_conf(const char* section, const char* key, char* buffer, int size, const char* path) {
  return one_shot_read(PROFILE_READ_CONF, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_profile_file_conf(const char* section, const char* key, std::string& value, const char* path) {
  return one_shot_read(PROFILE_READ_CONF, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _read_profile_file_scrambled(const char* section, const char* key, char* buffer, int size,
                                 const char* path) {
  return one_shot_read(PROFILE_READ_SCRAMBLED, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_profile_file_scrambled(const char* section, const char* key, std::string& value, const char* path) {
  return one_shot_read(PROFILE_READ_SCRAMBLED, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _profile_max_line() { return kMaxLine; }

int _profile_is_readonly_mode(int mode) { return (mode >= 1 && mode <= 14 && (mode % 2) == 1) ? 1 : 0; }
