// simadapter: a simulated network adapter on a loopback address, for demos and scripts.
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "testbed/clock_commands.h"
#include "testbed/peer_program.h"
#include "testbed/sim_adapter.h"

namespace {

// Turns command-line options into an adapter configuration, a fault plan and a list of trace
// texts, then runs one simulated adapter until a stop signal arrives. Options are read in full
// before any socket is opened, so a bad argument ends the program without serving. The adapter
// answers on its own thread; the main thread only sets it up, waits and stops it. Failures,
// whether from parsing or from exceptions during serving, leave through fail, whose result becomes
// the exit status.
void print_usage(std::FILE* out) {
  // fault_help returns a string_view, which need not end in a NUL as %s requires; the temporary
  // string adds one and lives until fprintf returns.
  std::fprintf(out,
               "Usage: simadapter [options]\n"
               "Serves the adapter's UDP text protocol until SIGINT or SIGTERM.\n"
               "  --address A        loopback address to bind (default 127.0.0.1)\n"
               "  --port P           UDP port (default 4000; 0 = any free port)\n"
               "  --version-text T   text after \"<VERSION> \" in the version answer\n"
               "  --mac MAC          MAC address in the \"show syspar\" answer (00-11-22-33-44-55)\n"
               "  --reset-silence MS how long the adapter stays silent after RESET (3000)\n"
               "  --update-silence MS how long it stays silent after a boot-loader or disk update (0)\n"
               "  --updated-version T version text after a disk update\n"
               "  --trace TEXT       queue a trace message (repeatable)\n"
               "  --no-trace         answer <START_TRACE> with <UNSUPPORTED_COMMAND_ERROR>\n"
               "  --fault SPEC       add a fault (repeatable); SPEC is one of:\n%s"
               "  --print-port       print the bound port on standard output\n"
               "  --quiet            do not log requests on standard error\n"
               "  --help             show this text\n",
               std::string(testbed::fault_help()).c_str());
}

int fail(const std::string& message) { return testbed::program_failure("simadapter", message); }

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  long port = 4000;
  testbed::AdapterConfig config;
  config.keep_upload_data = false;  // the program has no way to hand the bytes out
  testbed::FaultPlan plan;
  std::vector<std::string> trace;
  bool print_port = false;
  bool quiet = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances i past the value, so the loop does not read it as an option. The next argument is
    // taken whatever it looks like: "--mac --quiet" makes "--quiet" the MAC text. At the end of
    // argv it gives nullptr.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") {
      print_usage(stdout);
      return 0;
    } else if (arg == "--print-port") {
      print_port = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--no-trace") {
      config.trace_supported = false;
    } else if (arg == "--address" || arg == "--port" || arg == "--version-text" || arg == "--fault" ||
               arg == "--trace" || arg == "--mac" || arg == "--reset-silence" || arg == "--update-silence" ||
               arg == "--updated-version") {
      const char* v = value();
      if (!v) return fail("option " + std::string(arg) + " needs a value");
      if (arg == "--address") {
        address = v;
      } else if (arg == "--port") {
        // The limit matches the later cast to uint16_t, where 65536 would turn into 0 and mean any
        // free port.
        if (!testbed::to_number(v, 65535, port)) return fail("bad port '" + std::string(v) + "'");
      } else if (arg == "--version-text") {
        config.version_text = v;
      } else if (arg == "--mac") {
        config.syspar_datagrams = testbed::syspar_answer(v);
      } else if (arg == "--reset-silence" || arg == "--update-silence") {
        long ms = 0;
        if (!testbed::to_number(v, LONG_MAX, ms)) return fail("bad time '" + std::string(v) + "'");
        (arg == "--reset-silence" ? config.reset_silence : config.update_silence) = testbed::Millis{ms};
      } else if (arg == "--updated-version") {
        config.updated_version_text = v;
      } else if (arg == "--trace") {
        trace.emplace_back(v);
      } else {
        // Each --fault is read into the same plan, so faults given in several options act
        // together.
        if (const Result parsed = testbed::parse_fault(v, plan); !parsed.ok) return fail(parsed.text);
      }
    } else {
      print_usage(stderr);
      return fail("unknown argument '" + std::string(arg) + "'");
    }
  }

  // Must come before the adapter, whose constructor starts the serving thread.
  const testbed::StopSignals stop_signals;

  try {
    testbed::SimAdapter adapter(address, static_cast<std::uint16_t>(port), config);
    // The plan's counters start here, not at the first option or at construction.
    adapter.set_fault_plan(plan);
    testbed::add_clock_commands(adapter, std::make_shared<testbed::DeviceClock>());
    if (!quiet) {
      adapter.set_log([](std::string_view line) { std::cerr << "simadapter: " << line << '\n'; });
    }
    // Messages are numbered from 1 in command-line order, because nothing else has been queued on
    // this adapter.
    for (auto& text : trace) adapter.queue_trace(std::move(text));
    // Printed after the plan, handlers and traces are in place, so a script that waits for this
    // line meets the finished setup. With --port 0 it is the only output on standard output that
    // tells the port; endl flushes it at once even into a pipe.
    if (print_port) std::cout << adapter.port() << std::endl;
    if (!quiet)
      std::cerr << "simadapter: serving on " << adapter.address() << ':' << adapter.port() << std::endl;
    stop_signals.Wait();
    adapter.stop();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}
