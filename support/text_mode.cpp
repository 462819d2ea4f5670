#include "support/text_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

Result failure(const char* step, const std::string& path, int error) {
  return Result::Failure(std::string(step) + " " + path + ": " + std::strerror(error));
}

}  // namespace

Result read_text_mode_lines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  try {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return failure("open", path, errno);
    std::string data;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) data.append(chunk, got);
    if (std::ferror(file.get()) != 0) return failure("read", path, errno);
    const std::size_t end = std::min(data.find('\x1a'), data.size());
    for (std::size_t pos = 0; pos < end;) {
      const char* lf = static_cast<const char*>(std::memchr(data.data() + pos, '\n', end - pos));
      const std::size_t next = lf == nullptr ? end : static_cast<std::size_t>(lf - data.data()) + 1;
      std::string line = data.substr(pos, next - pos);
      // Only a line's end can hold a CR LF: every LF ends a line.
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.erase(line.size() - 2, 1);
      lines.push_back(std::move(line));
      pos = next;
    }
    return Result::Success();
  } catch (const std::exception& error) {
    lines.clear();
    return Result::Failure("read " + path + ": " + error.what());
  }
}
