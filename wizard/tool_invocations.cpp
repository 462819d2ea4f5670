#include "wizard/tool_invocations.h"

#include "support/debug_report.h"
#include "support/paths.h"
#include "wizard/adapter_ini.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kFlashSuccess = "Flash memory update successful";
constexpr std::size_t kRomOutputLimit = 1023;

std::string port_text(std::uint16_t port) { return std::to_string(port); }

// The boot-loader image named by field 1 of the type's "eboot" entry, or empty.
std::string eboot_image(const std::string& section, const std::string& exeDir) {
  std::string entry;
  if (!GetAdapterEntry(exeDir, section, "eboot", &entry)) return {};
  const std::string name = entry_field(entry, 1);
  return name.empty() ? std::string() : package_path(exeDir, name);
}

}  // namespace

bool get_rom_version(const char* text, std::string* version) {
  if (!text || !version) return false;
  const std::string lower = to_lower(text);
  const std::string label = "rom-version:";
  const auto at = lower.find(label);
  *version = at == std::string::npos ? "N/A" : trim(lower.substr(at + label.size()));
  return true;
}

bool read_rom_version(const OutputSink& sink, std::string* version, const std::string& exeDir,
                      const std::string& address, std::uint16_t port) {
  if (!version) return false;
  std::string shown;
  const OutputSink collect = [&](std::string_view text) {
    if (sink) sink(text);
    shown.append(text.substr(0, kRomOutputLimit - std::min(shown.size(), kRomOutputLimit)));
  };
  // The version is read from what the tool printed, whatever its end; without one it stays unknown.
  (void)RunConsoleTool(collect, {join_path(exeDir, "tessflash"), address, port_text(port), "version"}, false,
                       nullptr, nullptr, nullptr);
  (void)get_rom_version(shown.c_str(), version);
  return true;
}

bool read_eboot_version(const std::string& section, const std::string& exeDir, std::string* version) {
  if (!version) return false;
  const std::string image = eboot_image(section, exeDir);
  if (image.empty()) return false;
  std::FILE* file = std::fopen(image.c_str(), "rb");
  if (!file) return false;
  char head[65] = {};
  const std::size_t n = std::fread(head, 1, 64, file);
  std::fclose(file);
  if (n < 64) return false;
  return get_rom_version(head, version);
}

bool copy_eboot(const std::string& section, const std::string& exeDir, const std::string& address,
                std::uint16_t port) {
  const std::string image = eboot_image(section, exeDir);
  if (image.empty()) {
    YDbgTrace("copy_eboot: failed to get <%s> from ini", section.c_str());
    return false;
  }
  int failed = 1;
  // tessflash is judged by its success text alone, not by its exit code.
  (void)RunConsoleTool({}, {join_path(exeDir, "tessflash"), address, port_text(port), "updaterom", image},
                       true, &failed, kFlashSuccess, nullptr);
  return failed == 0;
}

bool format_disk(const std::string& exeDir, const std::string& address, std::uint16_t port) {
  int failed = 1;
  // tessflash is judged by its success text alone, not by its exit code.
  (void)RunConsoleTool({},
                       {join_path(exeDir, "tessflash"), address, port_text(port), "formatdisk",
                        join_path(exeDir, "filesys.bin")},
                       true, &failed, kFlashSuccess, nullptr);
  return failed == 0;
}

Result run_tessdisk(const std::string& exeDir, int diskSizeKb, const std::string& tree) {
  const std::string image = join_path(exeDir, "filesys.bin");
  std::error_code error;
  std::filesystem::remove(image, error);
  if (std::filesystem::exists(image, error))
    return Result::Failure("cannot remove the old image <" + image + ">");
  const int code =
      RunConsoleTool({}, {join_path(exeDir, "tessdisk"), std::to_string(diskSizeKb), tree, image, "compact"},
                     false, nullptr, nullptr, nullptr);
  if (code != 0) return Result::Failure("tessdisk ended with <" + std::to_string(code) + ">");
  if (!std::filesystem::is_regular_file(image, error))
    return Result::Failure("tessdisk made no <" + image + ">");
  return Result::Success();
}

int disk_size_kb(const std::optional<std::string>& entry) {
  if (!entry) return 1920;
  long size = std::atol(entry->c_str());
  // A value past the top would only grow on rounding; holding it first keeps the rounding
  // from overflowing on an entry of many digits.
  if (size > 32640) return 32640;
  if (size % 64 != 0) size += 64 - ((size % 64) + 64) % 64;
  if (size < 1280) size = 1280;
  return static_cast<int>(size);
}

DeviceTime device_time_texts(std::time_t now, int hourOffset) {
  const std::time_t moment = now + static_cast<std::time_t>(hourOffset) * 3600;
  std::tm local{};
  localtime_r(&moment, &local);
  char date[32], time[32];
  std::strftime(date, sizeof date, "%d-%m-%Y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {date, time};
}

bool set_device_time(int hourOffset, const std::string& exeDir, const std::string& address,
                     std::uint16_t port) {
  const DeviceTime moment = device_time_texts(std::time(nullptr), hourOffset);
  return RunConsoleTool({},
                        {join_path(exeDir, "tessmonLight"), address, port_text(port), "setdate", moment.date,
                         "settime", moment.time},
                        false, nullptr, nullptr, nullptr) == 0;
}
