#include "support/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/win32_error.h"
#include "support/file_helpers.h"
#include "support/paths.h"

namespace {

bool mask_matches(const std::string& name, const char* mask) {
  const std::string m = mask != nullptr ? mask : "*.*";
  return m == "*.*" || wildcard_match(name.c_str(), m.c_str(), false);
}

// A Windows search lists "." and ".." first whenever the mask matches them, so such a
// search never comes back empty.
bool mask_matches_dot_entries(const char* mask) { return mask_matches(".", mask); }

std::string strip_one_separator(const std::string& dir) {
  if (dir.size() > 1 && dir.back() == '/') return dir.substr(0, dir.size() - 1);
  return dir;
}

bool has_wildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Copies the bytes of one file; the copy gets the source's permissions and times.
bool copy_file_contents(const char* from, const char* to, bool overwrite) {
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in == -1) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    errno = err;
    return false;
  }
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  const int out = ::open(to, flags, st.st_mode & 0777);
  if (out == -1) {
    const int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t n = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += n;
    }
    if (!ok) break;
  }
  const int err = errno;
  if (ok) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) errno = err;
  return ok;
}

bool copy_link(const std::string& from, const std::string& to, bool overwrite) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  if (overwrite) ::unlink(to.c_str());
  return ::symlink(target, to.c_str()) == 0;
}

bool move_without_replacing(const char* from, const char* to) {
  struct stat st {};
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

}  // namespace

void CVDirectory::StoreErrno() { lastError = platform::win32_error_from_errno(errno); }

std::string CVDirectory::BuildPath(const std::string& dir, const std::string& name) {
  return strip_one_separator(dir) + "/" + name;
}

bool CVDirectory::Search(const std::string& dir, const char* mask, bool none_is_error,
                         std::vector<DirEntry>& found) {
  std::vector<DirEntry> entries;
  if (!read_directory(dir, entries)) {
    lastError = errno == ENOENT ? platform::kErrorPathNotFound : platform::win32_error_from_errno(errno);
    return false;
  }
  found.clear();
  for (DirEntry& entry : entries) {
    if (mask_matches(entry.name, mask)) found.push_back(std::move(entry));
  }
  if (found.empty() && none_is_error && !mask_matches_dot_entries(mask)) {
    lastError = platform::kErrorFileNotFound;
    return false;
  }
  return true;
}

bool CVDirectory::RemoveTree(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  if (dir == nullptr) return false;
  if (!DeleteFilesImpl(dir, mask, recursive)) return false;
  if (::rmdir(strip_one_separator(dir).c_str()) != 0) {
    StoreErrno();
    return false;
  }
  return true;
}

bool CVDirectory::DeleteFiles(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  return dir != nullptr && DeleteFilesImpl(dir, mask, recursive);
}

bool CVDirectory::DeleteFilesImpl(const std::string& dir, const char* mask, bool recursive) {
  std::vector<DirEntry> entries;
  if (!Search(dir, mask, true, entries)) return false;
  bool result = mask_matches_dot_entries(mask);
  for (const DirEntry& entry : entries) {
    const std::string path = BuildPath(dir, entry.name);
    if (entry.is_dir) {
      if (!recursive) continue;
      result = DeleteFilesImpl(path, mask, recursive);
      if (!result) break;
      result = ::rmdir(path.c_str()) == 0;
    } else {
      result = ::unlink(path.c_str()) == 0;  // a link goes, never what it points to
    }
    if (!result) {
      StoreErrno();
      break;
    }
  }
  return result;
}

bool CVDirectory::CheckFiles(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  return dir != nullptr && CheckFilesImpl(dir, mask, recursive);
}

bool CVDirectory::CheckFilesImpl(const std::string& dir, const char* mask, bool recursive) {
  std::vector<DirEntry> entries;
  if (!Search(dir, mask, true, entries)) return false;
  for (const DirEntry& entry : entries) {
    const std::string path = BuildPath(dir, entry.name);
    if (entry.is_dir) {
      if (recursive && (!CheckFilesImpl(path, mask, recursive) || entry.read_only)) return false;
    } else if (!CanOpenExclusive(path.c_str())) {
      return false;
    }
  }
  return true;
}

std::uint64_t CVDirectory::GetSize(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  return dir == nullptr ? 0 : GetSizeImpl(dir, mask, recursive);
}

std::uint64_t CVDirectory::GetSizeImpl(const std::string& dir, const char* mask, bool recursive) {
  std::vector<DirEntry> entries;
  if (!Search(dir, mask, false, entries)) return 0;
  std::uint64_t sum = 0;
  for (const DirEntry& entry : entries) {
    if (!entry.is_dir)
      sum += entry.size;
    else if (recursive)
      sum += GetSizeImpl(BuildPath(dir, entry.name), mask, recursive);
  }
  return sum;
}

std::uint64_t CVDirectory::GetAllocatedSize(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  CVDiskInfo disk;
  if (dir == nullptr || !disk.Query(dir)) return 0;
  return CountClusters(disk.ClusterSize(), dir, mask, recursive) * disk.ClusterSize();
}

std::uint64_t CVDirectory::CountClusters(std::uint64_t cluster_size, const std::string& dir, const char* mask,
                                         bool recursive) {
  std::vector<DirEntry> entries;
  if (cluster_size == 0 || !Search(dir, mask, false, entries)) return 0;
  std::uint64_t count = 0;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir) {
      count += 1;
      if (recursive) count += CountClusters(cluster_size, BuildPath(dir, entry.name), mask, recursive);
    } else if (entry.size == 0) {
      count += 1;
    } else {
      count += (entry.size + cluster_size - 1) / cluster_size;
    }
  }
  return count;
}

bool CVDirectory::FileCopy(const char* new_name, const char* existing_name, bool overwrite) {
  lastError = 0;
  if (new_name == nullptr || existing_name == nullptr) return false;
  if (copy_file_contents(existing_name, new_name, overwrite)) return true;
  lastError = errno == EEXIST ? platform::kErrorFileExists : platform::win32_error_from_errno(errno);
  return false;
}

bool CVDirectory::FileMove(const char* new_name, const char* existing_name) {
  lastError = 0;
  if (new_name == nullptr || existing_name == nullptr) return false;
  if (move_without_replacing(existing_name, new_name)) return true;
  StoreErrno();
  return false;
}

bool CVDirectory::CopyTree(const char* dest_dir, const char* source_dir, bool overwrite, const char* mask) {
  lastError = 0;
  if (dest_dir == nullptr || source_dir == nullptr) return false;
  return CopyTreeImpl(dest_dir, source_dir, overwrite, mask);
}

bool CVDirectory::CopyTreeImpl(const std::string& dest, const std::string& source, bool overwrite,
                               const char* mask) {
  std::vector<DirEntry> entries;
  if (!Search(source, mask, true, entries)) return false;
  bool result = mask_matches_dot_entries(mask);
  for (const DirEntry& entry : entries) {
    const std::string from = BuildPath(source, entry.name);
    const std::string to = BuildPath(dest, entry.name);
    if (entry.is_dir) {
      if (!DirExists(to.c_str()) && !CreatePath(to.c_str())) return false;
      result = CopyTreeImpl(to, from, overwrite, mask);
    } else if (entry.is_link) {
      result = copy_link(from, to, overwrite);
      if (!result) StoreErrno();
    } else {
      result = FileCopy(to.c_str(), from.c_str(), overwrite);
    }
    if (!result) break;
  }
  return result;
}

bool CVDirectory::MoveFiles(const char* dest_dir, const char* source_dir, const char* mask) {
  lastError = 0;
  if (dest_dir == nullptr || source_dir == nullptr) return false;
  std::vector<DirEntry> entries;
  if (!Search(source_dir, mask, true, entries)) return false;
  bool moved = false;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir) continue;
    if (!move_without_replacing(BuildPath(source_dir, entry.name).c_str(),
                                BuildPath(dest_dir, entry.name).c_str())) {
      StoreErrno();
      return false;
    }
    moved = true;
  }
  return moved;
}

bool CVDirectory::CreateDir(const char* path) {
  lastError = 0;
  if (path == nullptr || DirExists(path)) return false;
  if (::mkdir(path, 0777) == 0) return true;
  // What is missing here is always a directory of the path.
  lastError = errno == ENOENT ? platform::kErrorPathNotFound : platform::win32_error_from_errno(errno);
  return false;
}

bool CVDirectory::CreatePath(const char* path) {
  if (path == nullptr) return false;
  if (create_path(path)) return true;
  StoreErrno();
  return false;
}

bool CVDirectory::DirExists(const char* path) { return path != nullptr && is_existing_dir(path); }

bool CVDirectory::GetFileInfo(const char* name_or_pattern, FileInfo* info) {
  lastError = 0;
  if (name_or_pattern == nullptr) return false;
  const std::string name = name_or_pattern;
  const std::string last = file_name_of(name);
  FileInfo found;
  if (has_wildcard(last)) {
    std::string dir = parent_dir(name);
    std::vector<DirEntry> entries;
    if (!Search(dir.empty() ? "." : dir, last.c_str(), true, entries)) return false;
    if (entries.empty()) {
      lastError = platform::kErrorFileNotFound;
      return false;
    }
    if (entries.front().is_dir) return false;
    found = {entries.front().name, entries.front().size, entries.front().read_only};
  } else {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      StoreErrno();
      return false;
    }
    if (S_ISDIR(st.st_mode)) return false;
    found = {last, static_cast<std::uint64_t>(st.st_size), (st.st_mode & 0222) == 0};
  }
  if (info != nullptr) *info = found;
  return true;
}

bool CVDirectory::CanOpenExclusive(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd == -1) return false;
  struct stat st {};
  const bool writable = ::fstat(fd, &st) == 0 && (st.st_mode & 0222) != 0;
  ::close(fd);
  return writable;
}

bool CVDirectory::WalkFilesIn(const char* dir, WalkCallback callback, const char* mask, void* user) {
  if (dir == nullptr || callback == nullptr) return false;
  lastError = 0;
  std::vector<DirEntry> entries;
  if (!Search(dir, mask, false, entries)) return true;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir) continue;
    if (callback(BuildPath(dir, entry.name).c_str(), user) == 0) return false;
  }
  return true;
}

bool CVDirectory::WalkFiles(const char* dir, WalkCallback callback, const char* mask, bool recursive,
                            void* user) {
  if (dir == nullptr || callback == nullptr) return false;
  const std::string top = strip_one_separator(dir);
  bool result = WalkFilesIn(top.c_str(), callback, mask, user);
  if (!result || !recursive) return result;
  std::vector<DirEntry> entries;
  if (!read_directory(top, entries)) return result;
  for (const DirEntry& entry : entries) {
    if (!entry.is_dir) continue;
    result = WalkFiles(BuildPath(top, entry.name).c_str(), callback, mask, recursive, user);
    if (!result) break;
  }
  return result;
}

bool CVDirectory::WalkSubdirs(const char* dir, WalkCallback callback, const char* mask, bool recursive,
                              void* user) {
  if (dir == nullptr || callback == nullptr) return false;
  const std::string top = strip_one_separator(dir);
  std::vector<DirEntry> entries;
  if (!read_directory(top, entries)) return true;
  bool result = true;
  for (const DirEntry& entry : entries) {
    if (!entry.is_dir || !mask_matches(entry.name, mask)) continue;
    const std::string path = BuildPath(top, entry.name);
    if (callback(path.c_str(), user) == 0) return false;
    if (recursive) {
      result = WalkSubdirs(path.c_str(), callback, mask, recursive, user);
      if (!result) return false;
    }
  }
  return result;
}

bool CVDirectory::WalkSubdirsFlat(const char* dir, WalkCallback callback, const char* mask, void* user) {
  return WalkSubdirs(dir, callback, mask, false, user);
}

unsigned CXDirEx::CountFiles(const char* dir, const char* mask, bool recursive) {
  fileCount = 0;
  WalkFiles(
      dir,
      [](const char*, void* user) {
        ++static_cast<CXDirEx*>(user)->fileCount;
        return 1;
      },
      mask, recursive, this);
  return fileCount;
}

bool CXDirEx::HasNoFiles(const char* dir, const char* mask) { return CountFiles(dir, mask, true) == 0; }

bool CVDiskInfo::Query(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return false;
  const auto clamp = [](unsigned long long v) {
    return static_cast<std::uint32_t>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
  };
  bytesPerSector = fs.f_frsize >= 512 ? 512 : clamp(fs.f_frsize);
  sectorsPerCluster = fs.f_frsize >= 512 ? clamp(fs.f_frsize / 512) : 1;
  freeClusters = clamp(fs.f_bavail);
  totalClusters = clamp(fs.f_blocks);
  return true;
}

bool create_path(const std::string& path, bool* already_existed) {
  if (already_existed != nullptr) *already_existed = false;
  std::size_t pos = count_leading_separators(path);
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(pos, end - pos);
    const std::string prefix = path.substr(0, end);
    pos = end + 1;
    if (component.empty() || component == "." || component == "..") continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    if (errno != EEXIST) return false;
    const bool last = pos >= path.size() || strip_separators(path.substr(pos)).empty();
    if (!last) continue;  // a file on the way makes the next mkdir fail
    // The directory asked for must be one: an existing file or link is not.
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      errno = EEXIST;
      return false;
    }
    if (already_existed != nullptr && to_lower(prefix) == to_lower(path)) *already_existed = true;
  }
  return true;
}
