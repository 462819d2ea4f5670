/*
 * Makes a uniquely named directory, reads and writes files below it, and deletes the whole tree in
 * the destructor.
 */
#include "tests/testkit/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessera::testkit {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tessera-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory like " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // Pre-order, so that each folder is opened up before it is read.
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat* st, int, FTW*) {
        // Links are not followed, so a folder outside the tree that a link points to keeps its
        // mode.
        if (S_ISDIR(st->st_mode)) chmod(p, 0700);
        return 0;
      },
      16, FTW_PHYS);
  // A failed removal leaves files behind rather than throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path full = file(name);
  std::filesystem::create_directories(full.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(full, std::ios::binary) << bytes;
  return full.string();
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tessera::testkit
