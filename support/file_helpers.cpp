/*
 * Answers questions about paths, lists directories and moves whole trees through POSIX calls,
 * turning their failures into false, zero, empty or HRESULT results. read_directory is the base of
 * the tree move: it examines entries without following links and leaves the reason for a failure
 * in errno. move_tree_ex walks the source breadth first through such listings, renames what is not
 * a directory and then removes the emptied directories deepest first. errno is shared state here,
 * so it has to be read or saved before another call can change it.
 */
#include "support/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>

#include "support/paths.h"

bool get_disk_free_space(const std::string& path, std::uint64_t* free_to_caller, std::uint64_t* total,
                         std::uint64_t* total_free) {
  struct statvfs fs {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &fs) != 0) return false;
  // The block counts below are in units of f_frsize, not f_bsize: 1000 blocks of 4096 make 4096000
  // bytes. f_bavail leaves out blocks reserved for privileged users, so the caller's figure can be
  // below total_free.
  const std::uint64_t unit = fs.f_frsize;
  if (free_to_caller != nullptr) *free_to_caller = unit * fs.f_bavail;
  if (total != nullptr) *total = unit * fs.f_blocks;
  if (total_free != nullptr) *total_free = unit * fs.f_bfree;
  return true;
}

bool is_existing_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_existing_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool search_path(const char* file_name, std::string& found) {
  if (file_name == nullptr || *file_name == '\0') return false;
  if (std::string(file_name).find('/') != std::string::npos) {
    if (!is_existing_file(file_name)) return false;
    found = file_name;
    return true;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  // The loop runs while start is at most the size, because end + 1 steps past the text after the
  // last entry: "/bin:/usr/bin" (13 characters) gives starts 0 and 5, then 14 ends it.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // An empty entry would mean the current directory, which is never searched.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = join_path(dir, file_name);
      // Directories usually pass the X_OK test too, so the file check has to stand beside it.
      if (is_existing_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
        found = candidate;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

bool get_file_size(const std::string& path, std::uint64_t* size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// A failure gives 0 just like an empty file; sizes from 4 GiB up keep their low 32 bits, so
// file_size64 is the one for large files.
std::uint32_t file_size(const std::string& path) {
  std::uint64_t size = 0;
  return get_file_size(path, &size) ? static_cast<std::uint32_t>(size) : 0;
}

std::uint64_t file_size64(const char* path) {
  std::uint64_t size = 0;
  return path != nullptr && get_file_size(path, &size) ? size : 0;
}

namespace {

int win32_error_of(int err) { return win32::win32_error_from_errno(err); }

// rename replaces an existing file silently, so the flag is honoured by looking first. lstat makes
// a dangling link at the destination count as existing, and EEXIST is put in errno for the caller
// to translate.
bool move_entry(const std::string& from, const std::string& to, unsigned flags) {
  if ((flags & kMoveReplaceExisting) == 0) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

HRESULT move_tree(const std::string& source_root, const std::string& dest_root, unsigned flags) {
  return move_tree_ex(source_root, dest_root, flags, false);
}

HRESULT move_tree_ex(const std::string& source_root, const std::string& dest_root, unsigned flags,
                     bool keep_source_root) {
  if (source_root.empty() || dest_root.empty()) return E_INVALIDARG;
  std::vector<std::string> to_remove;
  if (!keep_source_root) to_remove.push_back(source_root);
  // Holds paths relative to both roots: "" for the roots themselves, then "/a", "/a/b" and so on.
  // First in, first out means a destination parent is made before its children, which mkdir needs
  // as it creates one level.
  std::deque<std::string> queue{""};
  while (!queue.empty()) {
    const std::string rel = queue.front();
    queue.pop_front();
    ::mkdir((dest_root + rel).c_str(), 0777);  // an existing directory is fine
    std::vector<DirEntry> entries;
    std::string failed;
    // The source is emptied and removed: never what a link there points to.
    if (!read_directory(source_root + rel, FolderLink::kRefuse, entries, failed))
      return hresult_from_error(win32_error_of(errno));
    // The listing is complete before the first rename, so moving entries away cannot disturb it.
    // is_dir is false for a link to a directory, which is therefore renamed and not walked.
    for (const DirEntry& entry : entries) {
      const std::string name = rel + "/" + entry.name;
      if (entry.is_dir) {
        queue.push_back(name);
        to_remove.push_back(source_root + name);
      } else if (!move_entry(source_root + name, dest_root + name, flags)) {
        return hresult_from_error(win32_error_of(errno));
      }
    }
  }
  // Parents were added before their children, so walking backwards empties a directory before its
  // own turn: root, /a, /a/b are removed as /a/b, /a, root.
  for (auto dir = to_remove.rbegin(); dir != to_remove.rend(); ++dir) {
    if (::rmdir(dir->c_str()) != 0) return hresult_from_error(win32_error_of(errno));
  }
  return S_OK;
}

std::string current_directory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

bool set_current_directory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string module_file_name() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and cuts a long target silently; a result that fills the buffer
  // may be cut and is treated as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string module_directory() {
  const std::string name = module_file_name();
  return name.empty() ? std::string() : parent_dir(name);
}

namespace {

// Fails a listing at path with err, which errno keeps for the caller.
bool listing_failed(std::string& failed, const std::string& path, int err) {
  failed = path;
  errno = err;
  return false;
}

}  // namespace

bool read_directory(const std::string& dir, FolderLink link, std::vector<DirEntry>& entries,
                    std::string& failed) {
  entries.clear();
  // Named without trailing '/': "link/" would follow the link even with O_NOFOLLOW.
  std::string folder = strip_trailing_separators(dir);
  // Stripping turns "/" into nothing, so the root is put back; a dir that was empty from the start
  // stays empty and open fails.
  if (folder.empty() && !dir.empty()) folder = "/";
  const int fd = ::open(folder.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == FolderLink::kRefuse ? O_NOFOLLOW : 0));
  if (fd == -1) {
    int err = errno;
    // A link refused here fails as ENOTDIR (O_DIRECTORY comes first); it is told as ELOOP,
    // as a link a walk refuses is.
    struct stat st {};
    if (err == ENOTDIR && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
    return listing_failed(failed, folder, err);
  }
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    const int err = errno;
    ::close(fd);
    return listing_failed(failed, folder, err);
  }
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (;;) {
    // readdir returns null both at the end and on an error, and errno tells them apart. It is
    // cleared on each pass because a skipped ENOENT entry leaves its value behind.
    errno = 0;
    const dirent* d = ::readdir(stream);
    if (d == nullptr) {
      const int err = errno;
      if (err == 0) break;
      ::closedir(stream);
      return listing_failed(failed, folder, err);
    }
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      if (err == ENOENT) continue;  // gone meanwhile: nothing there is left out
      ::closedir(stream);
      return listing_failed(failed, prefix + name, err);
    }
    DirEntry entry;
    entry.name = name;
    entry.is_link = S_ISLNK(st.st_mode);
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.read_only = (st.st_mode & 0222) == 0;
    entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    entries.push_back(std::move(entry));
  }
  ::closedir(stream);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    // Names equal but for case need the byte order to give a fixed result: "a", "B", "A" sort as
    // "A", "a", "B".
    const int folded = ::strcasecmp(a.name.c_str(), b.name.c_str());
    return folded != 0 ? folded < 0 : a.name < b.name;
  });
  return true;
}
