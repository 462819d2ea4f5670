#pragma once
// Pages of the adapters and the update server as text: what a page declares as its
// character set, the conversion of every other page from Windows-1252 to UTF-8, and the
// value cells of the pages' label/value tables.
#include <string>

// True when the page or its Content-Type header names UTF-8 ("charset=utf-8", any case).
bool DeclaresUtf8(const std::string& page, const std::string& contentType);

// Windows-1252 text as UTF-8; the five bytes without a character become U+FFFD.
std::string Windows1252ToUtf8(const std::string& text);

// Finds the first occurrence of marker; one at the very first character of the page does
// not count. The cell text runs from after the marker to the next '<' or the page's end;
// a non-empty cell text replaces value. True when the marker was found.
bool GetCellText(const std::string& marker, const std::string& page, std::string& value);
