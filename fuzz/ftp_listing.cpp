// FTP directory listings as the adapter's server sends them: MLSD facts or LIST lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wizard/ftp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string listing(reinterpret_cast<const char*>(data), size);
  for (const FtpEntry& entry : parse_mlsd(listing)) {
    if (entry.name.empty()) __builtin_trap();
  }
  for (const FtpEntry& entry : parse_list(listing)) {
    if (entry.name.empty()) __builtin_trap();
  }
  return 0;
}
