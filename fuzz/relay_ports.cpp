// What the relay boxes' devices answer (their status pages' firmware labels) and the
// settings and certificate names of the network ports' control protocol. The first byte
// picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wizard/lib/kavlink_net.h"
#include "wizard/multi_flash_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      (void)status_page_firmware(text);
      const std::size_t split = text.find('\n');
      if (split != std::string::npos) {
        std::string value;
        (void)ExtractLabelValue(text.substr(split + 1), text.substr(0, split), '<', &value);
      }
      break;
    }
    case 1: {
      unsigned char baud = 0, line = 0;
      (void)kvl_net_setup(text, &baud, &line);
      break;
    }
    default: {
      const std::size_t split = text.find('\0');
      if (split == std::string::npos) break;
      const std::string field = text.substr(0, split);
      const std::string rest = text.substr(split + 1);
      const std::size_t again = rest.find('\0');
      const std::string value = rest.substr(0, again);
      std::string expected = again == std::string::npos ? std::string() : rest.substr(again + 1);
      (void)KvlNetCertCheck(field.c_str(), value.c_str(), expected.data());
      break;
    }
  }
  return 0;
}
