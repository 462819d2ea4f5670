#pragma once
// Tesstrace's command line: <hostname> <port> [<logfilename>] [NONSTOP] [TAPLINK] [TIMESTAMP],
// plus the undocumented "PERIOD=<ms>".
#include <span>
#include <string>
#include <string_view>

namespace tesstrace {

// A period shorter than this would not be kept: the watch thread polls in 10 ms steps and
// sleeps 1 ms between periods, so every period overshoots by up to 11 ms. From 100 ms on the
// time-out stays within about a tenth of its stated 30 s; below it the time-out stretches
// (a 1 ms period makes it well over five minutes) and the adapter is flooded with keep-alives.
inline constexpr long kMinPeriodMs = 100;
// Above this, 30000 / period leaves no whole period to count to a time-out.
inline constexpr long kMaxPeriodMs = 30000;
inline constexpr int kDefaultPeriodMs = 1000;

struct TraceOptions {
  std::string host;
  int port = 0;
  std::string log_file;  // empty: no log file
  bool nonstop = false;
  bool taplink = false;
  bool timestamp = false;
  int period_ms = kDefaultPeriodMs;
};

enum class ArgumentProblem {
  none,
  no_arguments,    // version line, then the usage text
  wrong_count,     // "invalid number of arguments", then the usage text
  port_zero,       // the usage text
  invalid_period,  // a "PERIOD=" value outside kMinPeriodMs..kMaxPeriodMs
};

struct ParsedArguments {
  ArgumentProblem problem = ArgumentProblem::none;
  TraceOptions options;
  std::string bad_value;  // the rejected text after "PERIOD="
};

// args are the arguments after the program name.
ParsedArguments parse_trace_arguments(std::span<const std::string_view> args);

// The program's own file name without folder and extension, in lower case.
std::string program_name_from_path(std::string_view path);

// "Tessera" for a program name beginning with "tess", else "Quadra".
std::string os_name_from_program(std::string_view program);

// The usage text, which the program prints to standard error before it ends with 1.
std::string usage_text(std::string_view program);

// What goes to standard error for each problem, before the usage text when one follows.
std::string argument_problem_text(const ParsedArguments& parsed, std::string_view program);

// Whether the usage text follows the problem's text.
bool usage_follows(ArgumentProblem problem);

}  // namespace tesstrace
