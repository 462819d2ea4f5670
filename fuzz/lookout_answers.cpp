// What Lookout reads from outside: the REST answers' JSON, the update server's answer page
// and lookout.ini (which must read back the same after Lookout saved it). The first byte
// picks the parser; the REST input is "<info>\0<network config>".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "support/paths.h"
#include "support/profile.h"
#include "scanner/device_record.h"
#include "scanner/rest_probe.h"
#include "scanner/scan_settings.h"
#include "scanner/update_check.h"

namespace {

// Whether the saved lookout.ini still has the key. Lookout saves an empty list of subnets or
// an empty subnet as an empty value, which removes the key's first line; a second line of the
// same key then comes to light, and only that may read back differently.
bool still_has(const std::string& key) {
  PROFILE profile{};
  if (_open_profile(&profile, (fuzzkit::scratch_dir() + "/lookout.ini").c_str(), PROFILE_READ) == 0) return false;
  std::string value;
  const bool found = _read_profile(&profile, "settings", key.c_str(), value, nullptr) != 0;
  (void)_close_profile(&profile);
  return found;
}

// A stored subnet is cut to 127 characters after it was trimmed, so it may end in white space
// that the next load trims away.
std::vector<std::string> without_trailing_blanks(std::vector<std::string> subnets) {
  for (std::string& subnet : subnets) subnet = trim_right(subnet);
  return subnets;
}

bool same(const LookoutSettings& saved, const LookoutSettings& again) {
  return saved.autoscan == again.autoscan && saved.scanSubnet == again.scanSubnet && saved.scan10 == again.scan10 &&
         (saved.selSubnet == again.selSubnet || (saved.selSubnet.empty() && still_has("selsubnet"))) &&
         (without_trailing_blanks(saved.storedSubnets) == again.storedSubnets ||
          (saved.storedSubnets.empty() && still_has("subnets"))) &&
         saved.rangeStart == again.rangeStart && saved.rangeEnd == again.rangeEnd;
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
      if (!same(loaded, LoadSettings(fuzzkit::scratch_dir()))) __builtin_trap();
      break;
    }
  }
  return 0;
}
