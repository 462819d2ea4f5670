// Loads an INI file, reads every key, changes every value and saves it with the profile
// store, printing the time of each step in milliseconds:
//   ini_bench <file> <sections> <keys per section>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/profile.h"
#include "support/profile_scope.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The number is padded to at least three digits, so 7 gives "section_007" and 1000 gives
// "section_1000". The input file must use the same names, or the query step stops at the first key
// it cannot find.
std::string section_name(int s) {
  char name[32];
  std::snprintf(name, sizeof name, "section_%03d", s);
  return name;
}

std::string key_name(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "key_%05d", k);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ini_bench <file> <sections> <keys per section>\n");
    return 2;
  }
  const char* path = argv[1];
  const int sections = std::atoi(argv[2]);
  const int keys = std::atoi(argv[3]);

  // The names are made ahead, as configparser's side takes them from its own key lists.
  std::vector<std::string> section_names;
  std::vector<std::string> key_names;
  for (int s = 0; s < sections; ++s) section_names.push_back(section_name(s));
  // Key numbers run on across sections instead of restarting: with 3 keys per section, key 1 of
  // section 2 is entry 2 * 3 + 1 = 7, "key_00007". The query and change loops use the same index.
  for (int k = 0; k < sections * keys; ++k) key_names.push_back(key_name(k));

  auto start = Clock::now();
  // Opened for writing because this one object serves all four steps.
  ProfileFile profile(path, PROFILE_WRITE);
  if (!profile.open()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const double load = ms_since(start);

  start = Clock::now();
  std::size_t bytes = 0;
  std::string value;
  for (int s = 0; s < sections; ++s) {
    const std::string& section = section_names[s];
    for (int k = 0; k < keys; ++k) {
      const std::string& key = key_names[s * keys + k];
      if (!profile.read(section, key.c_str(), value)) {
        std::fprintf(stderr, "missing %s/%s\n", section.c_str(), key.c_str());
        return 1;
      }
      // The sum is printed at the end, which gives the reads a visible result.
      bytes += value.size();
    }
  }
  const double query = ms_since(start);

  start = Clock::now();
  for (int s = 0; s < sections; ++s) {
    const std::string& section = section_names[s];
    for (int k = 0; k < keys; ++k) {
      // Building the new value is part of the measured change time.
      const std::string changed = "changed-" + std::to_string(s * keys + k);
      if (!profile.write(section.c_str(), key_names[s * keys + k].c_str(), changed.c_str())) return 1;
    }
  }
  const double change = ms_since(start);

  start = Clock::now();
  // Closing is what the save time measures, and a failure here prints no figures. The input file
  // is rewritten, so a repeat run reads the "changed-N" values.
  if (!profile.close()) return 1;
  const double save = ms_since(start);

  std::printf("load=%.1f query=%.1f change=%.1f save=%.1f bytes=%zu\n", load, query, change, save, bytes);
  return 0;
}
