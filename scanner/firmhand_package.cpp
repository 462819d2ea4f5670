#include "scanner/firmhand_package.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/http_client.h"
#include "support/file_helpers.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "support/text_mode.h"
#include "support/token.h"
#include "support/version_info.h"

namespace {

constexpr const char* kFirmhandOriginalFilename = "firmhand.exe";
constexpr std::size_t kSectionLimit = 127;
constexpr int kVersionLineLimit = 31;

std::string PackageFolder(const std::string& firmhandPath) {
  return strip_trailing_separators(parent_dir(firmhandPath));
}

// The first line of a version.txt, at most 31 characters (as far as a NUL), trimmed; false
// when none can be read.
bool ReadVersionLine(const std::string& path, std::string& version) {
  std::string line;
  if (!read_first_text_mode_line(path, line) || line.empty()) return false;
  version = trim(std::string(line.c_str()).substr(0, kVersionLineLimit));
  return true;
}

std::string DownloadAddress(const std::string& webHost, const std::string& path) {
  return webHost.empty() ? std::string() : "https://" + webHost + path;
}

}  // namespace

FirmhandLocation FindFirmhand(const std::string& programDir) {
  FirmhandLocation firmhand;
  std::vector<DirEntry> entries;
  std::string failed;
  // Program files carry no extension here: every file that may be run is a candidate. The
  // folder is listed, not walked: a link in it (Firmhand itself may be one) must neither hide
  // Firmhand nor be refused as a firmware walk refuses it. A folder that cannot be read offers
  // no Firmhand.
  (void)read_directory(programDir, FolderLink::kFollow, entries, failed);
  for (const DirEntry& entry : entries) {
    const std::string path = join_path(programDir, entry.name);
    if (entry.is_dir || ::access(path.c_str(), X_OK) != 0) continue;
    CVVersionInfo info;
    if (info.LoadFile(path) && equals_nocase(info.GetOriginalFilename(), kFirmhandOriginalFilename)) {
      firmhand.path = path;
      firmhand.found = true;
      break;
    }
  }
  return firmhand;
}

int GetLocalOEM(const FirmhandLocation& firmhand) {
  if (!firmhand.found || firmhand.path.empty()) return -1;
  const std::string name = file_name_of(PackageFolder(firmhand.path));
  const std::size_t at = name.find("update");
  if (at == std::string::npos) return -1;
  return std::atoi(name.c_str() + at + 6);
}

std::string GetLocalFirmwareVersion(const std::string& firmhandPath, int devId,
                                    const std::string& defaultText) {
  std::string result = defaultText;
  const std::string folder = PackageFolder(firmhandPath);
  GlobalProfileScope ini(join_path(folder, "firmhand.ini"), PROFILE_READ);
  if (!ini.open()) return result;
  for (int n = 0;; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "adap%02d", n);
    std::string entry;
    if (!ini.read("AdapterTypes", key, entry)) break;
    if (std::atoi(CVToken::GetField(entry.c_str(), 1, "|", true).c_str()) != devId) continue;
    const std::string section = CVToken::GetField(entry.c_str(), 2, "|", true).substr(0, kSectionLimit);
    std::string files;
    if (ini.read(section, "files", files) || ini.read(section, "sharedfiles", files)) {
      // firmhand.ini names folders the Windows way.
      std::replace(files.begin(), files.end(), '\\', '/');
      ReadVersionLine(join_path(join_path(folder, files), "version.txt"), result);
    }
    break;
  }
  return result;
}

std::string PaddedOem(const std::string& oem) {
  return oem.size() >= 3 ? oem : std::string(3 - oem.size(), '0') + oem;
}

std::string StatusPageDownloadAddress(const std::string& webHost, const std::string& oem) {
  return DownloadAddress(webHost, "/firmhand/update" + UrlEncode(oem) + ".zip");
}

std::string RestDownloadAddress(const std::string& webHost, const std::string& oem) {
  return DownloadAddress(webHost, "/nvweb/ax330/update" + UrlEncode(PaddedOem(oem)) + ".tar.gz");
}

std::vector<std::string> FirmhandArguments(const DeviceRecord* device) {
  if (!device) return {};
  return {"-ip", device->ip};
}
