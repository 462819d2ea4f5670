#pragma once
// The global profile serves one file at a time; a GlobalProfile holds that file open for one
// scope and tells whether the close saved what changed.
#include <string>

#include "support/profile.h"

class GlobalProfile {
 public:
  GlobalProfile(const std::string& path, int mode) : path_(path) {
    open_ = _open_global_profile(path_.c_str(), mode) != 0;
  }
  // Callers that must know whether the file was saved close it themselves.
  ~GlobalProfile() { (void)close(); }
  GlobalProfile(const GlobalProfile&) = delete;
  GlobalProfile& operator=(const GlobalProfile&) = delete;

  bool open() const { return open_; }
  const std::string& path() const { return path_; }
  // True when the key exists, whatever its value.
  bool read(const std::string& section, const char* key, std::string& value) const {
    return open_ && _read_global_profile(section.c_str(), key, value, path_.c_str()) != 0;
  }
  bool write(const char* section, const char* key, const char* value) const {
    return open_ && _write_global_profile(section, key, value, path_.c_str()) != 0;
  }
  bool close() {
    if (!open_) return true;
    open_ = false;
    return _close_global_profile() != 0;
  }

 private:
  std::string path_;
  bool open_ = false;
};
