/*
 * Judges whether an image can be sent as a boot loader, from its length and the bytes read from
 * its head. boot_image_problem finds the first obstacle, and check_eboot_image turns that verdict
 * into a Result whose messages name the file. Neither opens or reads a file, so the caller
 * supplies both the length and the head.
 */
#include "tools/flash/boot_image.h"

#include <algorithm>
#include <array>

namespace tessera {

namespace {

constexpr std::array<std::string_view, 9> kBootBanners = {
    "KLQ/1X, Rel. B, ROM-Version:",  "KLQ1/X, Rel. B, ROM-Version:",   "KRX2/XS, Rel. A, ROM-Version:",
    "KRX2/XS, Rel. B, ROM-Version:", "KRX2/XS, Rel. C, ROM-Version:",  "KPV/XS, Rel. B, ROM-Version:",
    "KPV/XS, Rel. C, ROM-Version:",  "KRX2/GNX, Rel. B, ROM-Version:", "KRX2/GNX, Rel. C, ROM-Version:",
};

}  // namespace

BootImageProblem boot_image_problem(long length, std::string_view header) {
  // Length comes first because open_image passes an empty header for a wrong length, which would
  // otherwise be reported as unreadable.
  if (length != 65536 && length != 131072) return BootImageProblem::length;
  if (header.size() < kBootImageHead) return BootImageProblem::unreadable;
  // Without a zero byte find gives npos, and min cuts that to 128. With a zero at offset 40, only
  // the first 40 bytes are searched.
  const std::string_view text = header.substr(0, std::min(header.find('\0'), kBootImageHead));
  if (text.starts_with("BOOT")) return BootImageProblem::none;
  for (std::string_view banner : kBootBanners) {
    // A banner may start anywhere but must fit whole: one of 28 characters can start no later than
    // offset 100.
    if (text.find(banner) != std::string_view::npos) return BootImageProblem::none;
  }
  return BootImageProblem::format;
}

Result check_eboot_image(long length, std::string_view header, const std::string& file_name) {
  switch (boot_image_problem(length, header)) {
    case BootImageProblem::none:
      return Result::Success();
    case BootImageProblem::length:
      return Result::Failure(
          "boot loader image " + file_name + ": length " + std::to_string(length),
          "\nERROR: input file '" + file_name + "' does not have the expected length of 64K or 128K.\n");
    case BootImageProblem::unreadable:
      return Result::Failure("boot loader image " + file_name + ": header unreadable",
                             "\nERROR: cannot read input file '" + file_name + "'.\n");
    case BootImageProblem::format:
      break;
  }
  return Result::Failure("boot loader image " + file_name + ": no boot ROM banner",
                         "\nERROR: input file '" + file_name + "' has an invalid format.\n");
}

}  // namespace tessera
