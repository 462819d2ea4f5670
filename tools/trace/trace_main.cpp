/*
 * Runs the tracer from the command line to the end of the process. After the arguments are parsed,
 * Tracer sets up one link, starts its watch thread and then follows one of two endless paths. A
 * TAPLINK probe is connected by polling and its byte stream is decoded into text. An adapter is
 * asked to start tracing, and its numbered messages are then fetched and acknowledged one at a
 * time until it restarts, which leads back to the start request. Both paths share the global link,
 * which also holds the log file, and write to the log before the console.
 */
#include "tools/trace/trace_main.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/link/target_link.h"
#include "tools/trace/stop_signals.h"
#include "tools/trace/taplink_frames.h"
#include "tools/trace/trace_answer.h"
#include "tools/trace/trace_options.h"
#include "tools/trace/trace_text.h"

namespace tesstrace {

namespace {

using tessera::TargetLink;

constexpr std::string_view kStartTrace = "<START_TRACE>";
constexpr std::string_view kFirstRequest = "<NTR>";
constexpr std::string_view kKeepAliveRequest = "<TRKAR>";
constexpr std::size_t kAnswerSize = 1024;
constexpr std::size_t kStreamReadSize = 1024;
constexpr int kTaplinkPeriodMs = 1000;
constexpr int kTaplinkThreshold = 30;
constexpr int kConnectRetryMs = 10;
// Larger than the longest message can grow (1023 bytes, each line feed turned into a
// 20-character timestamp, each character up to 3 bytes of UTF-8), so that every message
// reaches the file with one write.
constexpr std::size_t kLogBufferSize = 1 << 17;

// One link for the whole process: the watch thread works on it while Tracer changes its fields, so
// the phase settings are made before the wait they apply to.
TargetLink g_link{tessera::kTraceLink};

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The flush matters because texts such as "Connecting to target ..." end without a line feed and
// could otherwise stay in the buffer during the wait.
void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void print_usage(std::string_view program) {
  std::fputs(usage_text(program).c_str(), stderr);
  std::exit(1);
}

// Keeps a reference to the options, so they must outlive the object; trace_main holds both in the
// same frame, and run() does not return.
class Tracer {
 public:
  Tracer(const TraceOptions& options, std::string program)
      : options_(options), program_(std::move(program)) {}

  [[noreturn]] void run() {
    g_link.stream = options_.taplink;
    // The host is not looked up by name: a text that is no dotted IPv4 address ends the program
    // here, before the watch thread and the socket exist.
    if (!tessera::link_set_target(g_link, options_.host.c_str(), options_.port).ok) {
      std::fprintf(stderr, "\nERROR: '%s' is not a dotted IPv4 address.\n", options_.host.c_str());
      std::exit(1);
    }
    g_link.progress_char = '.';
    g_link.nonstop = options_.nonstop ? 1 : 0;
    tessera::link_start_watch_thread(g_link);
    if (options_.taplink) {
      connect_taplink();
      // stream_loop() does not return, so the adapter protocol below is reached only without
      // TAPLINK.
      stream_loop();
    }
    print("Connecting to target " + options_.host + " on port " + std::to_string(options_.port) + "...");
    tessera::link_open_socket(g_link);
    tessera::link_connect(g_link);
    trace_loop();
  }

 private:
  // The watch thread times the pending connection like a silent adapter: one progress
  // character per second and the time-out text every 30 s.
  void connect_taplink() {
    print("Connecting to TAPLINK " + options_.host + " on port " + std::to_string(options_.port) + "...");
    g_link.period_ms = kTaplinkPeriodMs;
    g_link.threshold = kTaplinkThreshold;
    tessera::link_set_texts(g_link, "FAILED (connection timed out, %ld secs).\n", "");
    g_link.waiting = 1;
    tessera::link_open_socket(g_link);
    // With the socket non-blocking, a pending connection returns at once and is tried again every
    // 10 ms. The wait goes into the nanosecond field alone, so kConnectRetryMs has to stay below
    // 1000.
    tessera::link_set_blocking(g_link, false);
    while (tessera::link_connect(g_link) == 0) {
      struct timespec pause {
        0, kConnectRetryMs * 1000000L
      };
      nanosleep(&pause, nullptr);
    }
    // The wait is over, so the counts gathered while connecting are cleared and do not carry over
    // into the tracing.
    g_link.waiting = 0;
    g_link.periods = 0;
    g_link.progress_tick = 0;
    print("OK.\n");
    // stream_loop() relies on a blocking read; without this it would see a negative result
    // whenever no data is pending.
    tessera::link_set_blocking(g_link, true);
  }

  [[noreturn]] void stream_loop() {
    start_log_or_announce();
    // The reader lives as long as the stream, because read boundaries need not match frame
    // boundaries; a read may therefore yield no text yet.
    TaplinkFrameReader frames;
    std::vector<char> buffer(kStreamReadSize + 1);
    for (;;) {
      int received = tessera::link_receive(g_link, buffer.data(), static_cast<int>(buffer.size()));
      if (received == 0) {
        // The probe has gone; without this the read would return nothing forever.
        std::fputs("\nERROR: TAPLINK connection closed by remote host.\n", stderr);
        tessera::link_exit(g_link, 1);
      }
      if (received < 0) tessera::link_exit(g_link, 1);  // the link has stopped
      std::string text = frames.feed(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
      if (!text.empty()) show(text);
    }
  }

  [[noreturn]] void trace_loop() {
    std::string request(kStartTrace);
    bool first_start = true;
    for (;;) {
      // Both the first start and a later restart wait here for the start of tracing, but the hint
      // that the target does not respond belongs to the first start.
      set_phase("timeout.\n", first_start ? "Target system not responding." : "", 0);
      handshake(request);
      print("OK.\n");
      if (first_start) {
        // The log is opened once. Opening it again after a restart would empty it, since the file
        // mode is "w".
        start_log_or_announce();
      } else {
        print(dash_line());
      }
      first_start = false;
      message_phase(request);
    }
  }

  void set_phase(std::string_view timeout_text, std::string_view hint, int quiet) {
    tessera::link_set_texts(g_link, timeout_text, hint);
    g_link.quiet = quiet;
    g_link.period_ms = options_.period_ms;
    // Keeps the time-out near 30 s whatever the period: 1000 ms gives 30 periods, 100 ms gives
    // 300.
    g_link.threshold = kMaxPeriodMs / options_.period_ms;
  }

  // Sends the request again after any answer that neither accepts nor refuses it, an empty one
  // included, so leftover trace messages are passed over here.
  void handshake(const std::string& request) {
    for (;;) {
      tessera::link_send(g_link, request.data(), static_cast<int>(request.size()));
      std::string_view answer = receive();
      if (answer.starts_with("<OK_TRACE>")) return;
      if (answer.starts_with("<UNSUPPORTED_COMMAND_ERROR>")) {
        print("ERR.\nERROR: target does not support \"" + request + "\" command.\n");
        tessera::link_exit(g_link, 1);
      }
    }
  }

  // Fetches messages until the adapter announces a restart; leaves request at "<START_TRACE>".
  void message_phase(std::string& request) {
    request = kFirstRequest;
    // Starts below 0 so that a message numbered 0 is shown. Both counters start afresh after a
    // restart, when the adapter may number from the beginning again.
    int highest_shown = -1;
    int last_received = 0;
    set_phase("Keep-alive timeout (%ld secs), target system no longer responding.\n", "", 1);
    for (;;) {
      tessera::link_send(g_link, request.data(), static_cast<int>(request.size()));
      // While the answer is awaited the watch thread sends keep-alives, not the request.
      bool taken = false;
      // Stays on the same request until a log message or a keep-alive answer arrives; unknown and
      // empty answers lead to another receive without a new send.
      while (!taken) {
        request = kKeepAliveRequest;
        tessera::link_set_last_sent(g_link, request.data(), static_cast<int>(request.size()));
        std::string_view answer = receive();
        TraceAnswer parsed = classify_answer(answer);
        switch (parsed.kind) {
          case AnswerKind::log_message:
            // A repeated message is acknowledged again but not shown twice: after 7, a second 7 or
            // a late 6 is skipped, yet "<TR 7>" or "<TR 6>" still goes out.
            if (parsed.number > highest_shown) {
              highest_shown = parsed.number;
              show(options_.timestamp ? insert_timestamps(parsed.text, local_now())
                                      : std::string(parsed.text));
            }
            last_received = parsed.number;
            request = "<TR " + std::to_string(parsed.number) + ">";
            taken = true;
            break;
          case AnswerKind::keep_alive:
            // Repeats the acknowledgement of the last message received, or "<TR 0>" when there has
            // been none.
            request = "<TR " + std::to_string(last_received) + ">";
            taken = true;
            break;
          case AnswerKind::restarted:
            write_log(dash_line() + "Target system has been restarted.\n" + dash_line());
            // The console line stays open, because trace_loop() completes it with "OK." after the
            // next handshake.
            print(dash_line() + "Target system is restarted...");
            request = kStartTrace;
            return;
          case AnswerKind::unsupported:
            print("ERROR: target does not support \"" + request + "\" command.\n");
            tessera::link_exit(g_link, 1);
          case AnswerKind::other: {
            std::string line = clock_time(local_now()) + " unknown msg: >" + std::string(answer) + "<\n";
            write_log(log_text(line));
            print(console_text(line));
            break;
          }
          case AnswerKind::trace_ok:
          case AnswerKind::empty:
            break;
        }
      }
    }
  }

  // The answer buffer is cleared before each receive and read as text up to its first NUL.
  std::string_view receive() {
    // Views returned earlier point into this buffer and lose their text here, so an answer must be
    // used up before the next receive().
    std::memset(answer_, 0, sizeof answer_);
    tessera::link_receive(g_link, answer_, sizeof answer_);
    return std::string_view(answer_, std::strlen(answer_));
  }

  void start_log_or_announce() {
    if (options_.log_file.empty()) {
      print("Start tracing (no logfile).\n" + dash_line());
      return;
    }
    std::FILE* file = std::fopen(options_.log_file.c_str(), "w");
    if (file == nullptr) {
      std::fprintf(stderr, "\nERROR: cannot open file '%s'.\n", options_.log_file.c_str());
      tessera::link_exit(g_link, 1);
    }
    // Must come before the first write, as setvbuf is only valid on a stream not yet used.
    std::setvbuf(file, nullptr, _IOFBF, kLogBufferSize);
    // From here on write_log() writes; while the link has no file it returns without doing
    // anything.
    g_link.file = file;
    write_log(log_header(program_, local_now(), options_.host, options_.log_file));
    print("Start tracing (logfile: " + options_.log_file + ").\n" + dash_line());
  }

  // Trace text as the adapter or the probe sent it: converted for the console, and into
  // the log without carriage returns.
  // The log comes first, so that a message already on the console is in the log as well
  // when the user stops the program.
  void show(std::string_view ansi) {
    write_log(log_text(ansi));
    print(console_text(ansi));
  }

  void write_log(std::string_view text) {
    std::FILE* file = g_link.file;
    if (file == nullptr) return;
    // Held until the function returns, so it covers the write and the flush together.
    LogWriteGuard guard;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
  }

  const TraceOptions& options_;
  const std::string program_;
  char answer_[kAnswerSize];
};

}  // namespace

int trace_main(int argc, char** argv) {
  const std::string program = program_name_from_path(argc > 0 ? argv[0] : "tesstrace");
  // With argc 0 there is no program name to step over, and the range is empty.
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedArguments parsed = parse_trace_arguments(args);
  if (parsed.problem != ArgumentProblem::none) {
    std::fputs(argument_problem_text(parsed, program).c_str(), stderr);
    if (usage_follows(parsed.problem)) print_usage(program);
    std::exit(1);
  }
  // Installed before the link opens a socket or a log file, so the handlers are in place for the
  // whole trace.
  install_stop_handlers();
  Tracer tracer(parsed.options, program);
  tracer.run();
}

}  // namespace tesstrace
