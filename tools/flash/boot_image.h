#pragma once
// The form of a boot-loader (EBOOT) image that tessflash sends: one rule for tessflash and
// for Firmhand, which checks a package's image before it touches the device.
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessera {

// The bytes of an image's head that carry its boot-ROM banner.
inline constexpr std::size_t kBootImageHead = 128;

enum class BootImageProblem { none, length, unreadable, format };

// What keeps an image of that length from being sent: it must be 64K or 128K long, and its
// first 128 bytes (read as a text that ends at the first zero byte) must start with "BOOT" or
// hold a known boot-ROM banner. header holds the bytes that could be read.
BootImageProblem boot_image_problem(long length, std::string_view header);

// The same check with the error tessflash prints, naming the file, as the refusal's text.
Result check_eboot_image(long length, std::string_view header, const std::string& file_name);

}  // namespace tessera
