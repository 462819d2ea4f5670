// The adapter's answers as tessflash reads them, and the image header it checks before it
// sends anything. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/flash/boot_image.h"
#include "tools/flash/flash_commands.h"
#include "tools/flash/flash_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The answers arrive in a receive buffer and are read as C texts.
  std::vector<char> answer(data + 1, data + size);
  answer.push_back('\0');
  switch (data[0] % 4) {
    case 0: {
      bool ok_printed = false;
      const auto command = data[0] & 0x80 ? tessera::FlashCommand::cyclic_version : tessera::FlashCommand::version;
      (void)tessera::is_version_reply(answer.data(), answer.size(), command, ok_printed);
      break;
    }
    case 1:
      (void)tessera::layout_line(answer.data());
      (void)tessera::layout_footer(answer.data());
      break;
    case 2:
      (void)tessera::dest_differ_tolerated(tessera::dest_differ_names(answer.data()));
      break;
    default:
      (void)tessera::check_eboot_image(static_cast<long>(size), std::string(answer.data(), answer.size() - 1),
                                       "image.bin");
      break;
  }
  return 0;
}
