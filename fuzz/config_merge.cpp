// The configuration merge on hostile files: the device's voltkeep.cfg against the new
// firmware's defaults, its event entries against two UPS model databases, and the device's
// cellora.ini. A key the merge keeps reads back as the device had it. The first byte picks
// the merge and its switches; the default-key input is "<device's voltkeep.cfg>\0<new
// defaults>", the event input "<model>\0<device's upstyp.ups>\0<new upstyp.ups>\0<voltkeep.cfg>"
// (databases as plain twins, scrambled here with the tests' table).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "support/profile.h"
#include "support/profile_lines.h"
#include "tests/testkit/scrambled_file.h"
#include "wizard/config_merge.h"
#include "wizard/firmhand_app.h"
#include "wizard/lib/upsdb.h"

namespace {

using Probe = std::pair<std::string, std::string>;  // section, key

// The keys of the file's lines; bracket lines change the section. A name the store reads
// differently only makes the reads before and after ask the same missing key.
std::vector<Probe> probes_of(std::string_view file) {
  std::vector<Probe> probes;
  std::string section = PROFILE_HIDDEN_SECTION;
  while (!file.empty() && probes.size() < 64) {
    const std::size_t end = std::min(file.find('\n'), file.size());
    const std::string line(file.substr(0, end));
    file.remove_prefix(std::min(end + 1, file.size()));
    if (line.find('\0') != std::string::npos) continue;
    if (profile_lines::is_bracket_line(line.c_str())) {
      section = profile_lines::bracket_name(line.c_str());
      continue;
    }
    // A '#' comment has a key for lookups, but the load may leave it outside the hidden
    // section once the merge has removed the lines above it: it is no key the device had.
    if (profile_lines::is_blank_or_comment(line.c_str())) continue;
    const std::string_view key = profile_lines::line_key(line.c_str(), false);
    if (!key.empty()) probes.emplace_back(section, std::string(key));
  }
  return probes;
}

std::vector<std::pair<int, std::string>> read_all(const std::string& path, const std::vector<Probe>& probes) {
  std::vector<std::pair<int, std::string>> values;
  PROFILE profile{};
  const int open = _open_profile(&profile, path.c_str(), PROFILE_READ);
  for (const Probe& probe : probes) {
    std::string value;
    const int found = open ? _read_profile(&profile, probe.first.c_str(), probe.second.c_str(), value, nullptr) : 0;
    values.emplace_back(found, value);
  }
  if (open) (void)_close_profile(&profile);
  return values;
}

bool upper_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Keys the merge sets on purpose.
bool merge_sets(const Probe& probe, bool full, bool mail) {
  if (upper_equal(probe.second, "BATTINSTDATE")) return !full;
  if (upper_equal(probe.second, "TotalUpTime")) return full;
  // The store finds a key without regard to case: a default "MailTrap_Port" sets "MAILTRAP_PORT".
  std::string upper = probe.second;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mail && upper.find("MAILTRAP") != std::string::npos;
}

void write(const std::string& name, std::string_view text) {
  (void)fuzzkit::write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string& dir = fuzzkit::scratch_dir();
  (void)::mkdir((dir + "/fw").c_str(), 0700);  // already there from an earlier input: fine
  (void)::mkdir((dir + "/run").c_str(), 0700);

  if (choice & 1) {
    const std::vector<Probe> probes = probes_of(input);
    write("run/cellora.ini", input);
    const auto before = read_all(dir + "/run/cellora.ini", probes);
    (void)fix_cellora_ini(dir + "/run");
    const auto after = read_all(dir + "/run/cellora.ini", probes);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const bool raised = upper_equal(probes[i].second, "PollDelay") || upper_equal(probes[i].second, "SysAlarmDelay");
      if (!raised && before[i] != after[i]) __builtin_trap();
    }
    return 0;
  }

  if (choice & 16) {
    std::string_view rest = input;
    std::string parts[3];
    for (std::string& part : parts) {
      const std::size_t end = rest.find('\0');
      if (end == std::string_view::npos) return 0;
      part = rest.substr(0, end);
      rest.remove_prefix(end + 1);
    }
    profile_set_scramble_table(tessera::testkit::kTestScrambleTable);
    write("run/old.ups", tessera::testkit::scramble_lines(parts[1]));
    write("run/new.ups", tessera::testkit::scramble_lines(parts[2]));
    write("run/voltkeep.cfg", rest);
    std::vector<Probe> probes;
    for (Probe& probe : probes_of(rest)) {
      // The merge rewrites the event entries ("Event...", "EventDisabled...") and nothing else.
      if (probe.first == PROFILE_HIDDEN_SECTION && !upper_equal(probe.second.substr(0, 5), "Event"))
        probes.push_back(std::move(probe));
    }
    UPSDB* newDb = _open_upsdb((dir + "/run/new.ups").c_str());
    if (newDb == nullptr) return 0;
    const auto before = read_all(dir + "/run/voltkeep.cfg", probes);
    (void)merge_events_result(parts[0], dir + "/run/old.ups", newDb, dir + "/run", choice & 2);
    _close_upsdb(newDb);
    const auto after = read_all(dir + "/run/voltkeep.cfg", probes);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      if (before[i].first && before[i] != after[i]) __builtin_trap();
    }
    return 0;
  }

  const bool full = choice & 2;
  const bool mail = choice & 4;
  theApp.bMailtrapEnabled = mail;
  theApp.bMailtrapActivate = choice & 8;
  const std::size_t split = input.find('\0');
  const std::string_view device = input.substr(0, split);
  const std::string_view defaults = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  write("firmhand.ini", "[t]\r\nfiles=fw\r\n");
  write("fw/voltkeep.cfg", defaults);
  write("run/voltkeep.cfg", device);
  std::vector<Probe> probes;
  for (Probe& probe : probes_of(device)) {
    if (probe.first == PROFILE_HIDDEN_SECTION) probes.push_back(std::move(probe));  // what the merge addresses
  }
  const auto before = read_all(dir + "/run/voltkeep.cfg", probes);
  (void)replace_default_keys_result("t", dir, dir + "/run", full);
  const auto after = read_all(dir + "/run/voltkeep.cfg", probes);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (before[i].first && !merge_sets(probes[i], full, mail) && before[i] != after[i]) __builtin_trap();
  }
  return 0;
}
