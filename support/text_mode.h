#pragma once
// Text files as the Windows programs read them: through a text-mode stream, which ends the
// data at the first 0x1A byte and delivers each CR LF as a single LF (a CR without an LF
// behind it stays a CR).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

// Hands the file's lines to `line` in order, each with its LF (the last one without, when
// the file does not end in a line break); an empty file has none. A line comes whole,
// however long, as a view that lasts for the call only. A file that does not open, or opens
// but cannot be read (a folder does so on Linux), is a failure, and so is a lack of memory:
// nothing throws. `line` returning false ends the reading there, as a failure too.
Result for_each_text_mode_line(const std::string& path, const std::function<bool(std::string_view)>& line);

// Replaces lines by the file's lines as for_each_text_mode_line hands them over.
Result read_text_mode_lines(const std::string& path, std::vector<std::string>& lines);

// Replaces line by the file's first line as for_each_text_mode_line hands it over; empty for
// an empty file. Fails as for_each_text_mode_line does.
Result read_first_text_mode_line(const std::string& path, std::string& line);

// Replaces bytes by the file's bytes as a binary stream delivers them, read in one piece.
// Fails as for_each_text_mode_line does.
Result read_file_bytes(const std::string& path, std::string& bytes);
