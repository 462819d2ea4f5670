#pragma once
// Text files as the Windows programs read them: through a text-mode stream, which ends the
// data at the first 0x1A byte and delivers each CR LF as a single LF (a CR without an LF
// behind it stays a CR).
#include <string>
#include <vector>

#include "support/result.h"

// Replaces lines by the file's lines, each with its LF (the last one without, when the file
// does not end in a line break); an empty file has none. Lines come whole, however long.
// A file that does not open, or opens but cannot be read (a folder does so on Linux), is a
// failure, and so is a lack of memory: nothing throws.
Result read_text_mode_lines(const std::string& path, std::vector<std::string>& lines);
