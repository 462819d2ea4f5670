/*
 * Turns the command line into TraceOptions or the first problem found, and supplies the texts for
 * reporting it. The first two arguments are fixed as host and port, while the rest are matched
 * against option words. Printing and exiting are left to the caller, which asks for the problem's
 * text and then whether the usage follows. The program's file name, lowered and stripped, also
 * picks the system name in the version line.
 */
#include "tools/trace/trace_options.h"

#include <cctype>
#include <cstdlib>

namespace tesstrace {

namespace {

// The option words must be upper case, because begins_with_option() raises only the argument's
// letters before comparing.
constexpr std::string_view kNonstop = "NONSTOP";
constexpr std::string_view kTaplink = "TAPLINK";
constexpr std::string_view kPeriod = "PERIOD=";
constexpr std::string_view kTimestamp = "TIMESTAMP";

// Options count when the argument begins with the option word, in any case.
bool begins_with_option(std::string_view arg, std::string_view option) {
  // Extra characters after the word are accepted: "nonstop" and "NonStop1" both count, and so
  // would a log file called "timestamp.txt".
  if (arg.size() < option.size()) return false;
  for (std::size_t i = 0; i < option.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(arg[i])) != option[i]) return false;
  }
  return true;
}

// Only a plain decimal number of milliseconds in the accepted range is taken.
bool parse_period(std::string_view text, int& period_ms) {
  // Five digits are enough for 30000 and keep the sum far from overflow. Leading zeros count
  // towards them: "00100" is 100, but "000100" is refused, as are signs and spaces.
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < kMinPeriodMs || value > kMaxPeriodMs) return false;
  period_ms = static_cast<int>(value);
  return true;
}

// The port is read like atoi and only its low 16 bits count.
int parse_port(std::string_view text) {
  std::string copy(text);
  // Text without leading digits gives 0, and so does 65536, whose low 16 bits are 0; the caller
  // reports both as port_zero. 65537 becomes port 1.
  return static_cast<int>(std::strtol(copy.c_str(), nullptr, 10) & 0xFFFF);
}

}  // namespace

ParsedArguments parse_trace_arguments(std::span<const std::string_view> args) {
  ParsedArguments parsed;
  if (args.empty()) {
    parsed.problem = ArgumentProblem::no_arguments;
    return parsed;
  }
  // Checked before args[0] and args[1] are read. At most four arguments may follow the port.
  if (args.size() < 2 || args.size() > 6) {
    parsed.problem = ArgumentProblem::wrong_count;
    return parsed;
  }
  TraceOptions& options = parsed.options;
  options.host = std::string(args[0]);
  options.port = parse_port(args[1]);
  if (options.port == 0) {
    parsed.problem = ArgumentProblem::port_zero;
    return parsed;
  }
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (begins_with_option(arg, kNonstop)) {
      options.nonstop = true;
    } else if (begins_with_option(arg, kTaplink)) {
      options.taplink = true;
    } else if (begins_with_option(arg, kPeriod)) {
      std::string_view value = arg.substr(kPeriod.size());
      if (!parse_period(value, options.period_ms)) {
        parsed.problem = ArgumentProblem::invalid_period;
        parsed.bad_value = std::string(value);
        return parsed;
      }
    } else if (begins_with_option(arg, kTimestamp)) {
      options.timestamp = true;
    } else if (i == 2) {
      options.log_file = std::string(arg);
    }
  }
  return parsed;
}

std::string program_name_from_path(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // A dot in first place is part of the name: "/opt/Tesstrace.bin" gives "tesstrace", while
  // ".trace" stays as it is.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string os_name_from_program(std::string_view program) {
  // The comparison is case-sensitive and expects the lower-case name from
  // program_name_from_path().
  return program.starts_with("tess") ? "Tessera" : "Quadra";
}

std::string usage_text(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text += " <hostname> <port> [<logfilename>] [NONSTOP] [TAPLINK] [TIMESTAMP]\n";
  text += "NONSTOP  : Tesstrace never times out, even if board does not respond any more\n";
  text += "TAPLINK   : Parameter to add when tracing with TAPLINK adapter\n";
  text += "TIMESTAMP: PC Timestamp is added in front of every line (also in logfile)\n";
  return text;
}

std::string argument_problem_text(const ParsedArguments& parsed, std::string_view program) {
  switch (parsed.problem) {
    case ArgumentProblem::none:
      return {};
    case ArgumentProblem::no_arguments:
      return os_name_from_program(program) + " tracer, version 3.0.8\n";
    case ArgumentProblem::wrong_count:
      return "\nERROR: invalid number of arguments\n";
    case ArgumentProblem::port_zero:
      // No text of its own: usage_follows() is true for this problem, so the usage stands alone.
      return {};
    case ArgumentProblem::invalid_period:
      return "\nERROR: invalid period '" + parsed.bad_value + "': PERIOD= takes " +
             std::to_string(kMinPeriodMs) + " to " + std::to_string(kMaxPeriodMs) + " milliseconds.\n";
  }
  return {};
}

// The period option is not part of the usage text, so the usage would not help there.
bool usage_follows(ArgumentProblem problem) {
  return problem != ArgumentProblem::none && problem != ArgumentProblem::invalid_period;
}

}  // namespace tesstrace
