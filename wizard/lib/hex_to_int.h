#pragma once
// Hexadecimal digits to a number, as the UPS model database writes its hexadecimal fields.
#include <cstddef>
#include <cstdint>

// The value of the first count characters of text taken as hexadecimal digits, the last one
// the least significant; a character that is no hexadecimal digit counts as 0. Values past
// 32 bits wrap.
std::uint32_t hex_to_int(const char* text, std::size_t count);
