/*
 * Reads database lines as fields separated by "|" and compares or classifies them by single
 * fields. Both searches read a section line by line from number 0 until the reader returns 0, and
 * stop at the first match. Names and descriptions are compared exactly, whereas the classifiers
 * look for a part of an upper-cased field.
 */
#include "wizard/upsdb_lines.h"

#include <cstring>

#include "support/paths.h"

namespace {

constexpr int kDescription = 3;
constexpr int kCondition = 4;
constexpr int kEventSection = 19;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The field of a line the format allows; a longer line has none.
std::string event_field(const std::string& line, int n) {
  // A line that is too long gives an empty field, in which no classifier finds its word.
  return upsdb_line_fits(line) ? to_upper(get_field_trimmed("|", line, n)) : std::string();
}

}  // namespace

std::string trim_quotes(const std::string& text) {
  constexpr const char* kTrimmed = "\"\t\n\r ";
  const std::size_t begin = text.find_first_not_of(kTrimmed);
  if (begin == std::string::npos) return {};
  // Only the ends are trimmed: a field holding " "UPS 1" " becomes UPS 1, its inner blank kept.
  return text.substr(begin, text.find_last_not_of(kTrimmed) - begin + 1);
}

std::string get_field_trimmed(const char* separator, const std::string& text, int n) {
  return trim_quotes(string_token(text, separator, n, false));
}

bool find_model_line(UPSDB* db, const std::string& model, std::string* line) {
  std::string candidate;
  for (int n = 0; _read_upsdb_line(db, candidate, "UPS", n) != 0; ++n) {
    // Lines that are too long are skipped but still use up a number.
    if (!upsdb_line_fits(candidate) || get_field_trimmed("|", candidate, 1) != model) continue;
    if (line != nullptr) *line = candidate;
    return true;
  }
  return false;
}

// Does not check the length itself; a line from find_model_line has already passed that check.
std::string model_event_section(const std::string& modelLine) {
  return get_field_trimmed("|", modelLine, kEventSection);
}

bool same_event(const std::string& a, const std::string& b) {
  return upsdb_line_fits(a) && upsdb_line_fits(b) &&
         get_field_trimmed("|", a, kDescription) == get_field_trimmed("|", b, kDescription);
}

// The number counts from 0 over all lines of the section, so passing it to _read_upsdb_line
// addresses the same line.
int find_event_line(UPSDB* db, const std::string& section, const std::string& eventLine) {
  if (!upsdb_line_fits(eventLine)) return -1;
  std::string candidate;
  for (int n = 0; _read_upsdb_line(db, candidate, section.c_str(), n) != 0; ++n) {
    if (same_event(candidate, eventLine)) return n;
  }
  return -1;
}

bool is_aux_event(const std::string& eventLine) {
  return contains(event_field(eventLine, kDescription), "AUX PORT");
}

// One of these names anywhere within the condition is enough.
bool is_pw2_event(const std::string& eventLine) {
  const std::string condition = event_field(eventLine, kCondition);
  for (const char* alarm :
       {"PW2_ANALOG_ALARMS", "PW2_DIGITAL_ALARMS", "PW2_MARKER_STATE", "PW2_DIGITAL_OUT", "RSEN2_NONACK"}) {
    if (contains(condition, alarm)) return true;
  }
  return false;
}

bool is_cellora_state_event(const std::string& eventLine) {
  return contains(event_field(eventLine, kCondition), "CELLORA_STATE");
}
