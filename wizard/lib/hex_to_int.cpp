/*
 * Folds a run of hexadecimal digits into one number, multiplying the value so far by sixteen
 * before adding each digit.
 */
#include "wizard/lib/hex_to_int.h"

std::uint32_t hex_to_int(const char* text, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    // "1F" gives 1, then 1 * 16 + 15 = 31.
    value = value * 16 + digit;
  }
  return value;
}
