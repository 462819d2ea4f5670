// The lines on disk: text mode as a Windows text-mode stream reads and writes it, the
// scrambled modes' binary lines, and the load of a file into the profile's lines.
#include "support/profile_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/profile_lines.h"
#include "support/profile_settings.h"
#include "support/text_mode.h"

using namespace profile_lines;

namespace profile_store {

namespace {

unsigned char g_scramble_table[8] = TESSERA_PROFILE_SCRAMBLE_TABLE_INIT;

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

}  // namespace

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

}  // namespace profile_store

void profile_set_scramble_table(const unsigned char table[8]) {
  std::memcpy(profile_store::g_scramble_table, table, 8);
}
