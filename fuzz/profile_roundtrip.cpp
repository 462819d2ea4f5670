// The profile store in every writable mode: a file as found on disk, one write, save and
// read back. What the store accepts to write reads back as written, and every other key the
// file had reads back as before. In the numbered modes every content line is a hidden key,
// so there the write sets one of the file's own lines by its hidden key. The input is "<mode
// byte><section>\0<key>\0<value>\0<file>".
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "support/profile.h"
#include "support/profile_lines.h"
#include "tests/testkit/scrambled_file.h"

namespace {

constexpr int kWriteModes[] = {PROFILE_WRITE,
                               PROFILE_WRITE_SCRAMBLED,
                               PROFILE_WRITE_CONF,
                               PROFILE_WRITE_NUMBERED,
                               PROFILE_WRITE_NUMBERED_SCRAMBLED,
                               PROFILE_WRITE_RAW,
                               PROFILE_WRITE_RAW_SCRAMBLED};
constexpr std::size_t kMaxProbes = 64;

struct Probe {
  std::string section;
  std::string key;
  std::string header;  // the section's header line as the file has it
};
struct Reading {
  int found;
  std::string value;
};

// The section and key names the file's own lines suggest: the reads before and after the
// write ask the same names, so they need not be exactly the store's own view of the lines.
std::string hidden_key(int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%05d", PROFILE_HIDDEN_KEY, n);
  return key;
}

// The file's lines as a load splits them, without their line ends.
std::vector<std::string> lines_of(std::string_view file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    lines.emplace_back(file.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<Probe> probes_of(std::string_view file, bool raw, bool numbered) {
  std::vector<Probe> probes;
  std::string section = PROFILE_HIDDEN_SECTION;
  std::string header = std::string("[") + PROFILE_HIDDEN_SECTION + "]";
  for (int n = 0; numbered && n < 8; ++n) probes.push_back({section, hidden_key(n), header});
  for (const std::string& whole : lines_of(file)) {
    if (probes.size() >= kMaxProbes) break;
    // The load reads a line up to its first NUL: a header it holds still opens its section.
    const std::string line = whole.c_str();
    if (profile_lines::is_bracket_line(line.c_str())) {
      section = profile_lines::bracket_name(line.c_str());
      header = line;
      for (int n = 0; numbered && n < 8; ++n) probes.push_back({section, hidden_key(n), header});
      continue;
    }
    const std::string_view key = profile_lines::line_key(line.c_str(), raw);
    if (!numbered && !key.empty()) probes.push_back({section, std::string(key), header});
  }
  return probes;
}

bool same_name(const std::string& a, const std::string& b) {
  return profile_lines::index_name(("[" + a + "]").c_str()) ==
         profile_lines::index_name(("[" + b + "]").c_str());
}

// Whether a write to section may have gone to the probe's section: the store finds a header
// by its bracket name and also by its whole line's index name ("[a]b" is found as "ab").
bool same_section(const Probe& probe, const std::string& section) {
  return same_name(probe.section, section) ||
         profile_lines::index_name(probe.header.c_str()) == profile_lines::index_name(section.c_str());
}

// The section headers of the file, in order.
std::vector<std::string> headers_of(std::string_view file) {
  std::vector<std::string> headers;
  for (const std::string& line : lines_of(file)) {
    // The load reads a line up to its first NUL.
    if (profile_lines::is_section_header(line.c_str())) headers.push_back(line.c_str());
  }
  return headers;
}

// A name is looked up by its index name first, so a probe's section may be found at another
// line's header ("[net]2" for "net2"), which a write to that header's own name ("net") changes.
bool indexed_at_section(const std::vector<std::string>& headers, const Probe& probe,
                        const std::string& section) {
  const std::string wanted = profile_lines::index_name(("[" + probe.section + "]").c_str());
  for (const std::string& header : headers)
    if (profile_lines::index_name(header.c_str()) == wanted)
      return same_name(profile_lines::bracket_name(header.c_str()), section);
  return false;
}

// And the other way round: a write may find its section at a header whose bracket name is the
// probe's section ("S[[[" is found as "S" and named ""), which changes what a scan for it finds.
bool written_at_probe_section(const std::vector<std::string>& headers, const Probe& probe,
                              const std::string& section) {
  return indexed_at_section(headers, Probe{section, probe.key, probe.header}, probe.section);
}

std::vector<Reading> read_all(PROFILE* profile, const std::vector<Probe>& probes) {
  std::vector<Reading> readings;
  for (const Probe& probe : probes) {
    Reading reading;
    reading.found =
        _read_profile_raw(profile, probe.section.c_str(), probe.key.c_str(), reading.value, nullptr);
    readings.push_back(reading);
  }
  return readings;
}

// A '#' comment that holds a '[' is a bracket line, so lookups take it for a section, but the
// load knows only headers: a key written below such a line ahead of the file's first content
// line lands in the hidden section at the next load. The store does so by design.
bool comment_names_section(std::string_view file, const std::string& section) {
  for (const std::string& line : lines_of(file)) {
    if (profile_lines::is_blank_or_comment(line.c_str()) && profile_lines::is_bracket_line(line.c_str()) &&
        same_name(profile_lines::bracket_name(line.c_str()), section))
      return true;
  }
  return false;
}

// Whether a bracket line that is no header names the section. A scan for the section stops at
// such a line: its lines are numbered on from the last header (so in the numbered modes a line
// added or deleted above renumbers them), and it ends the section around it for lookups (so
// deleting it brings the keys below into reach).
bool bracket_line_names_section(std::string_view file, const std::string& section) {
  for (const std::string& line : lines_of(file)) {
    // The load reads a line up to its first NUL.
    const char* text = line.c_str();
    if (profile_lines::is_bracket_line(text) && !profile_lines::is_section_header(text) &&
        same_name(profile_lines::bracket_name(text), section))
      return true;
  }
  return false;
}

bool take_part(std::string_view& input, std::string& part) {
  const std::size_t end = input.find('\0');
  if (end == std::string_view::npos) return false;
  part = std::string(input.substr(0, end));
  input.remove_prefix(end + 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  profile_set_scramble_table(tessera::testkit::kTestScrambleTable);
  const int mode = kWriteModes[data[0] % std::size(kWriteModes)];
  const bool raw = mode == PROFILE_WRITE_RAW || mode == PROFILE_WRITE_RAW_SCRAMBLED;
  const bool numbered = mode == PROFILE_WRITE_NUMBERED || mode == PROFILE_WRITE_NUMBERED_SCRAMBLED;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string section, key, value;
  if (!take_part(input, section) || !take_part(input, key) || !take_part(input, value)) return 0;
  const std::string path =
      fuzzkit::write_file("profile.ini", reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  // Every mode loads in text mode, which ends the file at its first 0x1A: the lines the store
  // sees are the ones before it.
  const std::string_view loaded = input.substr(0, input.find('\x1a'));
  if (comment_names_section(loaded, section)) return 0;
  // Deleting a section found at a bracket line that is no header takes away a line that ended
  // the section around it for lookups: keys below it come into reach.
  if (key.empty() && value.empty() && bracket_line_names_section(loaded, section)) return 0;
  const std::vector<Probe> probes = probes_of(loaded, raw, numbered);
  const std::vector<std::string> headers = headers_of(loaded);

  PROFILE profile{};
  if (_open_profile(&profile, path.c_str(), mode) == 0) return 0;
  const std::vector<Reading> before = read_all(&profile, probes);
  // A hidden key the file did not have is saved as a bare line that gets a number of its own.
  std::string old;
  const bool existed = _read_profile_raw(&profile, section.c_str(), key.c_str(), old, nullptr) != 0;
  // The save knows a hidden key by its prefix in any letter case.
  const bool hidden = strncasecmp(key.c_str(), PROFILE_HIDDEN_KEY, std::strlen(PROFILE_HIDDEN_KEY)) == 0;
  if (numbered && !(hidden && existed)) {
    (void)_close_profile(&profile);
    return 0;
  }
  const int written = _write_profile(&profile, section.c_str(), key.c_str(), value.c_str(), nullptr);
  if (_close_profile(&profile) == 0) __builtin_trap();
  if (written == 0) {
    // A refused write changes nothing on disk (an empty file gets the header comment).
    if (!input.empty() && fuzzkit::read_file(path) != input) __builtin_trap();
    return 0;
  }

  PROFILE again{};
  if (_open_profile(&again, path.c_str(), mode) == 0) __builtin_trap();
  if (!key.empty() && !value.empty() && (existed || !hidden)) {
    // The spaced mode pads the value around " = " and ahead of a comment it carries over,
    // so there the value is read trimmed, as its readers do.
    std::string back, expected = value;
    if (mode == PROFILE_WRITE_CONF) {
      if (_read_profile(&again, section.c_str(), key.c_str(), back, nullptr) == 0) __builtin_trap();
      std::erase(expected, '\t');
      expected.erase(0, expected.find_first_not_of(' '));
      expected.erase(expected.find_last_not_of(' ') + 1);
    } else if (_read_profile_raw(&again, section.c_str(), key.c_str(), back, nullptr) == 0) {
      __builtin_trap();
    }
    if (back != expected) __builtin_trap();
  }
  const std::vector<Reading> after = read_all(&again, probes);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    // A bracket line that is no section header, or a header with text after its ']', is found
    // by a scan, which a header of the name's index name goes before, also one the write has
    // added; and the numbered modes count a bracket line's lines on from the last header, so
    // a line added or deleted above renumbers them.
    // A lookup may find the probe's section at a '#' comment that names it, also when a header
    // of that name follows; such a comment holds its keys only while a content line comes
    // before it at load, and a write anywhere above can take that line away (see
    // comment_names_section).
    if (comment_names_section(loaded, probes[i].section)) continue;
    const bool header = profile_lines::is_section_header(probes[i].header.c_str());
    if (numbered && !header) continue;
    const bool scanned = !header || profile_lines::index_name(probes[i].header.c_str()) !=
                                        profile_lines::index_name(("[" + probes[i].section + "]").c_str());
    if (numbered && scanned && bracket_line_names_section(loaded, probes[i].section)) continue;
    // A bracket line of the file that names the hidden section is found by a scan, which the
    // hidden header goes before that the load puts ahead of content lines standing before the
    // first header: a write that brings such lines to the top (deleting the first section)
    // changes what the scan finds.
    if (scanned && same_name(probes[i].section, PROFILE_HIDDEN_SECTION)) continue;
    const bool written_section = same_section(probes[i], section) ||
                                 indexed_at_section(headers, probes[i], section) ||
                                 written_at_probe_section(headers, probes[i], section);
    if (written_section && (key.empty() || same_name(probes[i].key, key) || scanned)) continue;
    // A delete in the numbered modes renumbers the section's later lines.
    if (numbered && written_section && value.empty()) continue;
    if (before[i].found != after[i].found || before[i].value != after[i].value) __builtin_trap();
  }
  (void)_close_profile(&again);
  return 0;
}
