// What Lookout reads from outside: the REST answers' JSON, the update server's answer page
// and lookout.ini (which must read back the same after Lookout saved it). The first byte
// picks the parser; the REST input is "<info>\0<network config>".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/fuzz_file.h"
#include "scanner/device_record.h"
#include "scanner/rest_probe.h"
#include "scanner/scan_settings.h"
#include "scanner/update_check.h"

namespace {

bool same(const LookoutSettings& a, const LookoutSettings& b) {
  return a.autoscan == b.autoscan && a.scanSubnet == b.scanSubnet && a.scan10 == b.scan10 &&
         a.selSubnet == b.selSubnet && a.storedSubnets == b.storedSubnets && a.rangeStart == b.rangeStart &&
         a.rangeEnd == b.rangeEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const std::size_t split = text.find('\0');
      DeviceRecord record;
      std::string numeric, oem;
      try {
        (void)ReadRestAnswers(text.substr(0, split), split == std::string::npos ? "" : text.substr(split + 1),
                              record, numeric, oem);
      } catch (const std::exception&) {
        // The probe catches what the JSON reader throws.
      }
      break;
    }
    case 1: {
      DeviceRecord record;
      (void)UpdateAnswerText(text, record);
      break;
    }
    default: {
      (void)fuzzkit::write_file("lookout.ini", data + 1, size - 1);
      const LookoutSettings loaded = LoadSettings(fuzzkit::scratch_dir());
      if (!SaveSettings(fuzzkit::scratch_dir(), loaded).ok) break;
      if (!same(LoadSettings(fuzzkit::scratch_dir()), loaded)) __builtin_trap();
      break;
    }
  }
  return 0;
}
