#pragma once
// tessdisk's command line, read before any file is touched:
//   <size in kb> <input directory | EMPTY> <output file> [LITTLE_ENDIAN] [COMPACT]
// The program file's name picks the edition.
#include <string>

#include "tools/disk/flashdisk_format.h"

namespace flashdisk {

struct DiskOptions {
  int size_kb = 0;
  std::string input;  // with '/' for every '\'
  std::string output;
  bool empty = false;  // the input was EMPTY (or empty): an image with only its root
  bool compact = false;
  ByteOrder order = ByteOrder::big;
};

struct DiskCommandLine {
  enum class Problem { none, argument_count, size };
  Problem problem = Problem::none;
  Edition edition = Edition::tessera;
  std::string size_text;  // with Problem::size: the size as the refusal shows it
  DiskOptions options;
};

// A program file whose name starts with Q builds images for the Quadra edition.
Edition select_os_edition(const char* program_path);

DiskCommandLine read_disk_command_line(int argc, const char* const* argv);

}  // namespace flashdisk
