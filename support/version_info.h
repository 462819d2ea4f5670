#pragma once
// The version strings of a program file ("FileVersion", "OriginalFilename", ...), which the
// build embeds in each program's ELF section ".tessera_version" as "key=value" texts each
// ended by a NUL, with one more NUL after the last. Read from the file, never loaded.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CVVersionInfo {
 public:
  // The four 16-bit parts of "a.b.c.d" (missing parts are 0).
  struct FixedInfo {
    std::uint16_t file_version[4];
    std::uint16_t product_version[4];
  };

  // Reads the running program's own strings.
  bool LoadModule();
  // False, with nothing loaded, for a file that is no readable ELF file or has no strings.
  bool LoadFile(const std::string& path);
  void Free();
  bool IsLoaded() const { return !values_.empty(); }

  // "" when the value is missing. On an object with nothing loaded, the running
  // program's own strings are loaded first.
  std::string GetValue(const std::string& name);
  std::string GetOriginalFilename() { return GetValue("OriginalFilename"); }
  std::string GetFileVersion() { return GetValue("FileVersion"); }
  std::string GetFileDescription() { return GetValue("FileDescription"); }
  std::string GetLegalCopyright() { return GetValue("LegalCopyright"); }
  std::string GetInternalName() { return GetValue("InternalName"); }
  std::string GetProductName() { return GetValue("ProductName"); }

  // From "FileVersion" and "ProductVersion"; false when the file version is missing.
  bool GetFixedInfo(FixedInfo& info);
  // "1,2,3,4", or "" without fixed information.
  std::string GetFileVersionText();
  std::string GetProductVersionText();

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// "<product> - <internal name> V<file version>" of the running program, with
// "\n(c) <copyright>. All rights reserved\n" appended on request; "" when the program
// carries no version strings.
std::string GetBanner(bool with_copyright);
