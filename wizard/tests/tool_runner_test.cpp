/*
 * Checks how the runner starts a console program, passes its output to a log and a sink, and
 * reports its end. A stub program plays one behaviour per mode, named by its first argument. The
 * fixture's run() collects the sink text, the return value, the exit code and the fail flag, which
 * tells whether an expected text was missing from the output. Later cases make sure that a run
 * ends together with the program, whatever it does with its pipes.
 */
#include "wizard/tool_runner.h"

#include "wizard/firmhand_app.h"
#include "app_log_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

const std::string kStub = WIZARD_STUB_TOOL;
const char* const kSuccess = "Flash memory update successful";

class ToolRunner : public AppLogTest {
 protected:
  struct Run {
    int result;
    int failFlag;
    int exitCode;
    std::string shown;
  };
  Run run(std::vector<std::string> args, const char* expected = kSuccess) {
    args.insert(args.begin(), kStub);
    // -7 is a value the runner does not produce in these tests, so a flag or code that was left
    // unwritten shows up.
    Run r{0, -7, -7, {}};
    // The sink writes into r by reference, which holds because the runner is done with it when the
    // call returns.
    const OutputSink sink = [&r](std::string_view text) { r.shown.append(text); };
    r.result = RunConsoleTool(sink, args, true, &r.failFlag, expected, &r.exitCode);
    return r;
  }
};

struct VerdictCase {
  const char* label;
  std::vector<std::string> args;
  int failFlag;
};

class ToolRunnerVerdict : public ToolRunner, public testing::WithParamInterface<VerdictCase> {};

// The stub writes its pieces 50 ms apart, so the text can arrive over several reads. Searching
// each piece alone would miss "upd" followed by "ate". The flag is 0 when the text was found and 1
// when not.
TEST_P(ToolRunnerVerdict, FindsTheSuccessTextInTheWholeOutput) {
  const auto& c = GetParam();
  const Run r = run(c.args);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.failFlag, c.failFlag);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, ToolRunnerVerdict,
    testing::Values(
        VerdictCase{"one_piece", {"pieces", "OK.\nFlash memory update successful.\n"}, 0},
        VerdictCase{"split", {"pieces", "OK.\nFlash memory upd", "ate successful.\n"}, 0},
        VerdictCase{"split_letter_by_letter", {"pieces", "Flash memory ", "u", "p", "date successful"}, 0},
        VerdictCase{
            "more_lines_after", {"pieces", "Flash memory update successful.\n", "more\n", "lines\n"}, 0},
        VerdictCase{"different_text", {"pieces", "Flash memory update failed.\n"}, 1},
        VerdictCase{"nothing", {"silent"}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolRunner, OutputReachesLogAndSinkUnchanged) {
  const Run r = run({"pieces", "first\n", "second\n"});
  EXPECT_EQ(r.shown, "first\nsecond\n");
  EXPECT_EQ(log(), "first\nsecond\n");
}

// Covers zero bytes, line ends and values above 127; a log written in text form or through C
// strings would lose some of them.
TEST_F(ToolRunner, EveryByteReachesTheLog) {
  run({"bytes"});
  const std::string logged = log();
  ASSERT_EQ(logged.size(), 8u * 256u);
  for (std::size_t i = 0; i < logged.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(logged[i]), i % 256) << i;
}

// The sink gets the text up to the first zero byte, so "def" is missing there although the log has
// all 8 bytes.
TEST_F(ToolRunner, ZeroByteEndsTheTextButNotTheLog) {
  const Run r = run({"zero"});
  EXPECT_EQ(r.shown, "abc");
  EXPECT_EQ(log(), std::string("abc\0def\n", 8));
}

TEST_F(ToolRunner, StandardErrorIsDroppedUnlessAnErrorSinkTakesIt) {
  Run r = run({"errors"});
  EXPECT_EQ(r.shown, "before\nafter\n");
  EXPECT_EQ(log(), "before\nafter\n");

  theApp.OpenLog(dir.path());
  std::string shown, errors;
  int failFlag = -7;
  // The expected text occurs on standard error alone, so the flag of 1 proves that the check does
  // not look there.
  const int code =
      RunConsoleTool([&](std::string_view t) { shown.append(t); }, {kStub, "errors"}, true, &failFlag,
                     "the reason", nullptr, [&](std::string_view t) { errors.append(t); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown, "before\nafter\n");
  EXPECT_EQ(errors, "ERROR: the reason\n");
  EXPECT_EQ(failFlag, 1);  // the check reads the output alone
  const std::string logged = log();
  // The two streams come through separate channels, so the log is searched for both texts without
  // relying on their order.
  EXPECT_NE(logged.find("ERROR: the reason\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("after\n"), std::string::npos) << logged;
}

// No shell stands between the runner and the program: quotes survive, and $HOME and the semicolon
// mean nothing special.
TEST_F(ToolRunner, ArgumentsArriveUnchanged) {
  const Run r = run({"args", "with space", "\"quoted\"", "$HOME;ls"});
  EXPECT_EQ(r.shown, "[with space]\n[\"quoted\"]\n[$HOME;ls]\n");
}

// A missing file, a bare name and an empty argument list all give -1, set the fail flag and show
// "Error!". The exit code stays unwritten because no program ever ended.
TEST_F(ToolRunner, ProgramThatCannotStart) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{dir.file("missing")}, std::vector<std::string>{"stub_tool"},
        std::vector<std::string>{}}) {
    int failFlag = -7, exitCode = -7;
    std::string shown;
    const int result = RunConsoleTool([&](std::string_view t) { shown.append(t); }, argv, true, &failFlag,
                                      kSuccess, &exitCode);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(failFlag, 1);
    EXPECT_EQ(exitCode, -7);
    EXPECT_EQ(shown, "Error!");
  }
}

// The flag is written just when a check is asked for and there is a text to look for; lacking
// either one, the caller's value stays.
TEST_F(ToolRunner, WithoutCheckTheFailFlagIsUntouched) {
  int failFlag = -7;
  RunConsoleTool({}, {kStub, "silent"}, false, &failFlag, kSuccess, nullptr);
  EXPECT_EQ(failFlag, -7);
  RunConsoleTool({}, {kStub, "silent"}, true, &failFlag, nullptr, nullptr);
  EXPECT_EQ(failFlag, -7);
}

// The cases that once hung or spun the runner; each must end promptly.
struct EndCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  std::string shown;
};

class ToolRunnerEnd : public ToolRunner, public testing::WithParamInterface<EndCase> {};

TEST_P(ToolRunnerEnd, EndsWithTheChild) {
  const auto& c = GetParam();
  rusage before{}, after{};
  // RUSAGE_SELF leaves the child's time out, so what is measured is the runner's own work.
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const Run r = run(c.args);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  getrusage(RUSAGE_SELF, &after);
  const auto cpu_us = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
  };
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.result, c.exitCode);
  EXPECT_EQ(r.shown, c.shown);
  // A hang is for ever; a loaded machine makes a prompt end take seconds at most.
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  // Waiting is not spinning: the runner's own CPU time stays far below the wall time.
  EXPECT_LT(cpu_us(after) - cpu_us(before), 200000L);
}

// A process status keeps the low eight bits, so 259 arrives as 3. The flood writes 32 * 64 KiB = 2
// MiB to standard error, and would block for ever if nobody drained the pipe. The input case ends
// just if the runner gives the child an input that reaches its end.
INSTANTIATE_TEST_SUITE_P(
    Runner, ToolRunnerEnd,
    testing::Values(EndCase{"exit_code_259", {"exit", "259"}, 259 & 0xff, ""},
                    EndCase{"exit_code_1", {"exit", "1"}, 1, ""},
                    EndCase{"output_closed_early", {"close-early", "600"}, 0, "before close\n"},
                    EndCase{"much_stderr", {"stderr-flood"}, 0, "Flash memory update successful.\n"},
                    EndCase{"reads_its_input", {"stdin"}, 0, "input ended\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The grandchild inherits the output pipe and keeps it open for 30 s, so a runner that waited for
// the end of the output would pass the 15 s limit.
TEST_F(ToolRunner, GrandchildHoldingThePipeDoesNotKeepTheRunAlive) {
  const std::string pidFile = dir.file("grandchild.pid");
  const auto start = std::chrono::steady_clock::now();
  const Run r = run({"grandchild", pidFile});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::ifstream in(pidFile);
  int grandchild = 0;
  in >> grandchild;
  // Done before the checks so that the sleeper does not linger. The test for a positive number
  // matters, as kill with 0 would signal the test's own process group.
  if (grandchild > 0) kill(grandchild, SIGKILL);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.shown, "parent speaks\n");
  EXPECT_LT(elapsed, std::chrono::seconds(15)) << "the grandchild holds the pipe for 30 s";
}

// Follows the shell's convention: SIGTERM is 15, so both the result and the exit code are 128 + 15
// = 143.
TEST_F(ToolRunner, SignalEndsTheRunWithItsNumber) {
  int exitCode = 0;
  const int result =
      RunConsoleTool({}, {"/bin/sh", "-c", "kill -TERM $$"}, false, nullptr, nullptr, &exitCode);
  EXPECT_EQ(result, 128 + SIGTERM);
  EXPECT_EQ(exitCode, 128 + SIGTERM);
}

}  // namespace
