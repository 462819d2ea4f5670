/*
 * Folder operations with Windows error codes on top of POSIX calls: delete, copy, move, measure,
 * list and walk, filtered by a wildcard mask. A tree operation clears lastError, then its Impl
 * method takes one complete listing through Search, acts on the entries and calls itself for
 * subfolders. Low-level helpers report through errno; Fail turns that into a code, path and reason
 * kept in the object, which GetLastFailure reads until a later operation resets the code. The
 * folder a caller names may be a link except when deleting, while recursion opens subfolders with
 * FolderLink::kRefuse. CVDiskInfo supplies the cluster size for allocated sizes, and create_path
 * makes missing folders along a path.
 */
#include "support/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "support/win32_error.h"
#include "support/file_helpers.h"
#include "support/paths.h"

namespace {

// A null mask means "*.*", and "*.*" matches names without a dot too, such as "README", as on
// Windows; that is why it bypasses wildcard_match.
bool mask_matches(const std::string& name, const char* mask) {
  const std::string m = mask != nullptr ? mask : "*.*";
  return m == "*.*" || wildcard_match(name.c_str(), m.c_str(), false);
}

// A Windows search lists "." and ".." first whenever the mask matches them, so such a
// search never comes back empty.
bool mask_matches_dot_entries(const char* mask) { return mask_matches(".", mask); }

// The size test keeps the root "/" intact. One separator goes at most, so "a//" becomes "a/".
std::string strip_one_separator(const std::string& dir) {
  if (dir.size() > 1 && dir.back() == '/') return dir.substr(0, dir.size() - 1);
  return dir;
}

bool has_wildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Opens a file to copy from; a directory cannot be. -1 with errno set on failure.
int open_copy_source(const char* from, struct stat& st) {
  // Opening a directory read-only succeeds on POSIX, so the type has to be checked after the open.
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in == -1) return -1;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    // When fstat fails, st still holds what the caller put there. Callers pass it zeroed, so
    // S_ISDIR is then false and the errno of fstat is kept.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    // close may change errno, so the saved value is put back last.
    errno = err;
    return -1;
  }
  return in;
}

// Copies what is left of in to out; false with errno set when a read or a write fails.
bool copy_bytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    // A signal that arrives before any data is read is no failure; the read is repeated.
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes mean the end of the file and success, a negative count an error.
    if (got <= 0) return got == 0;
    // write may take fewer bytes than offered. If 65536 were read and 4096 written, the next round
    // starts at offset 4096 with 61440 left.
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
  }
}

// Copies in to a file opened with flags and closes both; false with errno set on failure.
bool copy_to(int in, const char* to, int flags, mode_t mode, const struct timespec* times) {
  // Takes ownership of in: it is closed on each path out of here, also when the target cannot be
  // opened.
  const int out = ::open(to, flags | O_WRONLY | O_CLOEXEC, mode);
  if (out == -1) {
    const int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  bool ok = copy_bytes(in, out);
  const int err = errno;
  // The times are set after the last write, which would otherwise renew the modification time. A
  // failure to set them does not fail the copy.
  if (ok && times != nullptr) ::futimens(out, times);
  // close stands first so that it runs even after a failed copy; a close that reports an error
  // makes the copy fail.
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) errno = err;
  return ok;
}

// Copies the bytes of one file; the copy gets the source's permissions and times.
bool copy_file_contents(const char* from, const char* to, bool overwrite) {
  struct stat st {};
  const int in = open_copy_source(from, st);
  if (in == -1) return false;
  // These come from the fstat made before the first read, so reading the source does not alter the
  // access time that is passed on.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Without overwrite, O_EXCL makes the open itself fail with EEXIST when the target exists, so
  // there is no gap between a check and the creation.
  return copy_to(in, to, O_CREAT | O_TRUNC | (overwrite ? 0 : O_EXCL), st.st_mode & 0777, times);
}

// Why a listing failed: a walk refuses a link with ELOOP, as opening one without following
// it does.
std::string reason_of(int err) { return err == ELOOP ? "Symbolic link, not followed" : std::strerror(err); }

// The entries of dir that match mask; with refuse_links a matching link fails the listing.
// False with errno set and `failed` naming the folder or the entry otherwise.
bool list_matching(const std::string& dir, FolderLink link, const char* mask, bool refuse_links,
                   std::vector<DirEntry>& found, std::string& failed) {
  // Reading into a local list leaves found untouched if the folder cannot be read. A refused link,
  // however, can leave found partly filled.
  std::vector<DirEntry> entries;
  if (!read_directory(dir, link, entries, failed)) return false;
  found.clear();
  for (DirEntry& entry : entries) {
    if (!mask_matches(entry.name, mask)) continue;
    // The mask is tested first, so a link whose name does not match is passed over without an
    // error.
    if (refuse_links && entry.is_link) {
      failed = CVDirectory::BuildPath(dir, entry.name);
      // Set after the path is built, because building a string may itself change errno.
      errno = ELOOP;
      return false;
    }
    found.push_back(std::move(entry));
  }
  return true;
}

// rename silently replaces an existing file, hence the check beforehand. lstat does not follow
// links, so a dangling link at the target also counts as existing.
bool move_without_replacing(const char* from, const char* to) {
  struct stat st {};
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

}  // namespace

// Path and reason are cleared with the code, so that the text of an earlier failure is not paired
// with the new code.
void CVDirectory::SetLastErrorCode(int code) {
  lastError = code;
  lastErrorPath.clear();
  lastErrorReason.clear();
}

// Only the code decides: operations reset just lastError, and a path or reason left from before is
// ignored while it is 0.
Result CVDirectory::GetLastFailure() const {
  if (lastError == 0) return Result::Success();
  return Result::Failure(lastErrorPath, lastErrorPath + ": " + lastErrorReason);
}

void CVDirectory::Fail(int code, const std::string& path, const std::string& reason) {
  lastError = code;
  lastErrorPath = path;
  lastErrorReason = reason;
}

void CVDirectory::StoreErrno(const std::string& path) {
  // errno is read before anything else, since the conversion and the string work below could
  // overwrite it.
  const int err = errno;
  Fail(win32::win32_error_from_errno(err), path, reason_of(err));
}

// Dropping one separator before adding one makes "/x" and "/x/" both give "/x/name". For "/" the
// stripped part is empty and the result is "/name".
std::string CVDirectory::BuildPath(const std::string& dir, const std::string& name) {
  std::string path;
  StripDirSeparator(&path, dir.c_str());
  return path + "/" + name;
}

// Unlike strip_one_separator this turns "/" into an empty string, which suits callers that append
// "/" themselves. The returned pointer belongs to *output and is valid only until that string
// changes.
const char* CVDirectory::StripDirSeparator(std::string* output, const char* dir) {
  if (output == nullptr) return nullptr;
  *output = dir != nullptr ? dir : "";
  if (!output->empty() && output->back() == '/') output->pop_back();
  return output->c_str();
}

// A null text is treated as empty. The result points into *output, as in StripDirSeparator.
const char* CVDirectory::StripLeadingSeparators(std::string* output, const char* text) {
  if (output == nullptr) return nullptr;
  *output = strip_leading_separators(text != nullptr ? text : "");
  return output->c_str();
}

// Returns true only if the whole name fitted. With size 4, "ab/" gives "ab" and true, while "abcd"
// gives the cut "abc" and false.
bool CVDirectory::CopyDirName(char* buffer, std::size_t size, const char* dir) {
  if (buffer == nullptr || size == 0) return false;
  // Zeroing the whole buffer supplies the terminator, as at most size - 1 bytes are copied over
  // it.
  std::memset(buffer, 0, size);
  if (dir == nullptr) return false;
  const std::size_t length = ::strnlen(dir, size);
  const std::size_t copied = length < size ? length : size - 1;
  std::memcpy(buffer, dir, copied);
  if (copied > 0 && buffer[copied - 1] == '/') buffer[copied - 1] = '\0';
  return copied == length;
}

// The rules decide which outcomes count as failures: kRefuseLinks rejects matching links,
// kMissingIsEmpty accepts a missing folder, and kNoneIsError rejects a listing without matches.
bool CVDirectory::Search(const std::string& dir, FolderLink link, const char* mask, unsigned rules,
                         std::vector<DirEntry>& found) {
  std::string failed;
  if (!list_matching(dir, link, mask, (rules & kRefuseLinks) != 0, found, failed)) {
    const int err = errno;
    // Only the folder itself can be missing: an entry gone meanwhile is no entry.
    const bool missing = err == ENOENT || err == ENOTDIR;
    // ENOENT here concerns a folder, so it becomes "path not found" instead of the general
    // conversion. The failure is recorded even if kMissingIsEmpty then lets the call return true.
    Fail(err == ENOENT ? win32::kErrorPathNotFound : win32::win32_error_from_errno(err), failed,
         reason_of(err));
    // Removes entries collected before a refused link, so callers do not act on half a listing.
    found.clear();
    return missing && (rules & kMissingIsEmpty) != 0;
  }
  // In an empty folder "*.txt" is an error but "*.*" is not, because a Windows search would still
  // have found "." there.
  if (found.empty() && (rules & kNoneIsError) != 0 && !mask_matches_dot_entries(mask)) {
    Fail(win32::kErrorFileNotFound, dir, std::string("Nothing matches ") + (mask != nullptr ? mask : "*.*"));
    return false;
  }
  return true;
}

bool CVDirectory::RemoveTree(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  if (dir == nullptr) return false;
  if (!DeleteFilesImpl(dir, mask, recursive)) return false;
  const std::string folder = strip_one_separator(dir);
  // rmdir removes only an empty folder. Whatever the mask or a non-recursive call left behind
  // makes it fail, and that failure is the one recorded.
  if (::rmdir(folder.c_str()) != 0) {
    StoreErrno(folder);
    return false;
  }
  return true;
}

// Unlike RemoveTree this leaves dir itself in place. A null dir returns false with lastError at 0.
bool CVDirectory::DeleteFiles(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  return dir != nullptr && DeleteFilesImpl(dir, mask, recursive);
}

// The mask applies to folder names as well: with "*.txt" a recursive call enters only subfolders
// whose own names match.
bool CVDirectory::DeleteFilesImpl(const std::string& dir, const char* mask, bool recursive) {
  std::vector<DirEntry> entries;
  if (!Search(dir, FolderLink::kRefuse, mask, kNoneIsError, entries)) return false;
  // Start value for the case that nothing gets deleted. With "*.*" an empty folder is a success;
  // with "*.txt" and only a skipped folder matching, the result stays false.
  bool result = mask_matches_dot_entries(mask);
  for (const DirEntry& entry : entries) {
    const std::string path = BuildPath(dir, entry.name);
    if (entry.is_dir) {
      if (!recursive) continue;
      result = DeleteFilesImpl(path, mask, recursive);
      // The nested call has already recorded the entry that failed; leaving here keeps that deeper
      // path instead of replacing it with this folder's.
      if (!result) break;
      // The folder can go only after its contents, so rmdir follows the recursion.
      result = ::rmdir(path.c_str()) == 0;
    } else {
      result = ::unlink(path.c_str()) == 0;  // a link goes, never what it points to
    }
    if (!result) {
      StoreErrno(path);
      break;
    }
  }
  return result;
}

bool CVDirectory::CheckFiles(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  return dir != nullptr && CheckFilesImpl(dir, FolderLink::kFollow, mask, recursive);
}

// Stops at the first entry that does not pass. Subfolders are looked at only when recursive, and
// then both their contents and their own read_only flag count.
bool CVDirectory::CheckFilesImpl(const std::string& dir, FolderLink link, const char* mask, bool recursive) {
  std::vector<DirEntry> entries;
  if (!Search(dir, link, mask, kNoneIsError, entries)) return false;
  for (const DirEntry& entry : entries) {
    const std::string path = BuildPath(dir, entry.name);
    if (entry.is_dir) {
      if (recursive && (!CheckFilesImpl(path, FolderLink::kRefuse, mask, recursive) || entry.read_only))
        return false;
    } else if (!CanOpenExclusive(path.c_str())) {
      return false;
    }
  }
  return true;
}

// A result of 0 can mean an empty folder or a failure; GetLastFailure tells them apart.
std::uint64_t CVDirectory::GetSize(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  return dir == nullptr ? 0 : GetSizeImpl(dir, FolderLink::kFollow, mask, recursive);
}

std::uint64_t CVDirectory::GetSizeImpl(const std::string& dir, FolderLink link, const char* mask,
                                       bool recursive) {
  std::vector<DirEntry> entries;
  // No rule is set, so a folder without matches simply adds 0. An unreadable subfolder also adds 0
  // and the sum goes on, with the failure left recorded.
  if (!Search(dir, link, mask, 0, entries)) return 0;
  std::uint64_t sum = 0;
  for (const DirEntry& entry : entries) {
    if (!entry.is_dir)
      sum += entry.size;
    else if (recursive)
      sum += GetSizeImpl(BuildPath(dir, entry.name), FolderLink::kRefuse, mask, recursive);
  }
  return sum;
}

std::uint64_t CVDirectory::GetAllocatedSize(const char* dir, const char* mask, bool recursive) {
  lastError = 0;
  CVDiskInfo disk;
  if (dir == nullptr || !disk.Query(dir)) return 0;
  // Clusters are counted first and multiplied once, so each file is rounded up on its own and not
  // the total.
  return CountClusters(disk.ClusterSize(), dir, FolderLink::kFollow, mask, recursive) * disk.ClusterSize();
}

std::uint64_t CVDirectory::CountClusters(std::uint64_t cluster_size, const std::string& dir, FolderLink link,
                                         const char* mask, bool recursive) {
  std::vector<DirEntry> entries;
  // The zero test guards the division below.
  if (cluster_size == 0 || !Search(dir, link, mask, 0, entries)) return 0;
  std::uint64_t count = 0;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir) {
      // A folder counts as one cluster for itself, whether or not its contents are counted.
      count += 1;
      if (recursive)
        count +=
            CountClusters(cluster_size, BuildPath(dir, entry.name), FolderLink::kRefuse, mask, recursive);
    } else if (entry.size == 0) {
      // An empty file is charged one cluster; the rounding formula would give 0.
      count += 1;
    } else {
      // Rounds up: with clusters of 4096 bytes, 4096 bytes take 1 and 4097 take (4097 + 4095) /
      // 4096 = 2.
      count += (entry.size + cluster_size - 1) / cluster_size;
    }
  }
  return count;
}

// The target comes first and the source second, as in CopyTree, FileMove and MoveFiles.
bool CVDirectory::FileCopy(const char* new_name, const char* existing_name, bool overwrite) {
  lastError = 0;
  if (new_name == nullptr || existing_name == nullptr) return false;
  if (copy_file_contents(existing_name, new_name, overwrite)) return true;
  const int err = errno;
  // The recorded path is the source even if the target caused the failure, so the target is named
  // in the reason.
  Fail(err == EEXIST ? win32::kErrorFileExists : win32::win32_error_from_errno(err), existing_name,
       reason_of(err) + " (copying to " + new_name + ")");
  return false;
}

bool CVDirectory::FileMove(const char* new_name, const char* existing_name) {
  lastError = 0;
  if (new_name == nullptr || existing_name == nullptr) return false;
  // rename cannot cross file systems, so a target on another one fails and the source stays where
  // it is.
  if (move_without_replacing(existing_name, new_name)) return true;
  StoreErrno(existing_name);
  return false;
}

bool CVDirectory::CopyTree(const char* dest_dir, const char* source_dir, bool overwrite, const char* mask) {
  lastError = 0;
  if (dest_dir == nullptr || source_dir == nullptr) return false;
  return CopyTreeImpl(dest_dir, source_dir, FolderLink::kFollow, overwrite, mask);
}

bool CVDirectory::CopyTreeImpl(const std::string& dest, const std::string& source, FolderLink link,
                               bool overwrite, const char* mask) {
  std::vector<DirEntry> entries;
  // A matching link fails the listing before anything from this folder is copied, though folders
  // handled earlier stay copied.
  if (!Search(source, link, mask, kNoneIsError | kRefuseLinks, entries)) return false;
  bool result = mask_matches_dot_entries(mask);
  for (const DirEntry& entry : entries) {
    const std::string from = BuildPath(source, entry.name);
    const std::string to = BuildPath(dest, entry.name);
    if (entry.is_dir) {
      // CreatePath also makes missing parents, so dest comes into being along with a subfolder.
      // Files alone do not create it: copying them into a missing dest fails.
      if (!DirExists(to.c_str()) && !CreatePath(to.c_str())) return false;
      result = CopyTreeImpl(to, from, FolderLink::kRefuse, overwrite, mask);
    } else {
      // FileCopy resets lastError on each call, which loses nothing because the loop ends at the
      // first failure.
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
  if (!Search(source_dir, FolderLink::kFollow, mask, kNoneIsError, entries)) return false;
  // Stays false if only folders matched or an "*.*" search found nothing, so true means that at
  // least one file was moved.
  bool moved = false;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir) continue;
    const std::string from = BuildPath(source_dir, entry.name);
    if (!move_without_replacing(from.c_str(), BuildPath(dest_dir, entry.name).c_str())) {
      StoreErrno(from);
      // Files moved before this one stay in the target; nothing is moved back.
      return false;
    }
    moved = true;
  }
  return moved;
}

bool CVDirectory::CreateDir(const char* path) {
  lastError = 0;
  // An existing directory gives false with lastError at 0, whereas CreatePath treats it as
  // success.
  if (path == nullptr || DirExists(path)) return false;
  if (::mkdir(path, 0777) == 0) return true;
  const int err = errno;
  // What is missing here is always a directory of the path.
  Fail(err == ENOENT ? win32::kErrorPathNotFound : win32::win32_error_from_errno(err), path, reason_of(err));
  return false;
}

// Does not reset lastError, so a success leaves an earlier code in place.
bool CVDirectory::CreatePath(const char* path) {
  if (path == nullptr) return false;
  if (create_path(path)) return true;
  StoreErrno(path);
  return false;
}

bool CVDirectory::DirExists(const char* path) { return path != nullptr && is_existing_dir(path); }

bool CVDirectory::GetFileInfo(const char* name_or_pattern, FileInfo* info) {
  lastError = 0;
  if (name_or_pattern == nullptr) return false;
  const std::string name = name_or_pattern;
  const std::string last = file_name_of(name);
  FileInfo found;
  // Wildcards count only in the last component; one in a folder name is taken literally.
  if (has_wildcard(last)) {
    std::string dir = parent_dir(name);
    std::vector<DirEntry> entries;
    // A bare pattern such as "*.txt" has no parent part and is searched in the current folder.
    if (!Search(dir.empty() ? "." : dir, FolderLink::kFollow, last.c_str(), kNoneIsError, entries))
      return false;
    // Search can succeed with an empty list when the mask also matches ".", for example "*.*" in
    // an empty folder.
    if (entries.empty()) {
      Fail(win32::kErrorFileNotFound, name, reason_of(ENOENT));
      return false;
    }
    // Only the first match in listing order is considered. If it is a folder the answer is false,
    // even if files follow.
    if (entries.front().is_dir) return false;
    found = {entries.front().name, entries.front().size, entries.front().read_only};
  } else {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      StoreErrno(name);
      return false;
    }
    if (S_ISDIR(st.st_mode)) return false;
    // Read-only means that no write bit is set for owner, group or others, not that this process
    // lacks access.
    found = {last, static_cast<std::uint64_t>(st.st_size), (st.st_mode & 0222) == 0};
  }
  // A null info makes this a plain existence test, and a failed call leaves *info unchanged.
  if (info != nullptr) *info = found;
  return true;
}

bool CVDirectory::CanOpenExclusive(const char* path) {
  // O_NOFOLLOW makes a link fail, and O_NONBLOCK keeps the open of a FIFO without a writer from
  // hanging.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd == -1) return false;
  struct stat st {};
  // Despite the name no lock is taken: the file must open for reading and have at least one write
  // bit set.
  const bool writable = ::fstat(fd, &st) == 0 && (st.st_mode & 0222) != 0;
  ::close(fd);
  return writable;
}

bool CVDirectory::CopyFileBytes(const char* dest_dir, const char* source_dir, const char* name) {
  if (dest_dir == nullptr || source_dir == nullptr || name == nullptr) return false;
  struct stat st {};
  const int in = open_copy_source(join_path(source_dir, name).c_str(), st);
  // Replaces an existing target and keeps neither times nor permissions; a new file gets 0666 less
  // the umask. Failures are left in errno, not in lastError.
  return in != -1 && copy_to(in, join_path(dest_dir, name).c_str(), O_CREAT | O_TRUNC, 0666, nullptr);
}

bool CVDirectory::ListFiles(const char* dir, std::string* output, const char* mask, const char* quote) {
  if (output == nullptr) return false;
  output->clear();
  lastError = 0;
  if (dir == nullptr || mask == nullptr || quote == nullptr) return false;
  char folder[PATH_MAX];
  if (!CopyDirName(folder, sizeof folder, dir)) {
    Fail(win32::kErrorFilenameExcedRange, dir, reason_of(ENAMETOOLONG));
    return false;
  }
  std::vector<DirEntry> entries;
  // CopyDirName has turned "/" into an empty string, so the separator added here makes the root
  // searchable again.
  if (!Search(std::string(folder) + "/", FolderLink::kFollow, mask, kNoneIsError | kRefuseLinks, entries))
    return false;
  for (const DirEntry& entry : entries) {
    // Entries are joined with a trailing space: folder /a, file x and quote ' give '/a/x' followed
    // by a blank.
    if (!entry.is_dir) *output += std::string(quote) + folder + "/" + entry.name + quote + " ";
  }
  return true;
}

bool CVDirectory::MakeShortName(const char* dir, std::string* name, bool accept_existing) {
  if (name == nullptr || dir == nullptr) return false;
  char folder[PATH_MAX];
  if (!CopyDirName(folder, sizeof folder, dir)) return false;
  // Twelve characters are an 8.3 name with its dot; the extension is looked for only within them.
  const std::string head = name->substr(0, 12);
  const std::size_t dot = head.rfind('.');
  const std::string stem = dot == std::string::npos ? head : head.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : head.substr(dot + 1, 3);
  std::string base = stem.substr(0, 8);
  // Short stems are padded so the counter has room at the end: "report.text" gives base "report__"
  // and extension "tex".
  base.resize(8, '_');
  // The hexadecimal counter overwrites the end of the base: 1 gives "report_1.tex", 16 gives
  // "report10.tex". It stays below 0xFFFF, so it has at most four digits and fits the eight
  // characters.
  for (unsigned counter = 1; counter < 0xFFFF; ++counter) {
    char digits[8];
    const int length = std::snprintf(digits, sizeof digits, "%X", counter);
    std::string candidate = base;
    candidate.replace(candidate.size() - static_cast<std::size_t>(length), static_cast<std::size_t>(length),
                      digits);
    candidate += "." + extension;
    struct stat st {};
    // lstat also sees dangling links, so a name held by one is not taken for free.
    if (::lstat((std::string(folder) + "/" + candidate).c_str(), &st) != 0) {
      if (errno != ENOENT) return false;  // the folder cannot tell which names are free
    } else if (!accept_existing || !S_ISREG(st.st_mode)) {
      // With accept_existing a regular file may keep its name and is returned; a folder or link
      // still moves on to the next counter.
      continue;
    }
    *name = candidate;
    return true;
  }
  return false;
}

bool CVDirectory::GetPathRoot(const char* path, std::string* root) {
  return path != nullptr && root != nullptr && CVDiskInfo::DiskRoot(path, *root);
}

std::unique_ptr<DirSearch> CVDirectory::FindFirstDir(const char* dir, FileInfo* found, const char* mask) {
  std::unique_ptr<DirSearch> search;
  (void)FindFirstDirResult(dir, found, mask, search);  // a failed search is no search, as none is
  return search;
}

// Success with an empty search means that no folder matched; a failure means the listing itself
// failed, also over a matching link. lastError is not touched.
Result CVDirectory::FindFirstDirResult(const char* dir, FileInfo* found, const char* mask,
                                       std::unique_ptr<DirSearch>& search) {
  search.reset();
  if (found == nullptr || dir == nullptr) return Result::Success();
  std::vector<DirEntry> entries;
  std::string failed;
  // Like the pattern dir + "/" + mask, so an empty dir searches the root.
  if (!list_matching(std::string(dir) + "/", FolderLink::kFollow, mask, true, entries, failed)) {
    // The reason is made first, while errno still belongs to the listing.
    const std::string reason = reason_of(errno);
    return Result::Failure(failed, failed + ": " + reason);
  }
  auto opened = std::make_unique<DirSearch>();
  for (DirEntry& entry : entries) {
    if (entry.is_dir) opened->dirs_.push_back(std::move(entry));
  }
  // The first folder is delivered through FindNextDir, so the caller's next call continues with
  // the second.
  if (FindNextDir(opened.get(), found)) search = std::move(opened);
  return Result::Success();
}

// The folders were listed when the search began, so later changes on disk do not show. At the end
// *found stays as it was.
bool CVDirectory::FindNextDir(DirSearch* search, FileInfo* found) {
  if (search == nullptr || found == nullptr || search->next_ >= search->dirs_.size()) return false;
  const DirEntry& entry = search->dirs_[search->next_++];
  *found = {entry.name, entry.size, entry.read_only};
  return true;
}

// A callback that returns 0 ends the walk with false while lastError stays 0, which tells a stop
// from a failure.
bool CVDirectory::WalkFilesIn(const char* dir, WalkCallback callback, const char* mask, void* user) {
  if (dir == nullptr || callback == nullptr) return false;
  lastError = 0;
  return WalkFilesImpl(dir, FolderLink::kFollow, callback, mask, false, user);
}

bool CVDirectory::WalkFiles(const char* dir, WalkCallback callback, const char* mask, bool recursive,
                            void* user) {
  if (dir == nullptr || callback == nullptr) return false;
  lastError = 0;
  return WalkFilesImpl(strip_one_separator(dir), FolderLink::kFollow, callback, mask, recursive, user);
}

// One listing serves both rounds: the files that match the mask first, then, when recursive,
// every sub-directory. A recursive walk lists every name, so it meets (and refuses) every
// link, which may hide a folder of matching files.
bool CVDirectory::WalkFilesImpl(const std::string& dir, FolderLink link, WalkCallback callback,
                                const char* mask, bool recursive, void* user) {
  std::vector<DirEntry> entries;
  // The recursive walk lists with "*" so that the mask limits files but not the folders entered,
  // unlike in DeleteFiles and CopyTree.
  if (!Search(dir, link, recursive ? "*" : mask, kRefuseLinks | kMissingIsEmpty, entries)) return false;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir || !mask_matches(entry.name, mask)) continue;
    if (callback(BuildPath(dir, entry.name).c_str(), user) == 0) return false;
  }
  if (!recursive) return true;
  for (const DirEntry& entry : entries) {
    if (entry.is_dir &&
        !WalkFilesImpl(BuildPath(dir, entry.name), FolderLink::kRefuse, callback, mask, recursive, user))
      return false;
  }
  return true;
}

bool CVDirectory::WalkSubdirs(const char* dir, WalkCallback callback, const char* mask, bool recursive,
                              void* user) {
  if (dir == nullptr || callback == nullptr) return false;
  lastError = 0;
  std::string top;
  // The root becomes an empty name here, so the paths built below start with a single "/".
  StripDirSeparator(&top, dir);
  return WalkSubdirsImpl(top, FolderLink::kFollow, callback, mask, recursive, user);
}

bool CVDirectory::WalkSubdirsImpl(const std::string& dir, FolderLink link, WalkCallback callback,
                                  const char* mask, bool recursive, void* user) {
  std::vector<DirEntry> entries;
  // Like the pattern dir + "/" + mask, so the root's empty name searches the root.
  if (!Search(dir + "/", link, mask, kRefuseLinks | kMissingIsEmpty, entries)) return false;
  for (const DirEntry& entry : entries) {
    if (!entry.is_dir) continue;
    const std::string path = dir + "/" + entry.name;
    // A folder is reported before its contents. Only folders that match the mask are reported or
    // entered, at each level.
    if (callback(path.c_str(), user) == 0) return false;
    if (recursive && !WalkSubdirsImpl(path, FolderLink::kRefuse, callback, mask, recursive, user))
      return false;
  }
  return true;
}

bool CVDirectory::WalkSubdirsFlat(const char* dir, WalkCallback callback, const char* mask, void* user) {
  return WalkSubdirs(dir, callback, mask, false, user);
}

unsigned CXDirEx::CountFiles(const char* dir, const char* mask, bool recursive) {
  // The count lives in the object because the callback gets its state only through the user
  // pointer. If the walk fails midway, the files counted so far are returned.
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

// A missing folder also gives true, since WalkFiles treats it as empty.
bool CXDirEx::HasNoFiles(const char* dir, const char* mask) { return CountFiles(dir, mask, true) == 0; }

bool CVDiskInfo::Query(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return false;
  // The fields have 32 bits; larger counts are held at 0xFFFFFFFF instead of wrapping round to a
  // small number.
  const auto clamp = [](unsigned long long v) {
    return static_cast<std::uint32_t>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
  };
  // Splits the block size into 512-byte sectors: 4096 becomes 512 bytes by 8 sectors. A block
  // below 512 is one sector of its own size.
  bytesPerSector = fs.f_frsize >= 512 ? 512 : clamp(fs.f_frsize);
  sectorsPerCluster = fs.f_frsize >= 512 ? clamp(fs.f_frsize / 512) : 1;
  freeClusters = clamp(fs.f_bavail);
  totalClusters = clamp(fs.f_blocks);
  return true;
}

// True only for an absolute path, but root is filled for a relative one too: "a/b" gives "a/" and
// false.
bool CVDiskInfo::DiskRoot(const char* path, std::string& root) {
  if (path == nullptr) return false;
  const std::string text = path;
  if (!text.empty() && text[0] == '/') {
    root.assign(1, '/');  // not = "/": GCC 12 warns falsely of overlap (-Wrestrict) there
    return true;
  }
  const std::size_t separator = text.find('/');
  root = separator == std::string::npos ? text : text.substr(0, separator + 1);
  return false;
}

bool create_path(const std::string& path, bool* already_existed) {
  if (already_existed != nullptr) *already_existed = false;
  // Starting behind the leading separators keeps them in each prefix: "/a/b" makes "/a", then
  // "/a/b".
  std::size_t pos = count_leading_separators(path);
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(pos, end - pos);
    const std::string prefix = path.substr(0, end);
    pos = end + 1;
    // These parts need no mkdir but remain in the prefixes that follow.
    if (component.empty() || component == "." || component == "..") continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    // Folders made before a failure are left in place.
    if (errno != EEXIST) return false;
    // Trailing separators do not count as a further component, so in "a/b//" the last one is "b".
    const bool last = pos >= path.size() || strip_separators(path.substr(pos)).empty();
    if (!last) continue;  // a file on the way makes the next mkdir fail
    // The directory asked for must be one: an existing file or link is not.
    struct stat st {};
    // lstat does not follow links, so a link to a directory is refused as the final component,
    // though one on the way is accepted.
    if (::lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      errno = EEXIST;
      return false;
    }
    if (already_existed != nullptr && to_lower(prefix) == to_lower(path)) *already_existed = true;
  }
  return true;
}
