/*
 * Turns the program's arguments into a FlashCommandLine and prints the usage text.
 * read_flash_command_line takes the program name, checks the argument count, looks the command up
 * in a fixed table and then asks for a file name if the command's kind is update. The first
 * problem found ends the reading, and the caller picks its message from it.
 */
#include "tools/flash/flash_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tessera {

namespace {

// Names must be lower case here, since find_command lowers only the typed name. cyclic_version
// shares its request and kind with version, so only the command value tells them apart.
constexpr CommandInfo kCommands[] = {
    {FlashCommand::version, "version", "<VERSION>", CommandKind::version},
    {FlashCommand::getconfig, "getconfig", "<GETCONFIG>", CommandKind::layout},
    {FlashCommand::erase, "erase", "<ERASE>", CommandKind::erase},
    {FlashCommand::erasesys, "erasesys", "<ERASESYS>", CommandKind::erase},
    {FlashCommand::eraseuser, "eraseuser", "<ERASEUSER>", CommandKind::erase},
    {FlashCommand::erasereserve, "erasereserve", "<ERASERESERVE>", CommandKind::erase},
    {FlashCommand::eraseregistry, "eraseregistry", "<ERASEREGISTRY>", CommandKind::erase},
    {FlashCommand::erasedisk, "erasedisk", "<ERASEDISK>", CommandKind::erase},
    {FlashCommand::updatesys, "updatesys", "<UPDATESYS>", CommandKind::update},
    {FlashCommand::updatereserve, "updatereserve", "<UPDATERESERVE>", CommandKind::update},
    {FlashCommand::updaterom, "updaterom", "<UPDATEROM>", CommandKind::update},
    {FlashCommand::formatdisk, "formatdisk", "<FORMATDISK>", CommandKind::update},
    {FlashCommand::cyclic_version, "cyclic_version", "<VERSION>", CommandKind::version},
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which a plain char above 127 can become.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<CommandInfo> find_command(std::string_view name) {
  const std::string wanted = lower(name);
  for (const CommandInfo& info : kCommands) {
    if (info.name == wanted) return info;
  }
  return std::nullopt;
}

std::string program_name_from_path(std::string_view path) {
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is kept.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  // Only the last extension goes, and a leading dot is no extension: "/opt/TessFlash.exe" gives
  // "tessflash", while ".flash" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return lower(name);
}

FlashCommandLine read_flash_command_line(int argc, const char* const* argv) {
  using Problem = FlashCommandLine::Problem;
  FlashCommandLine line;
  // Set before the first return, because the usage text needs the name whatever the problem is.
  line.program = program_name_from_path(argc > 0 ? argv[0] : "tessflash");
  if (argc <= 1) {
    line.problem = Problem::no_arguments;
    return line;
  }
  // argc counts the program itself, so 4 means host, port and command, and 5 adds a file name.
  if (argc < 4 || argc > 5) {
    line.problem = Problem::argument_count;
    return line;
  }
  const std::optional<CommandInfo> command = find_command(argv[3]);
  if (!command) {
    line.problem = Problem::unknown_command;
    line.typed_command = lower(argv[3]);
    return line;
  }
  line.command = *command;
  if (command->kind == CommandKind::update) {
    // argv[4] is an argument only when argc is 5, so this test must come before the read below.
    if (argc < 5) {
      line.problem = Problem::missing_file;
      return line;
    }
    line.file_name = argv[4];
  }
  line.host = argv[1];
  // atoi gives 0 for text that does not start with a number, and the mask turns 65536 into 0 as
  // well. The caller refuses port 0.
  line.port = std::atoi(argv[2]) & 0xFFFF;
  return line;
}

void print_usage(std::FILE* out, const std::string& program) {
  const char* p = program.c_str();
  std::fprintf(out, "Usage: %s <hostname> <port> <command> [<filename>]\n", p);
  std::fputs(
      "Options: <command> = [ version | getconfig | erase | erasesys | eraseuser |\n"
      "                       erasereserve | eraseregistry | erasedisk |\n"
      "                       updatesys | updatereserve | updaterom | formatdisk ].\n"
      "                     [erase] erases everything except registry and ROM.\n"
      "         <filename> is to be used with updatesys, updatereserve,\n"
      "                    updaterom and formatdisk.\n",
      out);
  std::fprintf(out, "Examples: %s 10.10.10.10 4000 version\n", p);
  // The ten leading spaces match the width of "Examples: ", so these lines align with the first
  // example.
  for (const char* example : {"getconfig", "erase", "erasesys", "eraseuser", "erasereserve", "eraseregistry",
                              "erasedisk", "updatesys project.hen", "updatereserve project.hen",
                              "updaterom eboot.hex", "formatdisk filesys.bin"}) {
    std::fprintf(out, "          %s 10.10.10.10 4000 %s\n", p, example);
  }
  std::fflush(out);
}

}  // namespace tessera
