/*
 * Opens an INI-style text file into a PROFILE, answers reads and writes on its lines in memory,
 * and saves it on close if a write changed it. Three ways in share this core: a caller's own
 * PROFILE, one process-wide profile behind a recursive mutex, and one-shot functions that open, do
 * one read or write, and close. A write reaches the disk only through _close_profile, so a caller
 * has to check the result of the close as well as that of the write.
 */
#include "support/profile.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/debug_report.h"
#include "support/profile_internal.h"
#include "support/profile_settings.h"

using namespace profile_store;

namespace {

constexpr int kIndexBuckets = 1000;

// The global profile serves one user at a time, and the window thread and a worker thread
// both use it. An open that succeeds makes its thread the owner until the matching close;
// any other thread's call waits for that close. The owner may call anything again, open
// included (the same file opens again without a second load), so its own nested uses never
// wait on themselves.
class GlobalProfile {
 public:
  // Locks by hand instead of with a guard because a successful open has to keep the mutex after
  // returning. A failed open gives back just the level it took, so an owner whose nested open of a
  // different file is refused still holds its outer one.
  int open(const char* path, int mode) {
    mutex_.lock();
    const int result = _open_profile(&profile_, path, mode);
    if (result != 0)
      ++open_levels_;  // the lock stays held until the matching close
    else
      mutex_.unlock();
    return result;
  }

  // Takes a level of its own first, so a thread that owns nothing waits here, then finds
  // open_levels_ at 0 and releases no level beyond its own.
  int close() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    const int result = _close_profile(&profile_);
    if (open_levels_ > 0) {
      --open_levels_;
      // The guard still holds one level here, so the mutex stays locked until the function returns
      // and open_levels_ is never touched unlocked.
      mutex_.unlock();  // the level the matching open took
    }
    return result;
  }

  // Holds the lock for this one call. A caller that needs several reads and writes to see the same
  // file without another thread between them has to bracket them with open and close.
  template <typename Call>
  int use(Call&& call) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    return call(&profile_);
  }

 private:
  std::recursive_mutex mutex_;
  PROFILE profile_{};
  int open_levels_ = 0;  // successful opens of the owning thread not yet closed
};

GlobalProfile g_global_profile;

template <typename Read>
int one_shot_read(int mode, const char* path, Read&& read) {
  PROFILE profile{};
  if (_open_profile(&profile, path, mode) == 0) return 0;
  const int result = read(&profile);
  (void)_close_profile(&profile);  // a file opened for reading has nothing to save
  return result;
}

// A write whose file could not be saved did not happen: its caller must not be told it did.
int one_shot_write(int mode, const char* section, const char* key, const char* value, const char* path) {
  // Zero-filling is required: _open_profile looks at the open field first, and a stray nonzero
  // value would make it treat the profile as already in use.
  PROFILE profile{};
  if (_open_profile(&profile, path, mode) == 0) return 0;
  const int result = _write_profile(&profile, section, key, value, path);
  // Closes even after a refused write, because the close also frees the lines. A refused write
  // leaves modified at 0, so nothing is saved in that case.
  const int saved = _close_profile(&profile);
  return result != 0 && saved != 0 ? result : 0;
}

}  // namespace

const char* profile_header_comment() { return "; Norvane GmbH (" TESSERA_MAKER_WEB_ADDRESS ")"; }


// Allocates with calloc because _open_profile needs a zero-filled struct. The caller owns the
// result and releases it with _destroy_profile; NULL means that memory ran out or the open failed.
PROFILE* _create_profile(const char* path, int mode) {
  auto* profile = static_cast<PROFILE*>(std::calloc(1, sizeof(PROFILE)));
  if (profile == nullptr) return nullptr;
  if (_open_profile(profile, path, mode) == 0) {
    std::free(profile);
    return nullptr;
  }
  return profile;
}

int _open_profile(PROFILE* p, const char* path, int mode) {
  // The range check also protects the kModeFlags lookup below, which is indexed by mode.
  if (p == nullptr || path == nullptr || mode < 1 || mode > 14) return 0;
  if (p->open) {
    // Linux file names are case-sensitive: a path that differs only in case names another file.
    if (std::strcmp(p->path, path) == 0) return 1;
    YDbgTrace("ERR: _open_profile: try to open file <%s>, but file <%s> is opened in this profile!", path,
              p->path);
    return 0;
  }
  // Leaves room for the terminating NUL that strcpy writes: with a 4096-byte path field, 4095
  // characters are the longest path accepted.
  if (std::strlen(path) >= sizeof p->path) return 0;
  const int flags = kModeFlags[mode];
  if ((flags & PROFILE_F_WRITE) && !prepare_writable_file(path, flags & PROFILE_F_SCRAMBLED)) return 0;
  p->mode = mode;
  p->modified = 0;
  std::strcpy(p->path, path);
  if (hash_create(kIndexBuckets, &p->sections, HASH_VALUE_BYTES, sizeof(PROFILE_LINE*)) == 0) return 0;
  p->first = PROFILE_LINE{};
  // open is still 0 here, so _close_profile would refuse this profile; a failed load therefore has
  // to free its lines itself.
  if (!load_lines(p, path)) {
    free_lines(p);
    return 0;
  }
  p->open = 1;
  return 1;
}

// Saving comes before free_lines because it needs the lines in memory. They are freed even when
// the save fails, so the changes are then gone and the close can't be retried. An unmodified or
// read-only profile closes with 1 without touching the file.
int _close_profile(PROFILE* p) {
  if (p == nullptr || !p->open) return 0;
  int result = 1;
  if ((flags_of(p) & PROFILE_F_WRITE) && p->modified) result = save_profile(p) ? 1 : 0;
  free_lines(p);
  p->open = 0;
  p->modified = 0;
  return result;
}

// Frees the struct whatever the close returned, so 0 can also mean that the save failed or the
// profile was already closed. Clearing the caller's pointer makes a second call return 0
// harmlessly.
int _destroy_profile(PROFILE** profile) {
  if (profile == nullptr || *profile == nullptr) return 0;
  const int result = _close_profile(*profile);
  std::free(*profile);
  *profile = nullptr;
  return result;
}

int _read_profile(PROFILE* p, const char* section, const char* key, char* buffer, int size, const char*) {
  return read_into_buffer(p, section, key, buffer, size, true);
}

int _read_profile(PROFILE* p, const char* section, const char* key, std::string& value, const char*) {
  return read_value(p, section, key, value, true);
}

int _read_profile_raw(PROFILE* p, const char* section, const char* key, char* buffer, int size, const char*) {
  return read_into_buffer(p, section, key, buffer, size, false);
}

int _read_profile_raw(PROFILE* p, const char* section, const char* key, std::string& value, const char*) {
  return read_value(p, section, key, value, false);
}

// Needs an open profile in a writing mode. Empty strings pass the null checks because an empty
// value is a request to delete. Only a result of 1 marks the profile for saving.
int _write_profile(PROFILE* p, const char* section, const char* key, const char* value, const char*) {
  if (p == nullptr || !p->open || !(flags_of(p) & PROFILE_F_WRITE)) return 0;
  if (section == nullptr || key == nullptr || value == nullptr) return 0;
  const int result = write_value(p, section, key, value);
  if (result == 1) p->modified = 1;
  return result;
}

// Counts from the first line, which is embedded in the struct, so a zero-filled profile that was
// never opened traces one node without text and returns 1.
int _dump_profile(PROFILE* p) {
  if (p == nullptr) return 0;
  int count = 0;
  for (const PROFILE_LINE* line = &p->first; line != nullptr; line = line->next, ++count) {
    if (line->text != nullptr)
      YDbgTrace("%s", line->text);
    else
      YDbgTrace("node without text memory\n");
  }
  return count;
}

int _open_global_profile(const char* path, int mode) { return g_global_profile.open(path, mode); }

int _close_global_profile() { return g_global_profile.close(); }

int _write_global_profile(const char* section, const char* key, const char* value, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _write_profile(p, section, key, value, path); });
}

int _read_global_profile(const char* section, const char* key, char* buffer, int size, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_global_profile(const char* section, const char* key, std::string& value, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _read_global_profile_raw(const char* section, const char* key, char* buffer, int size, const char* path) {
  return g_global_profile.use(
      [&](PROFILE* p) { return _read_profile_raw(p, section, key, buffer, size, path); });
}

int _read_global_profile_raw(const char* section, const char* key, std::string& value, const char* path) {
  return g_global_profile.use([&](PROFILE* p) { return _read_profile_raw(p, section, key, value, path); });
}

// Loads and saves the whole file for a single value; for several values, open a profile once,
// write them all and close it.
int _write_profile_file(const char* section, const char* key, const char* value, const char* path) {
  return one_shot_write(PROFILE_WRITE, section, key, value, path);
}

int _write_profile_file_conf(const char* section, const char* key, const char* value, const char* path) {
  return one_shot_write(PROFILE_WRITE_CONF, section, key, value, path);
}

int _write_profile_file_scrambled(const char* section, const char* key, const char* value, const char* path) {
  return one_shot_write(PROFILE_WRITE_SCRAMBLED, section, key, value, path);
}

int _read_profile_file(const char* section, const char* key, char* buffer, int size, const char* path) {
  return one_shot_read(PROFILE_READ, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_profile_file(const char* section, const char* key, std::string& value, const char* path) {
  return one_shot_read(PROFILE_READ, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _read_profile_file_conf(const char* section, const char* key, char* buffer, int size, const char* path) {
  return one_shot_read(PROFILE_READ_CONF, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_profile_file_conf(const char* section, const char* key, std::string& value, const char* path) {
  return one_shot_read(PROFILE_READ_CONF, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _read_profile_file_scrambled(const char* section, const char* key, char* buffer, int size,
                                 const char* path) {
  return one_shot_read(PROFILE_READ_SCRAMBLED, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, buffer, size, path); });
}

int _read_profile_file_scrambled(const char* section, const char* key, std::string& value, const char* path) {
  return one_shot_read(PROFILE_READ_SCRAMBLED, path,
                       [&](PROFILE* p) { return _read_profile(p, section, key, value, path); });
}

int _profile_max_line() { return kMaxLine; }

// Relies on the mode numbering, where odd modes read and even ones write: 7 gives 1, 8 gives 0,
// and 0 or 15 give 0 as out of range. A new mode has to keep that pairing.
int _profile_is_readonly_mode(int mode) { return (mode >= 1 && mode <= 14 && (mode % 2) == 1) ? 1 : 0; }
