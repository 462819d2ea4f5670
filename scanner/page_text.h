#pragma once
// Pages of the adapters and the update server as text: what a page declares as its
// character set (every other page is Windows-1252, platform/code_page.h) and whether a text
// is UTF-8. Their value cells are read by platform/status_page.h.
#include <string>
#include <string_view>

// True when the page or its Content-Type header names UTF-8 ("charset=utf-8" in any case,
// also with blanks or quotes around the value as in <meta charset="utf-8">).
bool DeclaresUtf8(const std::string& page, const std::string& contentType);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF).
bool IsUtf8(std::string_view text);

// text with each ill-formed part replaced by U+FFFD: a byte that cannot begin a character,
// or the longest beginning of a character that is cut off, counts as one part.
std::string ReplaceInvalidUtf8(std::string_view text);
