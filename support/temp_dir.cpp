/*
 * Makes private directories under a base folder by trying names until mkdir succeeds on one. The
 * mkdir call itself decides whether a name is free, so no separate check can go stale between
 * looking and making. The counter and the last prefix live in the object, so successive calls go
 * on from where the previous one stopped. The plain-name form falls back to the numbered one.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/file_helpers.h"
#include "support/paths.h"

std::string temp_base_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0' && is_existing_dir(tmpdir)) return tmpdir;
  return "/tmp";
}

CXTempDir::CXTempDir(int max_number) : maxNumber(max_number) {}

bool CXTempDir::MakeTempName(std::string* full_path, std::string* name, const char* base, const char* prefix,
                             const char* extension, int number) {
  if (full_path == nullptr || name == nullptr) return false;
  char digits[16];
  // Five digits are the least width: 42 gives "00042", while 123456 keeps all six.
  std::snprintf(digits, sizeof digits, "%05d", number);
  *name = std::string(prefix != nullptr ? prefix : "") + digits;
  if (extension != nullptr) *name += std::string(".") + extension;
  *full_path = join_path(base != nullptr ? base : "", *name);
  return true;
}

namespace {
// Exclusive: in a shared folder another user may have planted this name.
bool make_private_dir(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

// The base is the caller's choice ($TMPDIR is often a link to the real folder): an existing
// directory is taken as it is, links included; only a missing one is created.
bool ensure_base(const std::string& base) {
  return base.empty() || is_existing_dir(base) || create_path(base);
}
}  // namespace

bool CXTempDir::CreateUnique(const char* base, const char* new_prefix, const char* extension,
                             std::string& name) {
  if (new_prefix != nullptr && to_upper(new_prefix) != to_upper(prefix)) {
    prefix = new_prefix;
    nextNumber = 1;
  }
  // The restart happens only here, so one call never wraps: with maxNumber 5 and nextNumber 3 it
  // tries 3 and 4, then fails, and the next call begins at 1.
  if (nextNumber == maxNumber) nextNumber = 1;
  const std::string base_dir = base != nullptr ? base : "";
  if (!ensure_base(base_dir)) return false;
  while (nextNumber < maxNumber) {
    std::string full_path, candidate;
    MakeTempName(&full_path, &candidate, base, new_prefix, extension, nextNumber);
    // Counted before the attempt, so a name that was taken or just made is not tried next time.
    ++nextNumber;
    if (make_private_dir(full_path)) {
      name = candidate;
      return true;
    }
  }
  return false;
}

bool CXTempDir2::CreateUnique2(const char* base, const char* prefix, const char* extension, std::string& name,
                               std::string& full_path, bool try_plain) {
  if (base == nullptr || (try_plain && prefix == nullptr)) return false;
  if (try_plain) {
    const std::string plain = join_path(base, prefix);
    // A failure here is not final: the numbered names are tried next.
    if (ensure_base(base) && make_private_dir(plain)) {
      full_path = plain;
      return true;
    }
  }
  if (!CreateUnique(base, prefix, extension, name)) return false;
  full_path = join_path(base, name);
  return true;
}
