/*
 * Converts a file by streaming it through iconv into a temporary file and renaming that over the
 * original. convert_file_charset owns the converter, both descriptors and the temporary name,
 * while convert_stream does the chunked work on top of two helpers that absorb short writes and
 * interrupted calls. A failure at any step before the rename leaves the original in place.
 */
#include "support/charset.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kChunk = 4096;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Streams `in` through the converter into `out` in chunks; a multibyte sequence cut at a
// chunk border is carried into the next pass.
bool convert_stream(iconv_t converter, int in, int out) {
  char input[kChunk];
  char output[kChunk];
  std::size_t carried = 0;
  bool converted = false;
  for (;;) {
    const ssize_t got = read_some(in, input + carried, kChunk - carried);
    if (got < 0) return false;
    if (got == 0 && carried == 0) break;
    // With bytes still carried at the end of the file, one more pass runs so that iconv can reject
    // the incomplete sequence.
    const bool at_end = got == 0;
    char* next = input;
    std::size_t left = carried + static_cast<std::size_t>(got);
    for (;;) {
      char* produced = output;
      std::size_t room = kChunk;
      const std::size_t result = iconv(converter, &next, &left, &produced, &room);
      // Saved at once, because the write below may change errno.
      const int err = errno;
      if (!write_all(out, output, kChunk - room)) return false;
      if (result != static_cast<std::size_t>(-1)) break;
      // The output was full and has just been written; next and left already point at the unread
      // input.
      if (err == E2BIG) continue;
      if (err == EINVAL && !at_end) break;
      return false;  // an invalid sequence, or one cut by the end of the file
    }
    // If a chunk ends in the first byte of a two-byte character, that byte moves to the front and
    // the next read gets 4095 bytes of room.
    std::memmove(input, next, left);
    carried = left;
    converted = true;
  }
  char* produced = output;
  std::size_t room = kChunk;
  // A null input makes iconv write the closing shift sequence that stateful character sets need.
  if (iconv(converter, nullptr, nullptr, &produced, &room) == static_cast<std::size_t>(-1)) return false;
  return write_all(out, output, kChunk - room) && converted;
}

}  // namespace

int convert_file_charset(const char* path, const char* from_charset, const char* to_charset) {
  if (path == nullptr || from_charset == nullptr || to_charset == nullptr) return 0;
  const iconv_t converter = iconv_open(to_charset, from_charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat original {};
  if (in == -1 || ::fstat(in, &original) != 0) {
    if (in != -1) ::close(in);
    iconv_close(converter);
    return 0;
  }
  // Beside the file, so that the replacement is one rename on the same file system.
  std::string temp = std::string(path) + ".XXXXXX";
  // mkostemp writes the real name into temp, which the rename and unlink below rely on, and
  // creates the file with owner-only access, hence the fchmod.
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  bool ok = out != -1;
  if (ok) {
    ok = convert_stream(converter, in, out);
    ok = ::fchmod(out, original.st_mode & 07777) == 0 && ok;
    // The call stands before "&& ok" so that the descriptor is closed after a failed conversion
    // too.
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  ::close(in);
  iconv_close(converter);
  return ok ? 1 : 0;
}
