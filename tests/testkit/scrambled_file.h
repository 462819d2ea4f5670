#pragma once
// Fixtures in the profile store's scrambled format, made from plain-text twins that stay
// readable in the source tree.
#include <string>

namespace tessera::testkit {

// The tests' own table; a test installs it with profile_set_scramble_table before it reads.
inline constexpr unsigned char kTestScrambleTable[8] = {0x2d, 0x91, 0x4e, 0xb7, 0x08, 0xf3, 0x65, 0xca};

// The lines of text (each ended by LF or CR LF) as the scrambled format stores them: every
// line's bytes followed by CR LF, XOR-ed with the table from its first entry on.
std::string scramble_lines(const std::string& text, const unsigned char table[8] = kTestScrambleTable);

// The whole content of a file of the source tree (path relative to its top); empty when it
// cannot be read.
std::string read_source_file(const std::string& path);

}  // namespace tessera::testkit
