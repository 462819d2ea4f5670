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

// Writes the usage text with the program name to out.
void print_usage(std::FILE* out, const std::string& program);

// Tests a boot-loader (EBOOT) image before it is sent: its length, and a boot-ROM banner in
// its first 128 bytes (read as a text that ends at the first zero byte). header holds the
// bytes that could be read. A refusal's text is the error the program prints, with the file
// name.
Result check_eboot_image(long length, std::string_view header, const std::string& file_name);

}  // namespace tessera
