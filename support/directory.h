#pragma once
// Directory-tree operations: remove, delete, check, size and count the files of a tree
// that match a mask; copy and move files and trees; create paths; walk files and
// sub-directories with a callback.
//
// Masks follow the Windows rules: "*.*" and "*" match every name, '*' any run, '?' one
// character, letters without regard to case; a sub-directory takes part only when its
// name matches too. Entries come in a stable order (sorted by name without regard to
// case). Symbolic links are never followed: a link is handled as a file (it is deleted,
// copied as a link, counted by its own size) and a walk never descends through one.
// Operations report through their result and `lastError`, a Win32 error number.
#include <cstdint>
#include <string>
#include <vector>

#include "support/file_helpers.h"

// Non-zero continues a walk, 0 stops it.
using WalkCallback = int (*)(const char* path, void* user);

// What GetFileInfo reports of a file.
struct FileInfo {
  std::string name;
  std::uint64_t size = 0;
  bool read_only = false;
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
  void SetLastErrorCode(int code) { lastError = code; }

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

  // Calls back with the full path of each matching file of dir (not recursing), then,
  // when recursive, walks each sub-directory (any name). Returns the last callback
  // result, true when there was none.
  bool WalkFiles(const char* dir, WalkCallback callback, const char* mask, bool recursive, void* user);
  bool WalkFilesIn(const char* dir, WalkCallback callback, const char* mask, void* user);
  // Each matching sub-directory is reported before its own sub-directories.
  bool WalkSubdirs(const char* dir, WalkCallback callback, const char* mask, bool recursive, void* user);
  bool WalkSubdirsFlat(const char* dir, WalkCallback callback, const char* mask, void* user);

  // dir without one trailing separator, then "/" and name.
  static std::string BuildPath(const std::string& dir, const std::string& name);

 protected:
  int lastError = 0;

 private:
  bool DeleteFilesImpl(const std::string& dir, const char* mask, bool recursive);
  bool CheckFilesImpl(const std::string& dir, const char* mask, bool recursive);
  std::uint64_t GetSizeImpl(const std::string& dir, const char* mask, bool recursive);
  std::uint64_t CountClusters(std::uint64_t cluster_size, const std::string& dir, const char* mask,
                              bool recursive);
  bool CopyTreeImpl(const std::string& dest, const std::string& source, bool overwrite, const char* mask);
  // The matching entries of dir; false with lastError set when dir cannot be read or,
  // when `none_is_error`, when nothing matches.
  bool Search(const std::string& dir, const char* mask, bool none_is_error, std::vector<DirEntry>& found);
  void StoreErrno();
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

  bool Query(const std::string& path);
  std::uint32_t ClusterSize() const { return sectorsPerCluster * bytesPerSector; }
  std::uint64_t TotalBytes() const { return std::uint64_t{totalClusters} * ClusterSize(); }
  std::uint64_t FreeBytes() const { return std::uint64_t{freeClusters} * ClusterSize(); }
  std::uint64_t UsedBytes() const { return TotalBytes() - FreeBytes(); }
};

// Creates every missing directory of path. An existing directory is accepted (and
// reported through already_existed when it is the whole path); an existing file or
// symbolic link where a directory belongs fails.
bool create_path(const std::string& path, bool* already_existed = nullptr);
