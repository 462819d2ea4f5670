#pragma once
// The pieces of the adapter text protocol that tessflash computes and prints: the upload
// checksum and its end-of-load datagram, the version answer, the flash layout lines and
// the device-type query.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tools/flash/flash_commands.h"

namespace tessera {

// Adds bytes to an upload checksum: the 32-bit wrapping sum of big-endian words, a last
// partial word having its bytes in the high positions. Every block but the last must hold
// a multiple of 4 bytes for the block-wise sum to equal the sum over the whole file.
std::uint32_t upload_checksum(std::span<const unsigned char> bytes, std::uint32_t sum = 0);

// "<END_LOAD> %d" with the checksum as a signed number, a blank added when the text's length
// is even, and the terminating NUL, so that the datagram's length is always even.
std::string end_load_datagram(std::uint32_t checksum);

// True when the answer starts with tag.
bool starts_with(const char* answer, std::string_view tag);

// Tests an answer to "<VERSION>" and prints it for the version commands ("OK." once per pass
// of the version loop, tracked by ok_printed). Clears size bytes of buffer in every case.
bool is_version_reply(char* buffer, std::size_t size, FlashCommand command, bool& ok_printed);

// The printed name of a flash area type number.
std::string_view area_type_name(int type);

// The header printed when the layout listing begins, "OK.\n" first.
std::string layout_header();
// One line of the layout for a "<FLASH_CONFIG_DATA>" answer.
std::string layout_line(const char* answer);
// The closing line of dashes and the total for a "<FLASH_CONFIG_END>" answer.
std::string layout_footer(const char* answer);

// The two device-type names of a "<DEST_DIFFER_QUERY>" answer (both empty without a '|').
std::pair<std::string, std::string> dest_differ_names(const char* answer);
// The one pair of differing device types that the adapter may go on with.
bool dest_differ_tolerated(const std::pair<std::string, std::string>& names);

// The text of the hardware-mismatch message; the German line's "ü" in UTF-8.
extern const char kHardwareMismatchText[];

}  // namespace tessera
