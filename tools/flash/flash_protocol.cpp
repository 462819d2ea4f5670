/*
 * Turns the adapter's text answers into printable lines and computes what an upload sends at its
 * end. An upload's blocks go through upload_checksum, each call taking the previous sum, and the
 * final value goes into end_load_datagram. Layout answers become lines between layout_header and
 * layout_footer, while a device-type query is split by dest_differ_names and its pair judged by
 * dest_differ_tolerated. No function keeps state between calls; is_version_reply alone prints, and
 * it changes the caller's buffer and flag.
 */
#include "tools/flash/flash_protocol.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessera {

namespace {

const std::string kDashes(79, '-');

// snprintf cuts the text at 255 characters plus the NUL, so a longer line comes out shortened.
std::string format(const char* fmt, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

}  // namespace

// The literals are split after \xBC because a hex escape takes in all hex digits that follow: the
// "be" of "berpr" or the "fe" of "fen" would become part of it.
const char kHardwareMismatchText[] =
    "The selected device type does not correspond to the detected hardware!\n"
    "Please check your selection.\n"
    "\n"
    "Die gefundene Hardware passt nicht zu Ihrer Auswahl.\n"
    "Bitte \xC3\xBC"
    "berpr\xC3\xBC"
    "fen Sie 'device type' auf der Seite 'device configuration'.\n";

std::uint32_t upload_checksum(std::span<const unsigned char> bytes, std::uint32_t sum) {
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    sum += (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
           (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
  }
  std::uint32_t last = 0;
  // The tail fills from the top byte down: "abc" gives 0x61626300, which is 1633837824. Without
  // leftover bytes the sum stays as it is.
  for (int shift = 24; i < bytes.size(); ++i, shift -= 8) last |= std::uint32_t{bytes[i]} << shift;
  return sum + last;
}

std::string end_load_datagram(std::uint32_t checksum) {
  std::string text = "<END_LOAD> " + std::to_string(static_cast<std::int32_t>(checksum));
  // The NUL still to come turns an even length odd. Checksum 12345 gives 11 + 5 = 16 characters,
  // 17 with the blank and 18 with the NUL; 1234 gives 15, then 16.
  if (text.size() % 2 == 0) text += ' ';
  text += '\0';
  return text;
}

bool starts_with(const char* answer, std::string_view tag) {
  return std::strncmp(answer, tag.data(), tag.size()) == 0;
}

// The buffer must be NUL-terminated. Commands other than the two version ones accept the answer
// without printing it.
bool is_version_reply(char* buffer, std::size_t size, FlashCommand command, bool& ok_printed) {
  bool accepted = false;
  if (starts_with(buffer, "<VERSION>")) {
    const bool cyclic = command == FlashCommand::cyclic_version;
    if ((command == FlashCommand::version || cyclic) && !ok_printed) {
      std::fputs("OK.\n", stdout);
      ok_printed = true;
    }
    // The version text starts after the tag and one separator character.
    const char* text = std::strlen(buffer) >= 10 ? buffer + 10 : "";
    if (command == FlashCommand::version) {
      std::printf("%s\n", text);
    } else if (cyclic) {
      std::printf("Linked to target %s%s\n", std::strstr(text, "Tessera") ? "running " : "", text);
    }
    std::fflush(stdout);
    accepted = true;
  }
  // The printed text points into the buffer, so clearing has to come last.
  std::memset(buffer, 0, size);
  return accepted;
}

std::string_view area_type_name(int type) {
  static constexpr std::string_view kNames[] = {
      "Free", "Free for Reserve System", "User", "System", "File System", "Reserve System", "Registry",
      "ROM",  "File System (corrupt)",
  };
  if (type < 0 || type >= static_cast<int>(std::size(kNames))) return "Unknown";
  return kNames[type];
}

std::string layout_header() {
  return "OK.\n" + std::string(27, ' ') + "Flash memory configuration\n" + kDashes + "\n" +
         "      Address Range     |          Area Name          |          Size\n" + kDashes + "\n";
}

std::string layout_line(const char* answer) {
  unsigned long first = 0, last = 0;
  int type = 0;
  // Fields that do not parse keep their zeros.
  std::sscanf(answer, "<FLASH_CONFIG_DATA> %lX %lX %d", &first, &last, &type);
  // The adapter's addresses are 32-bit; so is the size arithmetic.
  const auto first32 = static_cast<std::uint32_t>(first);
  const auto last32 = static_cast<std::uint32_t>(last);
  const std::uint32_t size = last32 - first32 + 1;
  const std::string name(area_type_name(type));
  return format("0x%08lX - 0x%08lX | %-27s | %7lu (%4luK) bytes\n", static_cast<unsigned long>(first32),
                static_cast<unsigned long>(last32), name.c_str(), static_cast<unsigned long>(size),
                static_cast<unsigned long>(size / 1024));
}

std::string layout_footer(const char* answer) {
  constexpr std::size_t kTagAndBlank = sizeof "<FLASH_CONFIG_END> " - 1;
  const double total = std::strlen(answer) >= kTagAndBlank ? std::atof(answer + kTagAndBlank) : 0.0;
  std::string text = kDashes + "\n";
  // Zero is whole too and prints as 0M; 1.5 prints as 1.500M and 0.5 as 512K.
  if (total == std::floor(total)) {
    text += format("Total size of flash memory %.fM bytes.\n", total);
  } else if (total >= 1) {
    text += format("Total size of flash memory %.3fM bytes.\n", total);
  } else {
    text += format("Total size of flash memory %.fK bytes.\n", total * 1024);
  }
  return text;
}

std::pair<std::string, std::string> dest_differ_names(const char* answer) {
  constexpr std::size_t kTagAndBlank = sizeof "<DEST_DIFFER_QUERY> " - 1;
  const std::string_view text = std::strlen(answer) >= kTagAndBlank ? answer + kTagAndBlank : "";
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {};
  return {std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

bool dest_differ_tolerated(const std::pair<std::string, std::string>& names) {
  return (names.first == "KRX2D-1" && names.second == "KRX2G-1") ||
         (names.first == "KRX2G-1" && names.second == "KRX2D-1");
}

}  // namespace tessera
