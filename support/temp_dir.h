#pragma once
// Uniquely numbered directories below a base: the prefix, five digits and an optional
// extension ("lookout00001", "flash00002.tmp"). Each is made exclusively with mode 0700:
// an entry of that name that exists already, whoever made it and whatever it is, is
// never taken. The classes never remove anything; the code that made a tree removes it.
#include <string>

#include "support/directory.h"

// $TMPDIR when it names a directory, else "/tmp".
std::string temp_base_directory();

class CXTempDir : public CXDirEx {
 public:
  explicit CXTempDir(int max_number);

  // Makes the next free numbered directory below base (created as needed); the name
  // without the base goes to `name`. Numbers run from 1 to maxNumber - 1, advance past
  // every candidate tried and restart at 1 when a prefix other than the last (ignoring
  // case) is given or the numbers ran out. False leaves `name` untouched.
  bool CreateUnique(const char* base, const char* prefix, const char* extension, std::string& name);

  // The candidate's name and full path; false only when an output is missing.
  static bool MakeTempName(std::string* full_path, std::string* name, const char* base, const char* prefix,
                           const char* extension, int number);

  int nextNumber = 1;
  int maxNumber;
  std::string prefix;
};

// Adds a form that first tries the bare prefix as the directory's name.
class CXTempDir2 : public CXTempDir {
 public:
  using CXTempDir::CXTempDir;

  // With try_plain, base/prefix itself when it can be made anew (full_path set, name
  // untouched); otherwise, or without try_plain, CreateUnique with full_path set too.
  bool CreateUnique2(const char* base, const char* prefix, const char* extension, std::string& name,
                     std::string& full_path, bool try_plain);
};
