#pragma once
// How trace text from the adapter is shown and logged. The adapter writes its trace in the
// Windows-1252 code page; the Linux console and the log file take UTF-8.
#include <ctime>
#include <string>
#include <string_view>

namespace tesstrace {

// For the console: converted to UTF-8, and every control character except tab, line feed and
// carriage return dropped, so that trace text cannot send escape sequences to the terminal.
std::string console_text(std::string_view ansi);

// For the log file: converted to UTF-8 with every character kept except carriage returns.
std::string log_text(std::string_view ansi);

// The timestamped form of a message: every line feed is followed by the local date and time
// as "MM/DD/YY,hh:mm:ss: "; the text before the first line feed continues the current line.
std::string insert_timestamps(std::string_view text, const std::tm& now);

// "hh:mm:ss" of the given local time.
std::string clock_time(const std::tm& now);

// A line of 79 dashes and a line feed.
std::string dash_line();

// The log file's header for the given program name, start time, target and file name.
std::string log_header(std::string_view program, const std::tm& start, std::string_view host,
                       std::string_view log_file);

}  // namespace tesstrace
