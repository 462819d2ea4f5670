/*
 * Converts trace bytes to UTF-8 for console and log, and builds the timestamps, dash lines and
 * header around them. Timestamps are inserted while the text is still in Windows-1252, which works
 * because the prefix is plain ASCII.
 */
#include "tools/trace/trace_text.h"

#include "platform/code_page.h"

#include <cctype>
#include <cstdint>

namespace tesstrace {

namespace {

// Takes the converted code point, not the byte: byte 0x80 becomes the euro sign and is kept, while
// 0x81 stays a C1 control.
bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

std::string formatted_time(const char* format, const std::tm& when) {
  char text[64];
  // strftime returns 0 when the text does not fit, which gives an empty string; the longest format
  // here needs about 30 of the 64 characters.
  std::size_t n = std::strftime(text, sizeof text, format, &when);
  return std::string(text, n);
}

}  // namespace

std::string console_text(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    std::uint32_t cp = platform::windows1252_code_point(static_cast<unsigned char>(c));
    if (is_control(cp) && cp != '\t' && cp != '\n' && cp != '\r') continue;
    platform::append_utf8(out, cp);
  }
  return out;
}

std::string log_text(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    if (c == '\r') continue;
    platform::append_utf8(out, platform::windows1252_code_point(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string insert_timestamps(std::string_view text, const std::tm& now) {
  // The prefix brings its own line feed, so it replaces the one in the text: 1 + 8 + 1 + 8 + 2 =
  // 20 characters. One call uses the same time throughout.
  std::string prefix(1, '\n');
  prefix.append(formatted_time("%m/%d/%y", now)).append(",").append(clock_time(now)).append(": ");
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += prefix;
    } else {
      out += c;
    }
  }
  return out;
}

std::string clock_time(const std::tm& now) { return formatted_time("%H:%M:%S", now); }

std::string dash_line() { return std::string(79, '-') + "\n"; }

std::string log_header(std::string_view program, const std::tm& start, std::string_view host,
                       std::string_view log_file) {
  std::string upper(program);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string header = dash_line();
  header += upper + " log output\n";
  header += dash_line();
  header += "Date, starting time  : " + formatted_time("%B %d, %Y - %H:%M:%S", start) + "\n";
  header += "Target system IP     : " + std::string(host) + "\n";
  header += "Name of this logfile : " + std::string(log_file) + "\n";
  header += dash_line();
  return header;
}

}  // namespace tesstrace
