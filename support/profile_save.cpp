// Creating a writable profile's file and saving the lines back to it.
#include "support/profile_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/debug_report.h"

namespace profile_store {

namespace {

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A writable profile's missing file is created; an empty one gets the comment line. A file
// that can be read but not written still opens: only its save fails.
bool prepare_writable_file(const char* path, bool scrambled) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (::close(fd) != 0 || !known) return false;
  if (st.st_size != 0) return true;
  std::string header;
  if (scrambled)
    scramble_into(header, profile_header_comment());
  else
    header = profile_header_comment();
  fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write_all(fd, header);
  return ::close(fd) == 0 && ok;
}

namespace {

// The lines reach the file in large writes through one buffer of modest size: a save builds
// no image of the whole file, and makes no call per line.
constexpr std::size_t kSaveChunk = 64 * 1024;

bool write_lines(const PROFILE* p, int fd) {
  const int flags = flags_of(p);
  std::string out;
  out.reserve(kSaveChunk + 2 * kMaxLine);
  for (const PROFILE_LINE* line = &p->first; line != nullptr; line = line->next) {
    if (line->text == nullptr || line->hidden == PROFILE_LINE_HIDDEN_HEADER) continue;
    std::string_view text = line->text;
    if (line->hidden == PROFILE_LINE_HIDDEN_KEY) {
      const char* eq = std::strchr(line->text, '=');
      if (eq != nullptr) text = eq + 1;
    }
    if (flags & PROFILE_F_SCRAMBLED)
      scramble_into(out, text);
    else
      text_mode_into(out, text);
    if (out.size() >= kSaveChunk) {
      if (!write_all(fd, out)) return false;
      out.clear();
    }
  }
  return write_all(fd, out);
}

// The file the profile's path finally names, so that a link stays a link.
std::string save_target(const char* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) != nullptr) return resolved;
  return path;
}

}  // namespace

bool save_profile(const PROFILE* p) {
  const std::string target = save_target(p->path);
  // Renaming the new file over the old one needs only the folder's permission: a file this
  // process may not write is refused here, as opening it for writing would be.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    YDbgError("ERR: _close_profile: cannot write <%s>: %s\n", p->path, std::strerror(errno));
    return false;
  }
  static std::atomic<unsigned> sequence{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".~" + std::to_string(::getpid()) + "." + std::to_string(sequence++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    YDbgError("ERR: _close_profile: cannot create a new file beside <%s>: %s\n", p->path,
              std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = write_lines(p, fd);
  const int write_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  YDbgError("ERR: _close_profile: cannot save <%s>: %s\n", p->path, std::strerror(ok ? errno : write_errno));
  ::unlink(temp.c_str());
  return false;
}

}  // namespace profile_store
