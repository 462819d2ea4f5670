// Tesstrace as a child process against the simulated adapter and a TAPLINK feeder on loopback.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "testbed/sim_adapter.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

namespace tesstrace {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using tessera::testkit::ChildProcess;
using tessera::testkit::kGenerousWait;
using tessera::testkit::Millis;
using tessera::testkit::TempDir;
using testbed::SimAdapter;
using testbed::TaplinkFeeder;
using ::testing::HasSubstr;
using ::testing::Not;

// A rule of 79 dashes with its line end, as it stands below the start line on the console and
// around the restart notice.
const std::string kDashes = std::string(79, '-') + "\n";

// A file that does not exist reads as empty text, so wait_for_log can poll before the log is
// created. Binary mode leaves line ends as they are, which the carriage return checks depend on.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's header, checked line by line, and what follows it.
std::string log_body(const std::string& log, const std::string& path) {
  std::istringstream lines(log);
  std::string line;
  std::vector<std::string> header;
  for (int i = 0; i < 7 && std::getline(lines, line); ++i) header.push_back(line);
  const std::string dashes(79, '-');
  EXPECT_EQ(header.size(), 7u);
  // The lines below index all seven entries. A fatal assertion cannot be used in a function that
  // returns a value, so a short header is reported above and left here with an empty body.
  if (header.size() != 7) return {};
  EXPECT_EQ(header[0], dashes);
  EXPECT_EQ(header[1], "TESSTRACE log output");
  EXPECT_EQ(header[2], dashes);
  // The starting time differs in each run, so only its form is checked.
  EXPECT_TRUE(std::regex_match(
      header[3], std::regex(R"(Date, starting time  : [A-Z][a-z]+ \d\d, \d{4} - \d\d:\d\d:\d\d)")))
      << header[3];
  EXPECT_EQ(header[4], "Target system IP     : 127.0.0.1");
  EXPECT_EQ(header[5], "Name of this logfile : " + path);
  EXPECT_EQ(header[6], dashes);
  std::size_t end = 0;
  // Goes from line end to line end; after seven rounds end is the offset of the first byte below
  // the header.
  for (int i = 0; i < 7; ++i) end = log.find('\n', end) + 1;
  return log.substr(end);
}

// The requests without keep-alives and without repeats in a row.
std::vector<std::string> request_sequence(const SimAdapter& adapter) {
  std::vector<std::string> seq;
  for (const std::string& r : adapter.requests()) {
    // Keep-alives and repeats depend on timing, so they have no fixed place in the order. A
    // dropped keep-alive does not break a run of repeats: <NTR>, <TRKAR>, <NTR>, <TR 1> becomes
    // <NTR>, <TR 1>.
    if (r == "<TRKAR>" || (!seq.empty() && seq.back() == r)) continue;
    seq.push_back(r);
  }
  return seq;
}

// Every request is whole: a request text rewritten during a re-send would show here.
void expect_well_formed_requests(const SimAdapter& adapter) {
  // regex_match must consume the whole request, so bytes left over from a longer request fail as
  // well as missing ones.
  static const std::regex kForm(R"(<START_TRACE>|<NTR>|<TRKAR>|<TR \d+>)");
  for (const std::string& r : adapter.requests()) EXPECT_TRUE(std::regex_match(r, kForm)) << r;
}

// Gives each test a directory of its own, a log path in it and one child process. A test queues
// the adapter's answers first, then starts the child, waits for text on the console or in the log,
// and ends with interrupt() or with the child's own exit.
class TesstraceTest : public ::testing::Test {
 protected:
  // Runs after the test body, also when a fatal assertion left it early, and destroys the child
  // while dir_ still exists.
  void TearDown() override { child_.reset(); }

  // The returned reference is valid until the next start or until TearDown, as child_ owns the
  // process object.
  ChildProcess& start(std::vector<std::string> args) {
    child_ = std::make_unique<ChildProcess>(std::string(TESSERA_PACKAGE_DIR) + "/tesstrace", args);
    return *child_;
  }

  // Host and port are positional and come first; the options follow in the order given. The
  // adapter must already exist, since its port is asked for here.
  ChildProcess& start_traced(const SimAdapter& adapter, std::vector<std::string> options) {
    std::vector<std::string> args = {"127.0.0.1", std::to_string(adapter.port())};
    args.insert(args.end(), options.begin(), options.end());
    return start(args);
  }

  // Reads the whole log afresh on each try. Text seen on the console does not by itself prove that
  // the log holds it too, so the log has a wait of its own.
  bool wait_for_log(std::string_view text, Millis timeout) {
    return tessera::testkit::wait_until([&] { return read_text(log_).find(text) != std::string::npos; },
                                        timeout);
  }

  // Ends the child with Ctrl+C and checks that nothing went wrong inside it.
  void interrupt() {
    child_->send_signal(SIGINT);
    // 130 for SIGINT. If the child still runs after the wait, the result is empty and does not
    // equal 130, so a hang fails here too.
    EXPECT_EQ(child_->wait_exit(kGenerousWait), 128 + SIGINT);
    expect_clean_errors();
  }

  // The address and thread sanitizers name themselves in their reports, while the undefined
  // behaviour sanitizer writes "runtime error" and by default lets the program go on, so the exit
  // code alone would not show it. Call this after the child has ended, when its error output is
  // complete.
  void expect_clean_errors() {
    EXPECT_THAT(child_->errors(), Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(child_->errors(), Not(HasSubstr("runtime error")));
  }

  TempDir dir_;
  // Initialized from dir_, so dir_ must stay declared before it.
  const std::string log_ = dir_.file("trace.log");
  std::unique_ptr<ChildProcess> child_;
};

TEST_F(TesstraceTest, MessagesArriveInOrderOnConsoleAndInLog) {
  SimAdapter adapter;
  // The three messages get the numbers 1 to 3, which the acknowledgements below repeat. Only the
  // first ends in a carriage return and line feed.
  adapter.queue_trace("first message\r\n");
  adapter.queue_trace("second message\n");
  adapter.queue_trace("third message\n");
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("third message\n", kGenerousWait)) << child.output();
  const std::string out = child.output();
  const std::string connecting =
      "Connecting to target 127.0.0.1 on port " + std::to_string(adapter.port()) + "...";
  EXPECT_TRUE(out.starts_with(connecting)) << out;
  // Compared from "OK." to the very end, so extra text between or after the messages fails as
  // well.
  EXPECT_EQ(out.substr(out.find("OK.\n")), "OK.\nStart tracing (logfile: " + log_ + ").\n" + kDashes +
                                               "first message\r\nsecond message\nthird message\n");
  // A carriage return reaches the console but not the log.
  EXPECT_EQ(log_body(read_text(log_), log_), "first message\nsecond message\nthird message\n");
  std::vector<std::string> seq = request_sequence(adapter);
  // Must be fatal: begin() + 5 below is valid only with five requests or more.
  ASSERT_GE(seq.size(), 5u);
  // The trace is started, the first message is asked for with <NTR>, and each <TR n> then
  // acknowledges message n. Requests after the fifth are left open, since they depend on when the
  // child is stopped.
  EXPECT_THAT(std::vector(seq.begin(), seq.begin() + 5),
              ::testing::ElementsAre("<START_TRACE>", "<NTR>", "<TR 1>", "<TR 2>", "<TR 3>"));
  expect_well_formed_requests(adapter);
  interrupt();
}

TEST_F(TesstraceTest, WithoutLogFile) {
  SimAdapter adapter;
  adapter.queue_trace("only on the console\n");
  ChildProcess& child = start_traced(adapter, {"nonstop", "PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("only on the console\n", kGenerousWait)) << child.output();
  EXPECT_THAT(child.output(),
              HasSubstr("OK.\nStart tracing (no logfile).\n" + kDashes + "only on the console\n"));
  interrupt();
  // "nonstop" was taken as the option, not as a file name.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(TesstraceTest, TimestampsStartEveryFurtherLine) {
  SimAdapter adapter;
  adapter.queue_trace("start\nline two\nline three\n");
  ChildProcess& child = start_traced(adapter, {log_, "TIMESTAMP", "PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("line three\n", kGenerousWait)) << child.output();
  ASSERT_TRUE(wait_for_log("line three", kGenerousWait));
  // A stamp such as "05/11/24,10:20:30: " in form only, since the clock is not under the test's
  // control.
  const std::string stamp = R"(\d\d/\d\d/\d\d,\d\d:\d\d:\d\d: )";
  // A stamp is written after each line end, not before each line. Three line ends therefore give
  // three stamps: the first line has none, and the last stamp stands alone at the end with no text
  // after it.
  const std::regex expected("start\n" + stamp + "line two\n" + stamp + "line three\n" + stamp);
  const std::string out = child.output();
  EXPECT_TRUE(std::regex_match(out.substr(out.find("start\n")), expected)) << out;
  EXPECT_TRUE(std::regex_match(log_body(read_text(log_), log_), expected)) << read_text(log_);
  interrupt();
}

TEST_F(TesstraceTest, ControlCharactersStayOffTheTerminalButInTheLog) {
  SimAdapter adapter;
  // The text goes in as Windows-1252 bytes and comes out as UTF-8: FC becomes C3 BC, DF becomes C3
  // 9F and 9B becomes E2 80 BA. Read as Latin-1, 9B would be a control character that opens a
  // terminal sequence. The literal is cut after DF and 9B because the next characters are hex
  // digits and would join the escape.
  adapter.queue_trace(
      "alert\x1b[2J\x07 Gr\xfc\xdf"
      "e\x9b"
      "1m\r\n");
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=100"});
  ASSERT_TRUE(
      child.wait_for_output("Gr\xc3\xbc\xc3\x9f"
                            "e",
                            kGenerousWait))
      << child.output();
  ASSERT_TRUE(wait_for_log("alert", kGenerousWait));
  const std::string out = child.output();
  // Only the escape and bell bytes are taken out, so the rest of the clear-screen sequence, "[2J",
  // remains as harmless plain text.
  EXPECT_THAT(out, HasSubstr("alert[2J Gr\xc3\xbc\xc3\x9f"
                             "e\xe2\x80\xba"
                             "1m\r\n"));
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  // The log gets the same conversion to UTF-8 but keeps escape and bell; it loses only the
  // carriage return.
  EXPECT_EQ(log_body(read_text(log_), log_),
            "alert\x1b[2J\x07 Gr\xc3\xbc\xc3\x9f"
            "e\xe2\x80\xba"
            "1m\n");
  interrupt();
}

TEST_F(TesstraceTest, RepeatedMessageIsAcknowledgedButNotShownAgain) {
  SimAdapter adapter;
  // The second message has the number of the first but a different text, so showing it again would
  // be visible. <WHO> is no known answer and must be reported without stopping the trace, and
  // message 2 shows that the trace goes on after both.
  adapter.queue_trace_message(1, "one\n");
  adapter.queue_trace_message(1, "one again\n");
  adapter.queue_trace_raw("<WHO>");
  adapter.queue_trace_message(2, "two\n");
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("two\n", kGenerousWait)) << child.output();
  ASSERT_TRUE(wait_for_log("two", kGenerousWait));
  // The rule can stand in the pattern as it is, since a dash has no special meaning outside
  // brackets. The time before "unknown msg" is matched by form only.
  const std::regex expected(kDashes + R"(one\n\d\d:\d\d:\d\d unknown msg: ><WHO><\ntwo\n)");
  const std::string out = child.output();
  EXPECT_TRUE(std::regex_match(out.substr(out.find(kDashes)), expected)) << out;
  EXPECT_TRUE(std::regex_match(kDashes + log_body(read_text(log_), log_), expected)) << read_text(log_);
  // The repeat has to be acknowledged too: an adapter that sends a message again has not taken
  // note of the first acknowledgement.
  EXPECT_GE(adapter.request_count("<TR 1>"), 2u);
  EXPECT_EQ(adapter.trace_pending(), 0u);
  interrupt();
}

TEST_F(TesstraceTest, KeepAlivesWhileTheAdapterHasNothing) {
  SimAdapter adapter;
  ChildProcess& child = start_traced(adapter, {"PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("Start tracing", kGenerousWait)) << child.output();
  // Each keep-alive answer is acknowledged with the number of the last message: none yet.
  ASSERT_TRUE(adapter.wait_for_request("<TRKAR>", 5, kGenerousWait));
  ASSERT_TRUE(adapter.wait_for_request("<TR 0>", 1, kGenerousWait));
  // Queued only after five keep-alives, so it shows that an idle stretch does not stall the trace.
  adapter.queue_trace("late message\n");
  EXPECT_TRUE(child.wait_for_output("late message\n", kGenerousWait)) << child.output();
  // Answered keep-alives count as signs of life, so idling must not report a time-out.
  EXPECT_THAT(child.output(), Not(HasSubstr("timeout")));
  expect_well_formed_requests(adapter);
  interrupt();
}

// Answers that come as late as one period make the watch thread re-send while the main
// thread moves on to the next request; every datagram must still be whole.
TEST_F(TesstraceTest, RequestsStayWholeWhileKeepAlivesAreResent) {
  SimAdapter adapter;
  testbed::FaultPlan late;
  late.reply_delay = 100ms;
  adapter.set_fault_plan(late);
  for (int i = 1; i <= 30; ++i) adapter.queue_trace("late " + std::to_string(i) + "\n");
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("late 30\n", kGenerousWait)) << child.output();
  ASSERT_TRUE(wait_for_log("late 30\n", kGenerousWait));
  std::string expected;
  for (int i = 1; i <= 30; ++i) expected += "late " + std::to_string(i) + "\n";
  // Equality over all thirty lines catches a message that a re-send made appear twice or vanish,
  // as well as a changed order.
  EXPECT_EQ(log_body(read_text(log_), log_), expected);
  // Makes sure the run had keep-alives in it; without them the check for whole requests would
  // prove little.
  EXPECT_GE(adapter.request_count("<TRKAR>"), 10u);
  expect_well_formed_requests(adapter);
  interrupt();
}

TEST_F(TesstraceTest, RestartStartsTheTraceAgainInTheSameLog) {
  SimAdapter adapter;
  adapter.queue_trace("before\n");
  adapter.queue_trace_restart();
  // Numbering begins again at 1 after a restart, and "before" was number 1 as well. Tesstrace must
  // forget the last number on a restart, or it would take "after" for a repeat and not show it.
  adapter.queue_trace_message(1, "after\n");
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=100"});
  ASSERT_TRUE(child.wait_for_output("after\n", kGenerousWait)) << child.output();
  ASSERT_TRUE(wait_for_log("after", kGenerousWait));
  const std::string out = child.output();
  // Three dots are required, and any number of further ones may follow before "OK.", since their
  // count depends on how long the new start takes.
  const std::regex expected("before\n" + kDashes + R"(Target system is restarted\.\.\.\.*OK\.\n)" + kDashes +
                            "after\n");
  EXPECT_TRUE(std::regex_match(out.substr(out.find("before\n")), expected)) << out;
  // The log words the restart differently from the console and holds no progress dots. It has one
  // header only, as the same file is carried on.
  EXPECT_EQ(log_body(read_text(log_), log_),
            "before\n" + kDashes + "Target system has been restarted.\n" + kDashes + "after\n");
  // A restart goes through the whole start again, so both opening requests are seen a second time.
  EXPECT_GE(adapter.request_count("<START_TRACE>"), 2u);
  EXPECT_GE(adapter.request_count("<NTR>"), 2u);
  interrupt();
}

TEST_F(TesstraceTest, AdapterWithoutTraceSupport) {
  testbed::AdapterConfig config;
  // Makes the adapter refuse <START_TRACE>, so the run ends before any tracing.
  config.trace_supported = false;
  SimAdapter adapter("127.0.0.1", 0, config);
  ChildProcess& child = start_traced(adapter, {log_});
  EXPECT_EQ(child.wait_exit(kGenerousWait), 1);
  EXPECT_THAT(child.output(),
              ::testing::EndsWith("...ERR.\nERROR: target does not support \"<START_TRACE>\" command.\n"));
  // The log file is created only once the start has succeeded, so a failed start leaves no file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(log_));
  expect_clean_errors();
}

TEST_F(TesstraceTest, UnsupportedAnswerWhileTracing) {
  SimAdapter adapter;
  adapter.queue_trace("shown\n");
  // The same refusal as at the start, but sent in the middle of a running trace.
  adapter.queue_trace_raw("<UNSUPPORTED_COMMAND_ERROR>");
  ChildProcess& child = start_traced(adapter, {"PERIOD=100"});
  EXPECT_EQ(child.wait_exit(kGenerousWait), 1);
  // Here the error names <TRKAR>, not <START_TRACE>, and the message received before it has still
  // been shown.
  EXPECT_THAT(child.output(),
              ::testing::EndsWith("shown\nERROR: target does not support \"<TRKAR>\" command.\n"));
  expect_clean_errors();
}

TEST_F(TesstraceTest, LogFileThatCannotBeCreated) {
  SimAdapter adapter;
  // The folder "missing" is not created by the test, so the log file cannot be opened in it.
  const std::string bad = dir_.file("missing/trace.log");
  ChildProcess& child = start_traced(adapter, {bad});
  EXPECT_EQ(child.wait_exit(kGenerousWait), 1);
  // Compares the whole error output, so a sanitizer report would fail here without a check of its
  // own.
  EXPECT_EQ(child.errors(), "\nERROR: cannot open file '" + bad + "'.\n");
}

// The one run of the start time-out: the same 30 s whatever the period.
TEST_F(TesstraceTest, SilentAdapterTimesOutAfterThirtySeconds) {
  SimAdapter adapter;
  testbed::FaultPlan silent;
  silent.silent = true;
  adapter.set_fault_plan(silent);
  const auto started = std::chrono::steady_clock::now();
  // Neither the shorter period nor NONSTOP may change the start time-out, which is why both are
  // given.
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=500", "NONSTOP"});
  // The wait has to outlast the 30 s under test, or a correct run would be cut short and give no
  // code.
  std::optional<int> code = child.wait_exit(30s + kGenerousWait);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(code, 1);
  // One second of slack below 30 s, while the upper limit leaves room for a slow start and exit.
  EXPECT_GE(elapsed, 29s);
  EXPECT_LE(elapsed, 45s) << "the start time-out of 30 s, stretched a little on a loaded machine";
  // NONSTOP does not hold the start: a progress character each second, then the two lines.
  const std::regex expected(
      R"(Connecting to target 127\.0\.0\.1 on port \d+\.\.\.(\.{25,31})timeout\.\nTarget system not responding\.\n)");
  EXPECT_TRUE(std::regex_match(child.output(), expected)) << child.output();
  // The log path was given, but tracing never began, so no file may exist.
  EXPECT_FALSE(std::filesystem::exists(log_));
  expect_clean_errors();
}

// The one run of the keep-alive time-out: with NONSTOP it is reported and logged, and the
// trace goes on when the adapter answers again.
TEST_F(TesstraceTest, NonstopOutlastsTheKeepAliveTimeout) {
  SimAdapter adapter;
  adapter.queue_trace("before the silence\n");
  // No PERIOD is given, so this runs with the default.
  ChildProcess& child = start_traced(adapter, {log_, "NONSTOP"});
  ASSERT_TRUE(child.wait_for_output("before the silence\n", kGenerousWait)) << child.output();
  testbed::FaultPlan silent;
  silent.silent = true;
  // Set only after a message has arrived, so it is the keep-alive time-out that is met and not the
  // one of the start.
  adapter.set_fault_plan(silent);
  const std::string text = "Keep-alive timeout (30 secs), target system no longer responding.\n";
  ASSERT_TRUE(child.wait_for_output(text, 30s + kGenerousWait)) << child.output();
  // A short wait: that the tool goes on, silence is the expected outcome.
  EXPECT_FALSE(child.wait_exit(500ms).has_value()) << "ended: " << child.output();
  // A default plan takes the silence away again; the child has not been restarted in between.
  adapter.set_fault_plan({});
  adapter.queue_trace("after the silence\n");
  ASSERT_TRUE(child.wait_for_output("after the silence\n", kGenerousWait)) << child.output();
  ASSERT_TRUE(wait_for_log("after the silence", kGenerousWait));
  // Equality also shows that the time-out is logged just once, in its place between the two
  // messages.
  EXPECT_EQ(log_body(read_text(log_), log_), "before the silence\n" + text + "after the silence\n");
  interrupt();
}

// Ctrl+C while messages stream in: the log holds whole messages, numbered without a gap, and
// every message the console showed.
TEST_F(TesstraceTest, CtrlCKeepsEveryMessageWholeInTheLog) {
  SimAdapter adapter;
  // Long lines make each message a larger write, so a message that was cut short has more places
  // to show it.
  const std::string padding(300, 'x');
  // Far more than a loaded machine lets the test deliver before its Ctrl+C.
  constexpr int kMessages = 20000;
  for (int i = 1; i <= kMessages; ++i) {
    adapter.queue_trace("message " + std::to_string(i) + " " + padding + "\n");
  }
  ChildProcess& child = start_traced(adapter, {log_, "PERIOD=100"});
  // Guarantees that the stream is under way when the signal is sent; the stop then falls at an
  // arbitrary point in it.
  ASSERT_TRUE(child.wait_for_output("message 50 ", kGenerousWait)) << child.output();
  child.send_signal(SIGINT);
  EXPECT_EQ(child.wait_exit(kGenerousWait), 128 + SIGINT);
  const std::string body = log_body(read_text(log_), log_);
  std::istringstream lines(body);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Line n must be message n in full, so a gap, a repeat, a changed order or a truncated line
    // stops the test at the first wrong line.
    ASSERT_EQ(line, "message " + std::to_string(count) + " " + padding);
  }
  // getline also returns a last line that lacks its line end, so a stop between the text and its
  // line end would pass the loop; this catches it.
  EXPECT_TRUE(body.empty() || body.back() == '\n');
  // Message 50 was seen on the console before the signal, so the log must hold at least that many.
  EXPECT_GE(count, 50);
  // If all messages had arrived, the signal would have hit an idle trace and the test would have
  // shown nothing.
  EXPECT_LT(count, kMessages) << "the stop came after the stream ended";
  const std::string out = child.output();
  const std::size_t last = out.rfind("message ");
  // The number starts 8 characters on, after "message ", and atoi stops at the space behind it. If
  // the console output breaks off inside the number, the value only gets smaller: 12 instead of
  // 123 still satisfies the comparison. rfind cannot fail here, as message 50 was found earlier.
  EXPECT_LE(std::atoi(out.c_str() + last + 8), count);
  expect_clean_errors();
}

// errors_begin is compared only with the start of the error output, so a row may leave out the
// usage text that follows.
struct ArgumentErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string errors_begin;
};

// Test names carry the case; the case itself prints as its name.
void PrintTo(const ArgumentErrorCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base beside the one of TesstraceTest.
class TesstraceArguments : public TesstraceTest, public ::testing::WithParamInterface<ArgumentErrorCase> {};

TEST_P(TesstraceArguments, RejectedWithExitOne) {
  ChildProcess& child = start(GetParam().args);
  EXPECT_EQ(child.wait_exit(kGenerousWait), 1);
  EXPECT_TRUE(child.errors().starts_with(GetParam().errors_begin)) << child.errors();
  // Arguments are checked before anything is printed, so not even the "Connecting" line appears.
  EXPECT_EQ(child.output(), "");
}

// The addresses and ports need nobody listening, since each row is refused before a connection is
// tried. The period rows lie outside both ends of 100 to 30000, with 30001 just one above, and the
// message quotes the value as typed. Port 0 gets the usage text without an ERROR line. The host
// must be a dotted IPv4 address; a name is refused.
const ArgumentErrorCase kArgumentErrors[] = {
    {"NoArguments", {}, "Tessera tracer, version 3.0.8\nUsage: tesstrace <hostname> <port>"},
    {"OneArgument", {"127.0.0.1"}, "\nERROR: invalid number of arguments\nUsage: tesstrace"},
    {"PortZero", {"127.0.0.1", "0"}, "Usage: tesstrace <hostname>"},
    {"PeriodZero",
     {"127.0.0.1", "4000", "PERIOD=0"},
     "\nERROR: invalid period '0': PERIOD= takes 100 to 30000 milliseconds.\n"},
    {"PeriodTooShort", {"127.0.0.1", "4000", "x.log", "PERIOD=5"}, "\nERROR: invalid period '5'"},
    {"PeriodTooLong", {"127.0.0.1", "4000", "PERIOD=30001"}, "\nERROR: invalid period '30001'"},
    {"HostNameNotAddress",
     {"adapter.example", "4000"},
     "\nERROR: 'adapter.example' is not a dotted IPv4 address.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TesstraceArguments, ::testing::ValuesIn(kArgumentErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// TAPLINK mode against the feeder.

std::uint16_t unused_port() {
  // Binding with port 0 lets the system choose a free port, and getsockname reads back which one.
  // The socket never listens and is closed before the return, so a connection to that port is
  // refused. The port is not reserved for the caller afterwards.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST_F(TesstraceTest, TaplinkFramesAcrossReads) {
  // The first read ends inside the opener, the third has a NUL inside the text, and the fourth
  // closes the frame and goes on with bytes outside it. The reads give nothing, "hel", "lo wor"
  // and "ld" with the rest of the line, which makes one "hello world". The pause of 20 ms helps
  // them to arrive as separate reads.
  TaplinkFeeder feeder("127.0.0.1", 0,
                       {"boot noise\xC1"s, "\x02\x00hel"s, "lo\x00 wor"s, "ld\x1b[2J\r\n\xC0 dropped "s,
                        TaplinkFeeder::frame("second line\n")},
                       20ms, false);
  ChildProcess& child = start({"127.0.0.1", std::to_string(feeder.port()), log_, "TAPLINK", "TIMESTAMP"});
  ASSERT_TRUE(child.wait_for_output("second line\n", kGenerousWait)) << child.output();
  ASSERT_TRUE(wait_for_log("second line", kGenerousWait));
  // TIMESTAMP is given, yet no stamp is expected: text from TAPLINK is passed on without one. The
  // escape byte is taken out for the console as in the other mode.
  EXPECT_EQ(child.output(), "Connecting to TAPLINK 127.0.0.1 on port " + std::to_string(feeder.port()) +
                                "...OK.\nStart tracing (logfile: " + log_ + ").\n" + kDashes +
                                "hello world[2J\r\nsecond line\n");
  // As with the adapter, the log keeps the escape byte and drops the carriage return.
  EXPECT_EQ(log_body(read_text(log_), log_), "hello world\x1b[2J\nsecond line\n");
  interrupt();
}

TEST_F(TesstraceTest, TaplinkProbeClosingEndsTesstrace) {
  // The last argument makes the feeder close the connection after its text, where the test before
  // keeps it open.
  TaplinkFeeder feeder("127.0.0.1", 0, {TaplinkFeeder::frame("last words\n")}, 20ms, true);
  // NONSTOP covers silence only; a connection closed by the other side still ends the program with
  // 1.
  ChildProcess& child = start({"127.0.0.1", std::to_string(feeder.port()), "TAPLINK", "NONSTOP"});
  EXPECT_EQ(child.wait_exit(kGenerousWait), 1);
  // Text that arrived before the close must still be shown in full.
  EXPECT_THAT(child.output(), ::testing::EndsWith(kDashes + "last words\n"));
  EXPECT_EQ(child.errors(), "\nERROR: TAPLINK connection closed by remote host.\n");
}

TEST_F(TesstraceTest, TaplinkWithoutProbe) {
  ChildProcess& child = start({"127.0.0.1", std::to_string(unused_port()), "TAPLINK"});
  EXPECT_EQ(child.wait_exit(kGenerousWait), 1);
  // A refused TCP connection is not a reset: Windows Sockets reports it as 10061.
  EXPECT_EQ(child.errors(), "FAILED (error 10061).\n");
}

}  // namespace
}  // namespace tesstrace
