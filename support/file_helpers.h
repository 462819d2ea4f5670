#pragma once
// File-system helpers on standard strings. Failures are reported through results only.
#include <cstdint>
#include <string>
#include <vector>

#include "support/win32_error.h"

using win32::hresult_from_error;

// Free space of the file system holding path (free to the caller, total, total free);
// outputs may be null. False when the file system cannot be asked.
bool get_disk_free_space(const std::string& path, std::uint64_t* free_to_caller, std::uint64_t* total,
                         std::uint64_t* total_free);

// Symbolic links count as what they point to.
bool is_existing_file(const std::string& path);
bool is_existing_dir(const std::string& path);

// Finds an executable file name along $PATH (never in the current directory); a name
// with a '/' is taken as it is. The output is left untouched when nothing is found.
bool search_path(const char* file_name, std::string& found);

// Tells a missing file (false) from an empty one (true, size 0).
bool get_file_size(const std::string& path, std::uint64_t* size);
std::uint32_t file_size(const std::string& path);
std::uint64_t file_size64(const char* path);

// Flags of move_tree: without kMoveReplaceExisting an existing destination file fails the move.
inline constexpr unsigned kMoveReplaceExisting = 1;

// Moves every file of the source tree to the same place below the destination (created as
// needed), then removes the emptied source directories, the source root too unless
// keep_source_root. Symbolic links are moved as links. S_OK or the failure's HRESULT;
// a failure leaves what was moved at the destination and removes no directory.
HRESULT move_tree(const std::string& source_root, const std::string& dest_root, unsigned flags);
HRESULT move_tree_ex(const std::string& source_root, const std::string& dest_root, unsigned flags,
                     bool keep_source_root);

std::string current_directory();
bool set_current_directory(const std::string& path);
// The running program's file, and its folder with exactly one trailing '/'.
std::string module_file_name();
std::string module_directory();

// One entry of a directory as the walks see it: links are reported as links, never followed.
struct DirEntry {
  std::string name;
  bool is_dir = false;
  bool is_link = false;
  bool read_only = false;
  std::uint64_t size = 0;
};

// Whether read_directory opens a folder reached through a symbolic link. The folder a caller
// names is its own choice and may be one (a firmware folder shared between packages is); a
// folder met inside a walk never is, nor one swapped for a link after its parent was listed,
// and nothing that deletes ever works through one (a trailing '/' does not make it follow).
enum class FolderLink { kFollow, kRefuse };

// The entries of dir other than "." and "..", sorted by name without regard to case (then
// byte order), so that walks come in a stable order. An entry gone by the time it is looked
// at is left out; any other entry whose status cannot be read (a folder that can be listed
// but not entered) fails the listing rather than going missing from it. False with errno set
// when dir cannot be opened or read or an entry cannot be examined; `failed` then names that
// folder or entry. A folder refused as a link gives ELOOP.
bool read_directory(const std::string& dir, FolderLink link, std::vector<DirEntry>& entries,
                    std::string& failed);
