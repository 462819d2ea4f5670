// relaybox: a simulated relay box of the multi-flash modes on a pseudo-terminal or behind a
// network serial server, for demos.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "testbed/peer_program.h"
#include "testbed/relay_box.h"

namespace {

// The caller picks the stream: --help prints to standard output and ends with 0, an unknown
// argument prints to standard error, because standard output otherwise carries the one line that
// tells a client where to connect.
void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: relaybox [options]\n"
               "Serves a relay box until SIGINT or SIGTERM: on a pseudo-terminal, whose path (or link)\n"
               "it prints on standard output, or with --tcp on a network port, whose port string\n"
               "(tcp<data port>+<control port>@<address>) it prints.\n"
               "  --outputs N        30 (5-byte frames, 2400 baud; default) or 56 (Modbus RTU, 9600 baud)\n"
               "  --link-dir DIR     also make DIR/COMn point at the terminal\n"
               "  --com NAME         the link's name (default COM1)\n"
               "  --tcp ADDRESS      listen on this loopback (or private test) address instead\n"
               "  --data-port P      the data port (default 0: any free port)\n"
               "  --control-port P   the control channel's port (default 0: any free port)\n"
               "  --no-control       no control channel: the line stays the box's own\n"
               "  --fault SPEC       add a fault (repeatable); SPEC is one of:\n"
               "                       silent-module=M  module M neither switches nor answers\n"
               "                                        (the 30-output box is module 1)\n"
               "                       garble-frame=K   frame K arrives damaged\n"
               "  --quiet            do not log frames on standard error\n"
               "  --help             show this text\n");
}

int fail(const std::string& message) { return testbed::program_failure("relaybox", message); }

}  // namespace

// Parses every argument before the box exists, so a bad one ends the program before a terminal or
// port is opened. A repeated option overwrites its earlier value, while repeated faults add up in
// the plan's sets.
int main(int argc, char** argv) {
  testbed::RelayBoxOptions options;
  testbed::RelayFaultPlan plan;
  bool quiet = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      print_usage(stdout);
      return 0;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--no-control") {
      options.control_channel = false;
    } else if (arg == "--outputs" || arg == "--link-dir" || arg == "--com" || arg == "--fault" ||
               arg == "--tcp" || arg == "--data-port" || arg == "--control-port") {
      // The next argument is taken as the value whatever it looks like: "--com --quiet" names the
      // link "--quiet" and leaves logging on.
      if (i + 1 >= argc) return fail("option " + std::string(arg) + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--outputs") {
        if (value != "30" && value != "56") return fail("a box has 30 or 56 outputs, not '" + value + "'");
        options.kind = value == "30" ? testbed::RelayBoxKind::outputs30 : testbed::RelayBoxKind::outputs56;
      } else if (arg == "--link-dir") {
        options.link_dir = value;
      } else if (arg == "--com") {
        options.com_name = value;
      } else if (arg == "--tcp") {
        // Only --tcp selects the network link; the port options alone leave the box on a
        // pseudo-terminal.
        options.link = testbed::RelayLink::network;
        options.address = value;
      } else if (arg == "--data-port" || arg == "--control-port") {
        long port = 0;
        if (!testbed::to_number(value.c_str(), 65535, port)) return fail("bad port '" + value + "'");
        (arg == "--data-port" ? options.data_port : options.control_port) = static_cast<std::uint16_t>(port);
      } else {
        // For "silent-module=3" equals is 13, so the name is the first 13 characters and the
        // number starts at index 14. Without '=' the name is the whole value, and the npos test
        // must come first so that no number is looked for.
        const auto equals = value.find('=');
        const std::string name = value.substr(0, equals);
        long number = 0;
        if (equals == std::string::npos || !testbed::to_number(value.c_str() + equals + 1, 100000, number) ||
            (name != "silent-module" && name != "garble-frame"))
          return fail("unknown fault '" + value + "'");
        (name == "silent-module" ? plan.silent_modules : plan.garbled_frames).insert(static_cast<int>(number));
      }
    } else {
      print_usage(stderr);
      return fail("unknown argument '" + std::string(arg) + "'");
    }
  }

  // Stays ahead of the box, whose constructor starts the serving thread: a thread inherits the
  // signal mask in force when it is created, not one set later.
  const testbed::StopSignals stop_signals;

  try {
    testbed::RelayBox box(options);
    // Frame numbers count from this call. The box already serves, but its path or port is printed
    // only after the plan, log and callback are set, so a client that waits for that line meets
    // all three.
    box.set_fault_plan(plan);
    if (!quiet) box.set_log([](std::string_view line) { std::cerr << "relaybox: " << line << '\n'; });
    // Moving from output 3 to 4 logs "output 3 off", then "output 4 on", both after the frame was
    // answered.
    box.set_power_callback([quiet](int output, bool on) {
      if (!quiet) std::cerr << "relaybox: output " << output << (on ? " on" : " off") << '\n';
    });
    if (options.link == testbed::RelayLink::network) {
      std::cout << "tcp" << box.data_port();
      if (options.control_channel) std::cout << '+' << box.control_port();
      std::cout << '@' << options.address << std::endl;
    } else {
      std::cout << (box.link_path().empty() ? box.slave_path() : box.link_path()) << std::endl;
    }
    stop_signals.Wait();
    box.stop();
  } catch (const std::exception& e) {
    // Also reached when the box cannot open its terminal or listeners, for example because a
    // requested port is taken.
    return fail(e.what());
  }
  return 0;
}
