// The values of firmhand.ini entries that the wizard reads with parsers of their own: the
// text entries "text|r,g,b|number" ([Settings] Warning, a type's Coldboot and Coldboot2), the
// texts whose "\n" become line breaks (Unplug, Support, Support2, Support3) and a type's
// disksize. How the file itself is read is the adapter_ini and profile targets' part.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wizard/net_ops.h"
#include "wizard/tool_invocations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Entries come from a profile line: nothing after a NUL or a line break reaches them.
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.substr(0, value.find_first_of(std::string("\0\n", 2)));
  switch (data[0] % 3) {
    case 0: {
      std::string text = "unchanged";
      std::uint32_t colour = 0;
      int number = 0;
      parse_text_entry(value.c_str(), &text, &colour, data[0] & 0x80 ? nullptr : &number);
      if (colour > 0xFFFFFF) __builtin_trap();
      break;
    }
    case 1: {
      std::string text = value;
      unescape_newlines(text);
      if (text.size() < value.size()) __builtin_trap();
      break;
    }
    default: {
      const int kb = disk_size_kb(value);
      if (kb < 1280 || kb > 32640 || kb % 64 != 0) __builtin_trap();
      break;
    }
  }
  return 0;
}
