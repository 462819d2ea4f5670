#pragma once
// The ways to hold a profile file open for one scope: the global profile (GlobalProfileScope)
// or a PROFILE of its own (ProfileFile). Either is closed with its scope, whatever way the
// scope is left, so no return keeps a file open or the global profile's lock held. A scope
// whose writes must be saved closes explicitly and is told whether the save succeeded.
#include <string>

#include "support/profile.h"
#include "support/result.h"

// The global profile serves one file at a time and one thread at a time: from a successful
// open to the close, other threads wait for it.
class GlobalProfileScope {
 public:
  GlobalProfileScope(const std::string& path, int mode) : path_(path) {
    open_ = _open_global_profile(path_.c_str(), mode) != 0;
  }
  ~GlobalProfileScope() {
    if (open_) _close_global_profile();
  }
  GlobalProfileScope(const GlobalProfileScope&) = delete;
  GlobalProfileScope& operator=(const GlobalProfileScope&) = delete;

  bool open() const { return open_; }
  const std::string& path() const { return path_; }
  // True when the key exists, whatever its value.
  bool read(const std::string& section, const char* key, std::string& value) const {
    return open_ && _read_global_profile(section.c_str(), key, value, path_.c_str()) != 0;
  }
  bool write(const char* section, const char* key, const char* value) const {
    return open_ && _write_global_profile(section, key, value, path_.c_str()) != 0;
  }
  // Saves what the writes changed; closing again, or what never opened, succeeds.
  Result close() {
    if (!open_) return Result::Success();
    open_ = false;
    return _close_global_profile() != 0 ? Result::Success() : Result::Failure("save " + path_);
  }

 private:
  std::string path_;
  bool open_ = false;
};

// A profile file of its own, for users that must not wait for the global profile or that
// hold two files at once.
class ProfileFile {
 public:
  ProfileFile(const std::string& path, int mode) : path_(path) {
    open_ = _open_profile(&profile_, path_.c_str(), mode) != 0;
  }
  ~ProfileFile() {
    if (open_) _close_profile(&profile_);
  }
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;

  bool open() const { return open_; }
  // True when the key exists, whatever its value.
  bool read(const std::string& section, const char* key, std::string& value) {
    return open_ && _read_profile(&profile_, section.c_str(), key, value, path_.c_str()) != 0;
  }
  bool write(const char* section, const char* key, const char* value) {
    return open_ && _write_profile(&profile_, section, key, value, path_.c_str()) != 0;
  }
  // For the store's functions that take the profile itself; it stays this holder's to close.
  PROFILE* get() { return &profile_; }
  // Saves what the writes changed; closing again, or what never opened, succeeds.
  Result close() {
    if (!open_) return Result::Success();
    open_ = false;
    return _close_profile(&profile_) != 0 ? Result::Success() : Result::Failure("save " + path_);
  }

 private:
  std::string path_;
  PROFILE profile_{};
  bool open_ = false;
};
