#include "tools/trace/trace_text.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace tesstrace {

namespace {

// Windows-1252 code points of the bytes 0x80 to 0x9F; the five bytes the code page leaves
// undefined map to the C1 control of the same value, as Windows converts them.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint32_t code_point(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string formatted_time(const char* format, const std::tm& when) {
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, format, &when);
  return std::string(text, n);
}

}  // namespace

std::string console_text(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    std::uint32_t cp = code_point(static_cast<unsigned char>(c));
    if (is_control(cp) && cp != '\t' && cp != '\n' && cp != '\r') continue;
    append_utf8(out, cp);
  }
  return out;
}

std::string log_text(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    if (c == '\r') continue;
    append_utf8(out, code_point(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string insert_timestamps(std::string_view text, const std::tm& now) {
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
