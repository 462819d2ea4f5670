#pragma once
// A temporary folder in which no folder can be made, whoever runs the test (root included,
// whom permission bits do not stop): its path is as long as the system takes, so every name
// below it is too long.
#include <climits>
#include <filesystem>
#include <string>

#include "tests/testkit/temp_dir.h"

namespace full_temp_base {

// Makes the folder below `under` and returns its path.
inline std::string Make(const tessera::testkit::TempDir& under) {
  std::string path = under.path();
  // PATH_MAX counts the closing NUL: the longest path is one shorter.
  constexpr std::size_t kLongest = PATH_MAX - 1;
  while (path.size() + 1 < kLongest) {
    const std::size_t room = kLongest - path.size() - 1;
    path += "/" + std::string(room < 200 ? room : 200, 'd');
  }
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace full_temp_base
