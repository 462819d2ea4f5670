/*
 * Checks the command line parser and the texts that go with it. A table drives
 * parse_trace_arguments through accepted and refused argument lists; single tests then cover the
 * port's range, the error texts, the names derived from the program's path and the usage text. The
 * error texts are made from the parser's own result, so those tests run both steps in turn.
 */
#include "tools/trace/trace_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tesstrace {
namespace {

// One argument list without the program name, and what the parser should make of it. The fields
// after problem count only where problem is none.
struct ArgumentCase {
  const char* name;
  std::vector<std::string_view> args;
  ArgumentProblem problem;
  std::string log_file;
  bool nonstop;
  bool taplink;
  bool timestamp;
  int period_ms;
};

// Test names carry the case; the case itself prints as its name.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentParsing : public ::testing::TestWithParam<ArgumentCase> {};

// The rows fix these rules: options are known by their beginning and in either case, so "TaplinkX"
// counts as TAPLINK. The first argument after the port that is no option names the log file, and
// later ones are ignored. Without PERIOD= the period is 1000; with it, 100 and 30000 are still
// accepted, while a sign, a unit or an empty value is refused.
TEST_P(ArgumentParsing, ReadsOptionsAndLogFile) {
  const ArgumentCase& c = GetParam();
  ParsedArguments parsed = parse_trace_arguments(c.args);
  ASSERT_EQ(parsed.problem, c.problem);
  // After a refusal the options are not looked at, so callers must check problem before they use
  // them.
  if (c.problem != ArgumentProblem::none) return;
  // Not a column of the table, because every accepted row uses this address.
  EXPECT_EQ(parsed.options.host, "127.0.0.1");
  EXPECT_EQ(parsed.options.log_file, c.log_file);
  EXPECT_EQ(parsed.options.nonstop, c.nonstop);
  EXPECT_EQ(parsed.options.taplink, c.taplink);
  EXPECT_EQ(parsed.options.timestamp, c.timestamp);
  EXPECT_EQ(parsed.options.period_ms, c.period_ms);
}

// One case per line: the table reads best as a table.
// clang-format off
const ArgumentCase kArgumentCases[] = {
    {"HostAndPort", {"127.0.0.1", "4000"}, ArgumentProblem::none, "", false, false, false, 1000},
    {"LogFileAndTimestamp", {"127.0.0.1", "4000", "trace.log", "TIMESTAMP"}, ArgumentProblem::none,
     "trace.log", false, false, true, 1000},
    {"LowerCaseOptionIsNoLogFile", {"127.0.0.1", "4000", "nonstop"}, ArgumentProblem::none, "", true, false,
     false, 1000},
    {"OptionsCountByTheirBeginning", {"127.0.0.1", "4000", "TaplinkX", "nonstop!", "timestamps"},
     ArgumentProblem::none, "", true, true, true, 1000},
    {"LaterUnknownArgumentsIgnored", {"127.0.0.1", "4000", "a.log", "b.log", "NONSTOP"}, ArgumentProblem::none,
     "a.log", true, false, false, 1000},
    {"Period", {"127.0.0.1", "4000", "PERIOD=500"}, ArgumentProblem::none, "", false, false, false, 500},
    {"PeriodLowestAccepted", {"127.0.0.1", "4000", "x.log", "period=100"}, ArgumentProblem::none, "x.log", false,
     false, false, 100},
    {"PeriodHighestAccepted", {"127.0.0.1", "4000", "PERIOD=30000"}, ArgumentProblem::none, "", false, false, false,
     30000},
    {"NoArguments", {}, ArgumentProblem::no_arguments, "", false, false, false, 0},
    {"OneArgument", {"127.0.0.1"}, ArgumentProblem::wrong_count, "", false, false, false, 0},
    {"SevenArguments", {"127.0.0.1", "4000", "a", "b", "c", "d", "e"}, ArgumentProblem::wrong_count, "", false, false, false, 0},
    {"PortZero", {"127.0.0.1", "0"}, ArgumentProblem::port_zero, "", false, false, false, 0},
    {"PortNotANumber", {"127.0.0.1", "abc"}, ArgumentProblem::port_zero, "", false, false, false, 0},
    {"PortLow16BitsZero", {"127.0.0.1", "65536"}, ArgumentProblem::port_zero, "", false, false, false, 0},
    {"PeriodZero", {"127.0.0.1", "4000", "PERIOD=0"}, ArgumentProblem::invalid_period, "", false, false, false, 0},
    {"PeriodTooShort", {"127.0.0.1", "4000", "PERIOD=1"}, ArgumentProblem::invalid_period, "", false, false, false, 0},
    {"PeriodAboveTimeout", {"127.0.0.1", "4000", "PERIOD=30001"}, ArgumentProblem::invalid_period, "", false, false, false, 0},
    {"PeriodEmpty", {"127.0.0.1", "4000", "PERIOD="}, ArgumentProblem::invalid_period, "", false, false, false, 0},
    {"PeriodNegative", {"127.0.0.1", "4000", "PERIOD=-500"}, ArgumentProblem::invalid_period, "", false, false, false, 0},
    {"PeriodWithUnit", {"127.0.0.1", "4000", "PERIOD=500ms"}, ArgumentProblem::invalid_period, "", false, false, false, 0},
    {"PeriodHuge", {"127.0.0.1", "4000", "PERIOD=99999999999999999999"}, ArgumentProblem::invalid_period, "", false, false, false, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentParsing, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 69536 is 65536 + 4000, so its low 16 bits are 4000. By the same rule the table's 65536 becomes 0
// and is refused as port zero.
TEST(ArgumentParsing, PortKeepsItsLow16Bits) {
  std::vector<std::string_view> args = {"127.0.0.1", "69536"};
  EXPECT_EQ(parse_trace_arguments(args).options.port, 4000);
}

TEST(ArgumentTexts, NameTheProblem) {
  ParsedArguments none_given = parse_trace_arguments({});
  // Starting without arguments is answered with the version line and no ERROR; the name in it
  // follows the name the program was started under.
  EXPECT_EQ(argument_problem_text(none_given, "tesstrace"), "Tessera tracer, version 3.0.8\n");
  EXPECT_EQ(argument_problem_text(none_given, "quadtrace"), "Quadra tracer, version 3.0.8\n");
  EXPECT_TRUE(usage_follows(ArgumentProblem::no_arguments));

  std::vector<std::string_view> one = {"127.0.0.1"};
  EXPECT_EQ(argument_problem_text(parse_trace_arguments(one), "tesstrace"),
            "\nERROR: invalid number of arguments\n");

  std::vector<std::string_view> zero_period = {"127.0.0.1", "4000", "PERIOD=0"};
  ParsedArguments bad = parse_trace_arguments(zero_period);
  EXPECT_EQ(argument_problem_text(bad, "tesstrace"),
            "\nERROR: invalid period '0': PERIOD= takes 100 to 30000 milliseconds.\n");
  // The period message already says which values are accepted, so the usage text is left out after
  // it.
  EXPECT_FALSE(usage_follows(ArgumentProblem::invalid_period));
}

TEST(ProgramName, FileNameWithoutFolderAndExtensionInLowerCase) {
  EXPECT_EQ(program_name_from_path("/opt/tessera/TessTrace"), "tesstrace");
  EXPECT_EQ(program_name_from_path("Tesstrace.EXE"), "tesstrace");
  // The dot in the folder name must not be taken for the start of an extension; only the part
  // after the last slash counts.
  EXPECT_EQ(program_name_from_path("./build.dir/quadtrace"), "quadtrace");
  // Takes the name as program_name_from_path returns it, already in lower case and without an
  // extension.
  EXPECT_EQ(os_name_from_program("tesstrace"), "Tessera");
  EXPECT_EQ(os_name_from_program("quadtrace"), "Quadra");
}

TEST(Usage, ShowsTheProgramName) {
  // The whole text is compared, spaces included, so a change to an option or its description has
  // to be made here too.
  EXPECT_EQ(usage_text("tesstrace"),
            "Usage: tesstrace <hostname> <port> [<logfilename>] [NONSTOP] [TAPLINK] [TIMESTAMP]\n"
            "NONSTOP  : Tesstrace never times out, even if board does not respond any more\n"
            "TAPLINK   : Parameter to add when tracing with TAPLINK adapter\n"
            "TIMESTAMP: PC Timestamp is added in front of every line (also in logfile)\n");
}

}  // namespace
}  // namespace tesstrace
