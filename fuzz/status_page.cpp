// The status page of first- and second-generation adapters and the firmware texts it holds.
// The first byte picks the separator SplitFirmwareVersion looks for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status_page.h"
#include "scanner/page_text.h"
#include "scanner/status_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kSeparators[] = {"v ", "V", ""};
  const std::string separator = kSeparators[data[0] % 3];
  const std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
  for (StatusLabel label : {StatusLabel::Hardware, StatusLabel::Firmware, StatusLabel::MacAddress,
                            StatusLabel::UpsManufacturer, StatusLabel::Location}) {
    (void)ReadStatusLabel(label, page, EmptyCell::Taken);
    (void)ReadStatusLabel(label, page, EmptyCell::Skipped);
  }
  if (!IsUtf8(ReplaceInvalidUtf8(page))) __builtin_trap();
  std::string oem, numeric, display;
  if (!SplitFirmwareVersion(page, separator, &oem, &numeric, &display)) __builtin_trap();
  return 0;
}
