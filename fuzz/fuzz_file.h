#pragma once
// A fuzz input as a file: the parsers that only read files get it through one scratch file
// per process, rewritten for every input. The folder lies in memory (/dev/shm), so writing
// and reading the file costs no disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzkit {

// A folder of this process in shared memory, made once.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::string path = "/dev/shm/tessera-fuzz-" + std::to_string(::getpid());
    (void)::mkdir(path.c_str(), 0700);  // already there from an earlier input: fine
    return path;
  }();
  return dir;
}

inline std::string write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  return path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzkit
