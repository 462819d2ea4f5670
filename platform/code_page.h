#pragma once
// Text in the Windows-1252 code page (the adapters' pages and trace output) converted to
// UTF-8 the way Windows converts it: the five bytes the code page leaves undefined become
// the C1 controls of the same value.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::uint32_t windows1252_code_point(unsigned char byte);
// Appends a code point of the Basic Multilingual Plane in UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);
std::string windows1252_to_utf8(std::string_view text);

}  // namespace platform
