#pragma once
// tessflash's command line: the commands, the usage text and the checks made before
// any network traffic.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessera {

enum class FlashCommand {
  version,
  getconfig,
  erase,
  erasesys,
  eraseuser,
  erasereserve,
  eraseregistry,
  erasedisk,
  updatesys,
  updatereserve,
  updaterom,
  formatdisk,
  cyclic_version,
};

enum class CommandKind { version, layout, erase, update };

struct CommandInfo {
  FlashCommand command;
  std::string_view name;     // as typed, lower case
  std::string_view request;  // the datagram that starts it
  CommandKind kind;
};

// The command of that name, compared without regard to case.
std::optional<CommandInfo> find_command(std::string_view name);

// The program's file name without folder and extension, in lower case.
std::string program_name_from_path(std::string_view path);

// The command line "<hostname> <port> <command> [<filename>]" as read before anything is
// opened. The port and the host are judged later, after the image file was opened: port 0
// is refused with the usage text, the host by link_set_target.
struct FlashCommandLine {
  enum class Problem { none, no_arguments, argument_count, unknown_command, missing_file };
  Problem problem = Problem::none;
  std::string program;        // for the usage text
  CommandInfo command{};      // with Problem::none
  std::string typed_command;  // with Problem::unknown_command: as typed, in lower case
  std::string host;
  int port = 0;
  std::string file_name;  // update commands only
};
FlashCommandLine read_flash_command_line(int argc, const char* const* argv);

// Writes the usage text with the program name to out.
void print_usage(std::FILE* out, const std::string& program);

}  // namespace tessera
