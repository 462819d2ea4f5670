// Command lines of Firmhand (its switches, and its argument reader in both modes),
// Tesstrace and tessflash.
// The input is the argument vector, arguments separated by NUL bytes; the first byte picks
// the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/flash/flash_commands.h"
#include "tools/trace/trace_options.h"
#include "wizard/firmhand_app.h"
#include "wizard/lib/cmd_line.h"

namespace {

void walk_firmhand(const std::vector<std::string>& args, bool colonMode) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  CCmdLine line(static_cast<int>(args.size()), argv.data(), colonMode);
  (void)line.HasArgCount(2, false);
  (void)line.HasArgCountBetween(1, 3);
  CCmdLineOption option;
  for (std::size_t steps = 0; steps <= args.size() && line.GetNextOption(option, true); ++steps) {
    (void)option.IsOption("ip", false);
    (void)option.IsHelp();
    if (!option.IsOptionArg()) continue;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty() && args.size() < 32) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  switch (data[0] % 5) {
    case 0:
    case 1:
      walk_firmhand(args, data[0] % 5 == 1);
      break;
    case 4: {
      std::vector<const char*> argv;
      for (const std::string& arg : args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      (void)theApp.ParseCommandLine(static_cast<int>(args.size()), argv.data());
      break;
    }
    case 2: {
      const std::vector<std::string_view> views(args.begin(), args.end());
      const tesstrace::ParsedArguments parsed = tesstrace::parse_trace_arguments(views);
      const std::string program = args.empty() ? std::string("tesstrace") : args.front();
      (void)tesstrace::argument_problem_text(parsed, tesstrace::program_name_from_path(program));
      (void)tesstrace::os_name_from_program(program);
      break;
    }
    case 3:
      for (const std::string& arg : args) {
        (void)tessera::find_command(arg);
        (void)tessera::program_name_from_path(arg);
      }
      break;
  }
  return 0;
}
