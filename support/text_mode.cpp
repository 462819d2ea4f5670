#include "support/text_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

// The file is read in pieces of this size into one buffer, so a large file costs no memory
// of its size beyond what the caller keeps of its lines.
constexpr std::size_t kReadPiece = 64 * 1024;

Result failure(const char* step, const std::string& path, int error) {
  return Result::Failure(std::string(step) + " " + path + ": " + std::strerror(error));
}

// One read that an interrupting signal does not end; -1 with errno set on failure.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Only a line's end can hold a CR LF, as every LF ends a line: the text-mode stream's LF
// takes the CR's place.
bool hand_over(char* text, std::size_t size, const std::function<bool(std::string_view)>& line) {
  if (size >= 2 && text[size - 1] == '\n' && text[size - 2] == '\r') {
    text[size - 2] = '\n';
    --size;
  }
  return line(std::string_view(text, size));
}

Result hand_over_lines(int fd, const std::string& path, const std::function<bool(std::string_view)>& line) {
  const Result stopped = Result::Failure("read " + path + ": stopped");
  std::string piece(kReadPiece, '\0');
  std::string begun;  // the start of a line that an earlier piece did not end
  for (bool ended = false; !ended;) {
    const ssize_t got = read_some(fd, piece.data(), piece.size());
    if (got < 0) return failure("read", path, errno);
    std::size_t size = static_cast<std::size_t>(got);
    const void* ctrl_z = std::memchr(piece.data(), '\x1a', size);
    if (ctrl_z != nullptr) size = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - piece.data());
    ended = got == 0 || ctrl_z != nullptr;
    std::size_t start = 0;
    for (const char* lf;
         (lf = static_cast<const char*>(std::memchr(piece.data() + start, '\n', size - start)));) {
      const std::size_t next = static_cast<std::size_t>(lf - piece.data()) + 1;
      if (begun.empty()) {
        if (!hand_over(piece.data() + start, next - start, line)) return stopped;
      } else {
        begun.append(piece, start, next - start);
        if (!hand_over(begun.data(), begun.size(), line)) return stopped;
        begun.clear();
      }
      start = next;
    }
    begun.append(piece, start, size - start);
  }
  if (!begun.empty() && !hand_over(begun.data(), begun.size(), line)) return stopped;
  return Result::Success();
}

// The buffer is sized by the file's size once, so a large file is not copied while it is
// read; a file that grows meanwhile is read to its end all the same. The one byte beyond the
// size lets the read see the end without growing the buffer.
Result read_open_file(int fd, const std::string& path, std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure("read", path, errno);
  bytes.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : kReadPiece);
  std::size_t size = 0;
  for (ssize_t got; (got = read_some(fd, bytes.data() + size, bytes.size() - size)) != 0;) {
    if (got < 0) return failure("read", path, errno);
    size += static_cast<std::size_t>(got);
    if (size == bytes.size()) bytes.resize(2 * size);
  }
  bytes.resize(size);
  return Result::Success();
}

// Runs `read` on the open file and closes it again; a lack of memory is a failure.
template <typename Read>
Result with_open_file(const std::string& path, Read&& read) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("open", path, errno);
  Result result = Result::Success();
  try {
    result = read(fd);
  } catch (const std::exception& error) {
    result = Result::Failure("read " + path + ": " + error.what());
  }
  ::close(fd);
  return result;
}

}  // namespace

Result for_each_text_mode_line(const std::string& path, const std::function<bool(std::string_view)>& line) {
  return with_open_file(path, [&](int fd) { return hand_over_lines(fd, path, line); });
}

Result read_text_mode_lines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  Result result = for_each_text_mode_line(path, [&](std::string_view text) {
    lines.emplace_back(text);
    return true;
  });
  if (!result.ok) lines.clear();
  return result;
}

Result read_first_text_mode_line(const std::string& path, std::string& line) {
  line.clear();
  bool got = false;
  const Result result = for_each_text_mode_line(path, [&](std::string_view text) {
    line.assign(text);
    got = true;
    return false;  // the rest of the file is not wanted
  });
  return got ? Result::Success() : result;
}

Result read_file_bytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  Result result = with_open_file(path, [&](int fd) { return read_open_file(fd, path, bytes); });
  if (!result.ok) bytes.clear();
  return result;
}
