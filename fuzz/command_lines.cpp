// Command lines of Firmhand (its switches, and its argument reader in both modes),
// Tesstrace, tessflash (its command names, and its whole command line) and tessdisk.
// The input is the argument vector, arguments separated by NUL bytes; the first byte picks
// the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/disk/tessdisk_command_line.h"
#include "tools/flash/flash_commands.h"
#include "tools/link/target_link.h"
#include "tools/trace/trace_options.h"
#include "wizard/firmhand_app.h"
#include "wizard/lib/cmd_line.h"

namespace {

// The pointers borrow from args, which must outlive the result and stay unchanged. The closing
// null pointer mirrors the argv of main and is not counted, so callers pass args.size() as the
// count.
std::vector<const char*> argv_of(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return argv;
}

void walk_firmhand(const std::vector<std::string>& args, bool colonMode) {
  const std::vector<const char*> argv = argv_of(args);
  CCmdLine line(static_cast<int>(args.size()), argv.data(), colonMode);
  (void)line.HasArgCount(2, false);
  (void)line.HasArgCountBetween(1, 3);
  CCmdLineOption option;
  // The step limit ends the walk even if GetNextOption keeps succeeding: two arguments allow three
  // calls.
  for (std::size_t steps = 0; steps <= args.size() && line.GetNextOption(option, true); ++steps) {
    (void)option.IsOption("ip", false);
    (void)option.IsHelp();
    if (!option.IsOptionArg()) continue;
    // Each typed read starts again from this state, so that all five see the same argument. The
    // last one is not rewound, and the walk goes on from where it ends.
    const CCmdLine::State state = line.SaveState();
    int number = 0;
    (void)line.GetValue(number);
    line.RestoreState(state);
    double real = 0;
    (void)line.GetValue(real);
    line.RestoreState(state);
    unsigned char byte = 0;
    (void)line.GetValue(byte);
    line.RestoreState(state);
    bool flag = false;
    (void)line.GetValue(flag);
    line.RestoreState(state);
    std::string text;
    (void)line.GetValue(text);
  }
}

void walk_tessflash(const std::vector<std::string>& args) {
  const std::vector<const char*> argv = argv_of(args);
  const tessera::FlashCommandLine line = tessera::read_flash_command_line(static_cast<int>(args.size()), argv.data());
  // A rejected line promises nothing about its other fields, so the checks below cover accepted
  // lines only.
  if (line.problem != tessera::FlashCommandLine::Problem::none) return;
  // Port 0 is accepted here; the range is 0 to 65535.
  if (line.port < 0 || line.port > 0xFFFF) __builtin_trap();
  // Only the update command may carry a file name.
  if (line.command.kind != tessera::CommandKind::update && !line.file_name.empty()) __builtin_trap();
  static tessera::TargetLink link;  // only its address is filled: nothing is opened
  (void)tessera::link_set_target(link, line.host.c_str(), line.port);
}

void walk_tessdisk(const std::vector<std::string>& args) {
  const std::vector<const char*> argv = argv_of(args);
  const flashdisk::DiskCommandLine line = flashdisk::read_disk_command_line(static_cast<int>(args.size()), argv.data());
  if (line.problem != flashdisk::DiskCommandLine::Problem::none) return;
  const flashdisk::DiskOptions& options = line.options;
  // An accepted line has a size within both limits, ends included, and no backslash left in its
  // input path.
  if (options.size_kb < static_cast<int>(flashdisk::kMinSizeKb) ||
      options.size_kb > static_cast<int>(flashdisk::kMaxSizeKb) || options.input.find('\\') != std::string::npos)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is nothing to choose by, and size - 1 would wrap around.
  if (size == 0) return 0;
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Empty arguments between two NULs are kept, but a final NUL adds none: "a\0\0b\0" gives "a", ""
  // and "b". Whatever follows the 32nd argument is dropped.
  while (!rest.empty() && args.size() < 32) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // The remainder picks the reader: 15 % 7 is 1, which walks the Firmhand reader in colon mode,
  // while 14 gives 0 and the other mode.
  switch (data[0] % 7) {
    case 0:
    case 1:
      walk_firmhand(args, data[0] % 7 == 1);
      break;
    case 4: {
      const std::vector<const char*> argv = argv_of(args);
      (void)theApp.ParseCommandLine(static_cast<int>(args.size()), argv.data());
      break;
    }
    case 2: {
      // The views point into args, which stays unchanged while they are in use.
      const std::vector<std::string_view> views(args.begin(), args.end());
      const tesstrace::ParsedArguments parsed = tesstrace::parse_trace_arguments(views);
      // An empty vector has no front(), so a fixed name stands in. Otherwise the first argument
      // doubles as the program path.
      const std::string program = args.empty() ? std::string("tesstrace") : args.front();
      (void)tesstrace::argument_problem_text(parsed, tesstrace::program_name_from_path(program));
      (void)tesstrace::os_name_from_program(program);
      break;
    }
    case 3:
      // Each argument is tried on its own, both as a command name and as a program path.
      for (const std::string& arg : args) {
        (void)tessera::find_command(arg);
        (void)tessera::program_name_from_path(arg);
      }
      break;
    case 5:
      walk_tessflash(args);
      break;
    case 6:
      walk_tessdisk(args);
      break;
  }
  return 0;
}
