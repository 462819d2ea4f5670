/*
 * Turns argc and argv into a DiskCommandLine that holds either the options of a run or the first
 * problem found. The argument count is checked before argv[1] to argv[3] are read, then the size;
 * input and output stay empty when either check fails. Nothing is printed here, so the caller has
 * to look at problem before it uses options.
 */
#include "tools/disk/tessdisk_command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace flashdisk {

namespace {

// word must be in upper case. Trailing characters are accepted: LITTLE_ENDIANX counts as
// LITTLE_ENDIAN, while LITTLE is too short.
bool starts_with_word(std::string_view argument, std::string_view word) {
  if (argument.size() < word.size()) return false;
  return std::equal(word.begin(), word.end(), argument.begin(),
                    [](char w, char a) { return w == std::toupper(static_cast<unsigned char>(a)); });
}

// Decimal digits only; anything else is reported with the text as given.
bool parse_size(const char* text, int& size_kb) {
  const std::string_view digits = text;
  // With nine digits at most, the largest value, 999999999, still fits an int and atoi cannot
  // overflow.
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  size_kb = std::atoi(text);
  return true;
}

}  // namespace

Edition select_os_edition(const char* program_path) {
  std::string_view name = program_path != nullptr ? program_path : "";
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  return !name.empty() && std::tolower(static_cast<unsigned char>(name.front())) == 'q' ? Edition::quadra
                                                                                        : Edition::tessera;
}

DiskCommandLine read_disk_command_line(int argc, const char* const* argv) {
  DiskCommandLine line;
  line.edition = select_os_edition(argc > 0 ? argv[0] : nullptr);
  if (argc < 4 || argc > 6) {
    line.problem = DiskCommandLine::Problem::argument_count;
    return line;
  }
  DiskOptions& options = line.options;
  for (int i = 4; i < argc; ++i) {
    if (starts_with_word(argv[i], "LITTLE_ENDIAN")) options.order = ByteOrder::little;
    if (starts_with_word(argv[i], "COMPACT")) options.compact = true;
  }
  const bool numeric = parse_size(argv[1], options.size_kb);
  if (!numeric || options.size_kb < static_cast<int>(kMinSizeKb) || options.size_kb > static_cast<int>(kMaxSizeKb)) {
    line.problem = DiskCommandLine::Problem::size;
    // A number is printed back from its value, so 00001 is shown as 1; other text appears as
    // typed.
    line.size_text = numeric ? std::to_string(options.size_kb) : argv[1];
    return line;
  }
  options.input = argv[2];
  std::replace(options.input.begin(), options.input.end(), '\\', '/');
  options.empty = options.input == "EMPTY" || options.input == "empty";
  options.output = argv[3];
  return line;
}

}  // namespace flashdisk
