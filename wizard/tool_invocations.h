#pragma once
// Firmhand's console-tool runs: tessflash, tessdisk and tessmonLight, each with its command
// line and the rule that judges its outcome.
#include "support/result.h"
#include "wizard/tool_runner.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The device's boot-loader version through tessflash "version"; the tool's output also goes
// to the sink. False only without an out text.
bool read_rom_version(const OutputSink& sink, std::string* version, const std::string& exeDir,
                      const std::string& address, std::uint16_t port);

// The text after "rom-version:" (in any letter case), trimmed and lower-cased; "N/A" when the
// label is missing. False only without both arguments.
bool get_rom_version(const char* text, std::string* version);

// The version inside the adapter type's boot-loader image ("eboot" entry, field 1): the
// banner in its first 64 bytes. False when the entry or the image (64 bytes at least) is missing.
bool read_eboot_version(const std::string& section, const std::string& exeDir, std::string* version);

// Whether the adapter type's boot-loader image can go to a device: named by the "eboot"
// entry, readable, and of the length and form tessflash takes (tools/flash/boot_image.h).
// Asks nothing of a device.
Result check_boot_loader_image(const std::string& section, const std::string& exeDir);

// Writes the adapter type's boot-loader image; true when tessflash reports success.
bool copy_eboot(const std::string& section, const std::string& exeDir, const std::string& address,
                std::uint16_t port);
// The same; when tessflash refused the image before sending anything, its own words (from
// its standard error, which flash.log gets too) are the failure's reply.
Result copy_eboot_result(const std::string& section, const std::string& exeDir, const std::string& address,
                         std::uint16_t port);

// Sends filesys.bin of the program folder to the device; true when tessflash reports success.
bool format_disk(const std::string& exeDir, const std::string& address, std::uint16_t port);

// Builds filesys.bin in the program folder from tree with tessdisk. A stale image of an
// earlier run is removed first, so success needs both exit code 0 and a new image. A failure's
// text names the cause: the program that could not be started, with the system's reason, or
// tessdisk's own words (its standard error goes to flash.log with its output).
Result run_tessdisk(const std::string& exeDir, int diskSizeKb, const std::string& tree);

// The image size for a "disksize" entry: 1920 without one, else raised to a multiple of 64
// and held within 1280..32640.
int disk_size_kb(const std::optional<std::string>& entry);

// The date ("%d-%m-%Y") and time ("%H:%M:%S") in local time of now plus hourOffset hours.
struct DeviceTime {
  std::string date;
  std::string time;
};
DeviceTime device_time_texts(std::time_t now, int hourOffset);

// Sets the device clock with tessmonLight on the device's own port; true when it ended with
// exit code 0.
bool set_device_time(int hourOffset, const std::string& exeDir, const std::string& address,
                     std::uint16_t port);
