/*
 * Runs tessflash, tessdisk and tessmonLight through RunConsoleTool and turns each outcome into a
 * bool or a Result. Flash writes are judged by a success text in the output, while tessdisk and
 * tessmonLight are judged by their exit code. The boot-loader functions share one lookup of the
 * image path, and the version reported by a device and the one in an image file go through the
 * same parser. The calls share no state in memory, but run_tessdisk leaves filesys.bin in the
 * program folder for format_disk to send, so it has to come first.
 */
#include "wizard/tool_invocations.h"

#include "platform/text_table.h"
#include "support/debug_report.h"
#include "support/paths.h"
#include "tools/flash/boot_image.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Must match tessflash's wording exactly; with any difference a completed write would be reported
// as failed.
constexpr const char* kFlashSuccess = "Flash memory update successful";
constexpr std::size_t kRomOutputLimit = 1023;

std::string port_text(std::uint16_t port) { return std::to_string(port); }

// The boot-loader image named by field 1 of the type's "eboot" entry, or empty.
std::string eboot_image(const std::string& section, const std::string& exeDir) {
  std::string entry;
  if (!GetAdapterEntry(exeDir, section, "eboot", &entry)) return {};
  const std::string name = entry_field(entry, 1);
  // An empty name has to give an empty path, because callers take that as the sign that the type
  // has no image.
  return name.empty() ? std::string() : package_path(exeDir, name);
}

// The lines of a tool's text, without their line ends, empty ones left out.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its line end; it then runs to the end of the text. "a\n\nb" gives "a"
    // and "b".
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(at, end - at));
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A program of the package that could not be started, with the system's reason.
Result not_started(const std::string& program) {
  // The runner reports a failed start only as -1, so the reason is found by asking again. errno is
  // read only after access has failed and set it.
  const std::string reason =
      ::access(program.c_str(), X_OK) == 0 ? "cannot be started" : std::strerror(errno);
  return Result::Failure(
      "<" + program + "> could not be started: " + reason,
      platform::FormatText(firmhand::LoadString(firmhand::kToolNotStartedText), program, reason));
}

// What tessdisk says of a build that failed: its "Error: " line, but for the closing one that
// only says no image was written; else its first line on standard error; else its last line.
std::string tessdisk_words(const std::string& output, const std::string& errors) {
  const std::string prefix = "Error: ";
  // The first matching line wins and loses its prefix: "Error: tree too big" gives "tree too big".
  // A line starting with "Error: image file" is passed over, as it names the result and not the
  // cause.
  for (const std::string& line : lines_of(output))
    if (line.starts_with(prefix) && !line.starts_with(prefix + "image file"))
      return line.substr(prefix.size());
  const std::vector<std::string> errorLines = lines_of(errors);
  if (!errorLines.empty()) return errorLines.front();
  const std::vector<std::string> outputLines = lines_of(output);
  return outputLines.empty() ? std::string() : outputLines.back();
}

}  // namespace

bool get_rom_version(const char* text, std::string* version) {
  if (!text || !version) return false;
  // Search and result both use the lowered copy, so "ROM-Version: 2.1B" gives "2.1b". The version
  // runs to the end of the text, not just to the end of its line.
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
    // Keeps the first 1023 bytes in all, while the sink above gets each piece whole. With 1000
    // held, 23 more are taken; the inner min keeps the unsigned subtraction from wrapping.
    shown.append(text.substr(0, kRomOutputLimit - std::min(shown.size(), kRomOutputLimit)));
  };
  // The version is read from what the tool printed, whatever its end; without one it stays unknown.
  (void)RunConsoleTool(collect, {join_path(exeDir, "tessflash"), address, port_text(port), "version"}, false,
                       nullptr, nullptr, nullptr);
  (void)get_rom_version(shown.c_str(), version);
  // True even when the tool failed; the caller then finds "N/A" in version unless the label was
  // printed.
  return true;
}

bool read_eboot_version(const std::string& section, const std::string& exeDir, std::string* version) {
  if (!version) return false;
  const std::string image = eboot_image(section, exeDir);
  if (image.empty()) return false;
  std::FILE* file = std::fopen(image.c_str(), "rb");
  if (!file) return false;
  // One byte more than is read, so the zeroed last one ends the text for get_rom_version.
  char head[65] = {};
  const std::size_t n = std::fread(head, 1, 64, file);
  std::fclose(file);
  // A shorter file leaves version untouched. A file that is long enough but has no label still
  // returns true, with "N/A".
  if (n < 64) return false;
  return get_rom_version(head, version);
}

Result check_boot_loader_image(const std::string& section, const std::string& exeDir) {
  const std::string image = eboot_image(section, exeDir);
  if (image.empty())
    return Result::Failure(
        "no \"eboot\" entry for <" + section + ">",
        platform::FormatText(firmhand::LoadString(firmhand::kNoBootLoaderEntryText), section));
  // The first text carries the path and the exact cause; the second is the loaded message, which
  // is given just the path.
  const auto refused = [&image](const std::string& why, int textId) {
    return Result::Failure("boot loader image <" + image + ">: " + why,
                           platform::FormatText(firmhand::LoadString(textId), image));
  };
  std::FILE* file = is_plain_file(image) ? std::fopen(image.c_str(), "rb") : nullptr;
  if (!file) return refused("cannot be read", firmhand::kBootLoaderUnreadableText);
  char head[tessera::kBootImageHead] = {};
  // Stays -1 when the end cannot be found, which is reported as unreadable after the file is
  // closed.
  long length = -1;
  std::size_t got = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  // Going back to the start is needed because the length was taken at the end. A short read is not
  // an error here: the check below sees just the bytes that were got.
  if (length >= 0 && std::fseek(file, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (length < 0) return refused("cannot be read", firmhand::kBootLoaderUnreadableText);
  // The rule tessflash itself applies, so that nothing it would refuse gets as far as the device.
  switch (tessera::boot_image_problem(length, std::string_view(head, got))) {
    case tessera::BootImageProblem::none:
      break;
    case tessera::BootImageProblem::length:
      return refused("length " + std::to_string(length), firmhand::kBootLoaderLengthText);
    case tessera::BootImageProblem::unreadable:
      return refused("cannot be read", firmhand::kBootLoaderUnreadableText);
    case tessera::BootImageProblem::format:
      return refused("no boot ROM banner", firmhand::kBootLoaderFormatText);
  }
  // Reached through the none case; the other three return from the switch.
  return Result::Success();
}

bool copy_eboot(const std::string& section, const std::string& exeDir, const std::string& address,
                std::uint16_t port) {
  return copy_eboot_result(section, exeDir, address, port).ok;
}

Result copy_eboot_result(const std::string& section, const std::string& exeDir, const std::string& address,
                         std::uint16_t port) {
  const std::string image = eboot_image(section, exeDir);
  if (image.empty()) {
    // A missing entry and an entry without an image name both end here, before any tool is
    // started.
    YDbgTrace("copy_eboot: failed to get <%s> from ini", section.c_str());
    return Result::Failure("no \"eboot\" entry for <" + section + ">");
  }
  // Starts as failed, so the write counts as done only once the runner has seen the success text
  // and set this to 0.
  int failed = 1;
  std::string refusal;
  // tessflash is judged by its success text alone, not by its exit code.
  (void)RunConsoleTool({}, {join_path(exeDir, "tessflash"), address, port_text(port), "updaterom", image},
                       true, &failed, kFlashSuccess, nullptr,
                       [&refusal](std::string_view text) { refusal.append(text); });
  if (failed == 0) return Result::Success();
  refusal = trim(refusal);
  // tessflash's standard error goes along as the reply, and is empty when the tool wrote nothing
  // there.
  return Result::Failure("tessflash updaterom <" + image + ">", {}, refusal);
}

// Expects filesys.bin to be in place already and does not check for it. Every kind of failure
// comes back as the same false.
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
  // With an error code this does not throw, and a file that was not there is no failure. The next
  // line decides by whether an image is still present, since an old one would pass for a new one
  // after the run.
  std::filesystem::remove(image, error);
  if (std::filesystem::exists(image, error))
    return Result::Failure("cannot remove the old image <" + image + ">");
  const std::string program = join_path(exeDir, "tessdisk");
  std::string output, errors;
  const int code =
      RunConsoleTool([&output](std::string_view text) { output.append(text); },
                     {program, std::to_string(diskSizeKb), tree, image, "compact"}, false, nullptr, nullptr,
                     nullptr, [&errors](std::string_view text) { errors.append(text); });
  if (code == -1) return not_started(program);
  std::string failed;
  // The exit code is looked at before the file, so an image left by a failed run does not count.
  // Code 2 with the line "Error: tree too big" ends as "tessdisk ended with <2>: tree too big".
  if (code != 0)
    failed = "tessdisk ended with <" + std::to_string(code) + ">";
  else if (!std::filesystem::is_regular_file(image, error))
    failed = "tessdisk made no <" + image + ">";
  else
    return Result::Success();
  std::string words = tessdisk_words(output, errors);
  // A tool that said nothing still leaves a cause to show in the message.
  if (words.empty()) words = failed;
  return Result::Failure(failed + ": " + words,
                         platform::FormatText(firmhand::LoadString(firmhand::kImageNotBuiltText), words));
}

int disk_size_kb(const std::optional<std::string>& entry) {
  if (!entry) return 1920;
  // Text that is not a number gives 0, which ends up as the minimum below.
  long size = std::atol(entry->c_str());
  // A value past the top would only grow on rounding; holding it first keeps the rounding
  // from overflowing on an entry of many digits.
  if (size > 32640) return 32640;
  // Rounds up: 2000 leaves 16 over, so 48 is added and gives 2048. The second remainder makes a
  // negative one positive: -10 becomes 54, 10 is added and the size is 0. The top, 32640, is
  // itself a multiple of 64, so rounding cannot pass it.
  if (size % 64 != 0) size += 64 - ((size % 64) + 64) % 64;
  // Comes after the rounding and keeps its rule, since 1280 is 20 times 64.
  if (size < 1280) size = 1280;
  return static_cast<int>(size);
}

DeviceTime device_time_texts(std::time_t now, int hourOffset) {
  // The offset is added before the split into date and time, so the date follows: 23:30 on 31
  // December with an offset of 1 gives 00:30 on 1 January.
  const std::time_t moment = now + static_cast<std::time_t>(hourOffset) * 3600;
  std::tm local{};
  localtime_r(&moment, &local);
  // Ample room: a date with a four-digit year needs 11 bytes with its terminator, the time 9.
  char date[32], time[32];
  std::strftime(date, sizeof date, "%d-%m-%Y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {date, time};
}

bool set_device_time(int hourOffset, const std::string& exeDir, const std::string& address,
                     std::uint16_t port) {
  // The clock is read once for both texts; two readings around midnight could pair the old date
  // with the new time.
  const DeviceTime moment = device_time_texts(std::time(nullptr), hourOffset);
  // Judged by the exit code, with no success text to look for. A tool that could not be started
  // gives -1 and so false.
  return RunConsoleTool({},
                        {join_path(exeDir, "tessmonLight"), address, port_text(port), "setdate", moment.date,
                         "settime", moment.time},
                        false, nullptr, nullptr, nullptr) == 0;
}
