/*
 * Turns readable text into scrambled fixture bytes and reads the source tree's files that such
 * text can come from.
 */
#include "tests/testkit/scrambled_file.h"

#include <fstream>
#include <iterator>

namespace tessera::testkit {

std::string scramble_lines(const std::string& text, const unsigned char table[8]) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line += "\r\n";
    // The index restarts with each line, so every line begins at table[0] and its ninth byte uses
    // table[0] again.
    for (std::size_t i = 0; i < line.size(); ++i) out.push_back(static_cast<char>(line[i] ^ table[i % 8]));
    // Text ending in a newline gives no extra empty line.
    pos = end + 1;
  }
  return out;
}

std::string read_source_file(const std::string& path) {
  std::ifstream in(std::string(TESSERA_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tessera::testkit
