#pragma once
// Directory-tree operations: remove, delete, check, size and count the files of a tree
// that match a mask; copy and move files and trees; create paths; walk files and
// sub-directories with a callback.
//
// Masks follow the Windows rules: "*.*" and "*" match every name, '*' any run, '?' one
// character, letters without regard to case; a sub-directory takes part only when its
// name matches too. Entries come in a stable order (sorted by name without regard to
// case).
//
// Symbolic links, the one rule of every walk here (the image builder keeps the same one):
// - The folder a caller names is taken through a link (`fw -> fw-4.30`), and walked whole.
// - Inside a walk a link is never followed. The walks that gather or list files (WalkFiles,
//   WalkFilesIn, WalkSubdirs, ListFiles, FindFirstDir, CopyTree) refuse one they meet: they
//   fail naming it, "Symbolic link, not followed", since what it hides would otherwise be
//   missing from what they gather. A recursive walk meets every link of the folders it
//   enters, whatever the mask; so no link can make a walk loop.
// - What deletes (RemoveTree, DeleteFiles) never works through a link, not even the folder
//   it is given: a link inside is removed, never what it points to. The sizes and the check
//   take a link by itself (its own size; it cannot be opened exclusively).
// An entry a walk cannot examine (its status cannot be read: a folder that can be listed but
// not entered) or a folder it cannot read fails the walk, named, rather than being left out.
//
// Operations report through their result and `lastError`, a Win32 error number;
// GetLastFailure names the path the failure happened at.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "support/result.h"

// Non-zero continues a walk, 0 stops it.
using WalkCallback = int (*)(const char* path, void* user);

// What GetFileInfo reports of a file.
struct FileInfo {
  std::string name;
  std::uint64_t size = 0;
  bool read_only = false;
};

// An open search for the sub-directories of one directory, read when it opens; FindFirstDir
// opens it and FindNextDir moves on. Destroying it closes the search.
class DirSearch {
 private:
  friend class CVDirectory;
  std::vector<DirEntry> dirs_;
  std::size_t next_ = 0;
};

class CVDirectory {
 public:
  virtual ~CVDirectory() = default;

  // Removes the matching entries below dir (into matching sub-directories when
  // recursive), then dir itself.
  bool RemoveTree(const char* dir, const char* mask, bool recursive);
  // True when every matching file can be opened for reading and writing and no matching
  // directory is read-only.
  bool CheckFiles(const char* dir, const char* mask, bool recursive);
  bool DeleteFiles(const char* dir, const char* mask, bool recursive);
  std::uint64_t GetSize(const char* dir, const char* mask, bool recursive);
  // Bytes in whole clusters: each file rounded up (an empty file takes one), each
  // directory one cluster.
  std::uint64_t GetAllocatedSize(const char* dir, const char* mask, bool recursive);

  int GetLastErrorCode() const { return lastError; }
  void SetLastErrorCode(int code);
  // Where and why the last operation failed: a success while lastError is 0; else `failed` is
  // the path it failed at (the entry a walk refused or could not examine, the folder it could
  // not read, the file that could not be copied) and `text` that path, ": " and the reason
  // ("Symbolic link, not followed", or the system's words).
  Result GetLastFailure() const;

  bool FileCopy(const char* new_name, const char* existing_name, bool overwrite);
  bool FileMove(const char* new_name, const char* existing_name);
  bool CopyTree(const char* dest_dir, const char* source_dir, bool overwrite, const char* mask);
  // True only when at least one file moved and none failed.
  bool MoveFiles(const char* dest_dir, const char* source_dir, const char* mask);
  // False when the directory exists already.
  bool CreateDir(const char* path);
  bool CreatePath(const char* path);
  bool DirExists(const char* path);
  // The first entry of a name or a pattern in its last component; a directory gives
  // false with lastError 0.
  bool GetFileInfo(const char* name_or_pattern, FileInfo* info);
  bool CanOpenExclusive(const char* path);
  // Copies source_dir/name byte for byte to dest_dir/name, replacing what is there. False
  // when either file cannot be opened (a directory cannot) or the copy cannot be read or
  // written; lastError is left as it is.
  bool CopyFileBytes(const char* dest_dir, const char* source_dir, const char* name);
  // output := each matching entry of dir that is no directory as quote, path, quote and " ".
  // False when an argument is missing, dir cannot be searched (a mask that matches nothing
  // included) or a matching entry is a link or cannot be examined, with lastError set.
  bool ListFiles(const char* dir, std::string* output, const char* mask, const char* quote);
  // Turns *name into a free 8.3 name in dir: the first eight characters of its stem padded
  // with '_', the end overwritten by a hexadecimal counter from 1, a dot, and up to three
  // characters of its extension (both taken from its first twelve characters). A name is
  // free when no entry of dir has it; accept_existing also takes a plain file's name. A
  // missing dir has every name free. False, and *name untouched, when no name is free or dir
  // cannot tell (a file where the folder belongs, a folder that cannot be searched).
  bool MakeShortName(const char* dir, std::string* name, bool accept_existing);
  // The root of path as CVDiskInfo::DiskRoot gives it; false also when an argument is missing.
  static bool GetPathRoot(const char* path, std::string* root);

  // Opens a search of the sub-directories of dir whose names match mask and gives the first in
  // *found; null when there is none, no record, or the search failed (FindFirstDirResult).
  static std::unique_ptr<DirSearch> FindFirstDir(const char* dir, FileInfo* found, const char* mask);
  // The same search, saying why it failed: dir cannot be read, or a matching entry is a link
  // or cannot be examined (named in `failed`). search is null when it failed and also when
  // there is no sub-directory or no record, which is no failure.
  static Result FindFirstDirResult(const char* dir, FileInfo* found, const char* mask,
                                   std::unique_ptr<DirSearch>& search);
  // The next sub-directory of the search in *found; false at the end, for a null search or
  // without a record.
  static bool FindNextDir(DirSearch* search, FileInfo* found);

  // Calls back with the full path of each matching file of dir (not recursing), then,
  // when recursive, walks each sub-directory (any name). Returns the last callback
  // result, true when there was none.
  //
  // The walks reset lastError. False with lastError 0: a callback ended the walk. False with
  // lastError set: the walk failed, and GetLastFailure names the path. True with lastError
  // set: dir (or a sub-directory gone meanwhile) is not there, so there was nothing to walk.
  bool WalkFiles(const char* dir, WalkCallback callback, const char* mask, bool recursive, void* user);
  bool WalkFilesIn(const char* dir, WalkCallback callback, const char* mask, void* user);
  // Each matching sub-directory is reported before its own sub-directories.
  bool WalkSubdirs(const char* dir, WalkCallback callback, const char* mask, bool recursive, void* user);
  bool WalkSubdirsFlat(const char* dir, WalkCallback callback, const char* mask, void* user);

  // dir without one trailing separator, then "/" and name.
  static std::string BuildPath(const std::string& dir, const std::string& name);
  // *output := dir (empty when null) without one trailing separator; its text, null when
  // there is no output.
  static const char* StripDirSeparator(std::string* output, const char* dir);
  // *output := text (empty when null) without all its leading separators; its text, null
  // when there is no output.
  static const char* StripLeadingSeparators(std::string* output, const char* text);
  // Zeroes the buffer, copies at most size - 1 characters of dir into it and drops one
  // trailing separator. False when the buffer or dir is missing or dir did not fit whole.
  static bool CopyDirName(char* buffer, std::size_t size, const char* dir);

 protected:
  int lastError = 0;

 private:
  // What a search takes for a failure beyond a folder it cannot read or an entry it cannot
  // examine.
  enum SearchRule : unsigned {
    kNoneIsError = 1,     // nothing matches the mask (lastError 2)
    kRefuseLinks = 2,     // a matching entry is a symbolic link
    kMissingIsEmpty = 4,  // lifts one: no folder there gives no entries (lastError still set)
  };

  // `link` says how the folder itself is opened: the caller's folder may be a link, one met
  // inside a walk may not.
  bool DeleteFilesImpl(const std::string& dir, const char* mask, bool recursive);
  bool CheckFilesImpl(const std::string& dir, FolderLink link, const char* mask, bool recursive);
  std::uint64_t GetSizeImpl(const std::string& dir, FolderLink link, const char* mask, bool recursive);
  std::uint64_t CountClusters(std::uint64_t cluster_size, const std::string& dir, FolderLink link,
                              const char* mask, bool recursive);
  bool CopyTreeImpl(const std::string& dest, const std::string& source, FolderLink link, bool overwrite,
                    const char* mask);
  bool WalkFilesImpl(const std::string& dir, FolderLink link, WalkCallback callback, const char* mask,
                     bool recursive, void* user);
  bool WalkSubdirsImpl(const std::string& dir, FolderLink link, WalkCallback callback, const char* mask,
                       bool recursive, void* user);
  // The matching entries of dir; false with lastError set and the path named as the rules
  // (SearchRule bits) say.
  bool Search(const std::string& dir, FolderLink link, const char* mask, unsigned rules,
              std::vector<DirEntry>& found);
  // Sets lastError and the failure's path and reason.
  void Fail(int code, const std::string& path, const std::string& reason);
  // lastError from errno, the failure at path.
  void StoreErrno(const std::string& path);

  std::string lastErrorPath;
  std::string lastErrorReason;
};

class CXDirEx : public CVDirectory {
 public:
  // Counts the matching files through WalkFiles into fileCount.
  unsigned CountFiles(const char* dir, const char* mask, bool recursive);
  bool HasNoFiles(const char* dir, const char* mask);

  unsigned fileCount = 0;
  // Caller-owned lists that the callers' walk callbacks fill; the library never reads them.
  std::vector<std::string>* fileList = nullptr;
  std::vector<std::string>* dirList = nullptr;
};

// The cluster geometry of a file system.
struct CVDiskInfo {
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t freeClusters = 0;
  std::uint32_t totalClusters = 0;

  // The file system holding path, which may be mounted anywhere, so the path itself is
  // asked rather than its root.
  bool Query(const std::string& path);
  // The root of a path as its text gives it: "/" for an absolute path (true); for any other
  // path its text up to and including its first separator, or all of it (false). Drive
  // letters and backslashes are ordinary name characters here. False without a path, and
  // root untouched.
  static bool DiskRoot(const char* path, std::string& root);
  std::uint32_t ClusterSize() const { return sectorsPerCluster * bytesPerSector; }
  std::uint64_t TotalBytes() const { return std::uint64_t{totalClusters} * ClusterSize(); }
  std::uint64_t FreeBytes() const { return std::uint64_t{freeClusters} * ClusterSize(); }
  std::uint64_t UsedBytes() const { return TotalBytes() - FreeBytes(); }
};

// Creates every missing directory of path. An existing directory is accepted (and
// reported through already_existed when it is the whole path); an existing file or
// symbolic link where a directory belongs fails.
bool create_path(const std::string& path, bool* already_existed = nullptr);
