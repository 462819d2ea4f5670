// The floor of the INI benchmark: the least a store must do to load the file, reading it
// whole and splitting it into its lines. Prints the time in milliseconds:
//   ini_floor <file>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ini_floor <file>\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n <= 0) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < data.size();) {
    const void* lf = std::memchr(data.data() + pos, '\n', data.size() - pos);
    const std::size_t next = lf == nullptr ? data.size() : static_cast<const char*>(lf) - data.data() + 1;
    lines.emplace_back(data.data() + pos, next - pos);
    pos = next;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("floor=%.2f lines=%zu\n", ms, lines.size());
  return 0;
}
