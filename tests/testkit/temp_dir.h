#pragma once
// A fresh directory for one test's files under $TMPDIR (else /tmp), removed with everything
// below it at the end, folders the test made unreadable included.
#include <string>

namespace tessera::testkit {

class TempDir {
 public:
  TempDir();  // throws std::runtime_error when no directory can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The full path of name (which may hold sub-folders) inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to name, making missing sub-folders, and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // The whole content of name; empty when it cannot be read.
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace tessera::testkit
