#include "wizard/flash_disk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/debug_report.h"
#include "support/directory.h"
#include "support/paths.h"
#include "wizard/adapter_ini.h"
#include "wizard/config_merge.h"
#include "wizard/firmhand_app.h"
#include "wizard/ftp_ops.h"
#include "wizard/tool_invocations.h"

namespace {

constexpr int kListTries = 10;
constexpr int kNoRoom = 552;  // the server's reply code to a store that found the device full

int add_to_list(const char* path, void* list) {
  static_cast<std::vector<std::string>*>(list)->push_back(path);
  return 1;
}

std::vector<std::string> folders_below(const std::string& dir) {
  std::vector<std::string> folders;
  CXDirEx walker;
  (void)walker.WalkSubdirs(dir.c_str(), add_to_list, "*.*", true, &folders);  // none found: none listed
  return folders;
}

}  // namespace

std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> files;
  CXDirEx walker;
  (void)walker.WalkFiles(dir.c_str(), add_to_list, "*.*", true, &files);  // none found: none listed
  return files;
}

namespace {

std::string entry_or_empty(const std::string& exeDir, const std::string& section, const char* key) {
  std::string value;
  GetAdapterEntry(exeDir, section, key, &value);
  return value;
}

// "flash" joined with a path below the tree, in the remote form.
std::string remote_below_flash(const std::string& rel) { return "flash\\" + remote_form(rel); }

std::string below(const std::string& path, const std::string& base) {
  std::string rel;
  relative_path(path, base, rel);
  return rel;
}

bool at_or_below(const std::string& path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
    return path == folder || path.rfind(folder + "\\", 0) == 0;
  });
}

// Deletes what stands where the tree needs the other kind: a device file where a new folder
// must go, a device folder (with all it holds) where a new file must go. No upload could
// replace them. They leave the device's lists, so the later deletions do not meet them again.
void clear_the_way(FtpConnection& connection, std::vector<std::string>& deviceFiles,
                   std::vector<std::string>& deviceFolders, const std::vector<std::string>& expectedFiles,
                   const std::vector<std::string>& expectedFolders) {
  std::vector<std::string> folders;  // parents before their sub-folders, as listed
  for (const auto& folder : deviceFolders)
    if (list_contains(expectedFiles, folder) || at_or_below(folder, folders)) folders.push_back(folder);
  std::vector<std::string> files;
  for (const auto& file : deviceFiles)
    if (list_contains(expectedFolders, file) || at_or_below(file, folders)) files.push_back(file);
  if (files.empty() && folders.empty()) return;

  delete_obsolete_files(connection, files, {});
  std::reverse(folders.begin(), folders.end());  // sub-folders go before their parents
  delete_obsolete_dirs(connection, folders, {});
  std::erase_if(deviceFiles, [&](const std::string& file) { return list_contains(files, file); });
  std::erase_if(deviceFolders, [&](const std::string& folder) { return list_contains(folders, folder); });
}

}  // namespace

bool copy_tree(const std::string& configFiles, const std::string& source, const std::string& tmpDir,
               bool configFilesKnown, bool keepConfig) {
  const std::vector<std::string> files = files_below(source);
  if (files.empty()) return false;
  std::vector<std::string> spared;
  if (keepConfig) {
    spared = {"voltkeep.cfg", "ftp_accounts.txt"};
    if (configFilesKnown)
      for (const auto& name : entry_fields(configFiles, kConfigFieldLength)) spared.push_back(to_lower(name));
  }
  CXDirEx dir;
  for (const auto& file : files) {
    std::string rel;
    if (!relative_path(file, source, rel)) continue;
    const std::string target = join_path(tmpDir, rel);
    if (list_contains(spared, to_lower(file_name_of(target)))) continue;
    if (!dir.CreatePath(parent_dir(target).c_str()) || !dir.FileCopy(target.c_str(), file.c_str(), true)) {
      YDbgTrace("copy_tree: cannot copy <%s> to <%s>\n", file.c_str(), target.c_str());
      return false;
    }
  }
  return true;
}

bool copy_trees(const std::string& exeDir, const std::string& tmpDir, const std::string& configFiles,
                const std::string& folderList, bool configFilesKnown, bool keepConfig) {
  const auto folders = entry_fields(folderList, kFolderFieldLength);
  if (folders.empty()) return false;
  bool result = false;
  for (const auto& folder : folders)
    result = copy_tree(configFiles, package_path(exeDir, folder), tmpDir, configFilesKnown, keepConfig);
  return result;
}

bool build_filesys(const std::string& section, bool keepConfig, bool ftpCopy, const std::string& exeDir,
                   const std::string& tmpDir) {
  std::string hecFile;
  if (!GetAdapterEntry(exeDir, section, "hecfile", &hecFile)) return false;
  const std::string files = entry_or_empty(exeDir, section, "files");
  const std::string shared = entry_or_empty(exeDir, section, "sharedfiles");
  std::string configFiles, diskSize;
  const bool configFilesKnown = GetAdapterEntry(exeDir, section, "configfiles", &configFiles);
  const bool hasDiskSize = GetAdapterEntry(exeDir, section, "disksize", &diskSize);
  if (files.empty() && shared.empty()) return false;

  // The device's copy of the model database does not survive; the firmware may bring one.
  std::remove(join_path(tmpDir, "upstyp.ups").c_str());
  // The shared folders' copy and the date merge do not decide the build; "files" does.
  (void)copy_trees(exeDir, tmpDir, configFiles, shared, configFilesKnown, keepConfig);
  bool result = copy_trees(exeDir, tmpDir, configFiles, files, configFilesKnown, keepConfig);
  if (!keepConfig) (void)replace_default_keys(section, exeDir, tmpDir, false);

  const std::string source = package_path(exeDir, entry_field(hecFile, 1).substr(0, kFolderFieldLength));
  const std::string target = join_path(tmpDir, entry_field(hecFile, 2).substr(0, kFolderFieldLength));
  CXDirEx dir;
  if (!dir.FileCopy(target.c_str(), source.c_str(), true)) result = false;
  if (!result || ftpCopy) return result;

  return run_tessdisk(exeDir, disk_size_kb(hasDiskSize ? std::optional<std::string>(diskSize) : std::nullopt),
                      tmpDir)
      .ok;
}

bool ftp_upload_files(const std::string& /*exeDir*/, const std::string& tmpDir, const std::string& host,
                      const std::string& user, const std::string& password, int port) {
  const std::vector<std::string> localFiles = files_below(tmpDir);
  if (localFiles.empty()) return false;
  const std::vector<std::string> localFolders = folders_below(tmpDir);

  FtpConnection connection;
  if (!connection.Open(FtpEndpoint{host, user, password, port, true})) {
    theApp.Log("Unable to FTP connect to " + host + " with " + user);
    return false;
  }
  std::vector<std::string> deviceFiles, deviceFolders;
  // What could not be listed is not deleted; the uploads go on all the same.
  (void)list_ftp_tree(deviceFiles, connection, deviceFolders);
  std::vector<std::string> expectedFiles, expectedFolders;
  for (const auto& file : localFiles) expectedFiles.push_back(remote_below_flash(below(file, tmpDir)));
  for (const auto& folder : localFolders)
    expectedFolders.push_back(remote_below_flash(below(folder, tmpDir)));

  // The new files go up before anything of the device is deleted, so a broken upload never
  // leaves the device without its old files and without the new ones; only what would block
  // an upload goes first, and what the tree no longer holds goes early only when the device
  // has no room for a new file.
  clear_the_way(connection, deviceFiles, deviceFolders, expectedFiles, expectedFolders);
  bool obsoleteGone = false;
  const auto delete_obsolete = [&] {
    if (obsoleteGone) return false;
    delete_obsolete_files(connection, deviceFiles, expectedFiles);
    delete_obsolete_dirs(connection, deviceFolders, expectedFolders);
    obsoleteGone = true;
    return true;
  };
  const auto put = [&](std::size_t i) {
    const std::string remote = "/" + expectedFiles[i];
    const bool replaces = list_contains(deviceFiles, expectedFiles[i]);
    Result stored = ftp_put_file_result(connection, localFiles[i], remote, replaces);
    if (!stored.ok && stored.ReplyCode() == kNoRoom && delete_obsolete())
      stored = ftp_put_file_result(connection, localFiles[i], remote, replaces);
    if (!stored.ok) {
      theApp.Log("Unable to copy <" + remote + "> to FTP <" + host + ">");
      return false;
    }
    theApp.Log("<" + remote + "> copied");
    return true;
  };
  // The file that names the version goes up last, so the device never reports a version
  // whose files did not all arrive.
  const std::string versionFile = remote_below_flash(kVersionFile);
  for (std::size_t i = 0; i < localFiles.size(); ++i)
    if (expectedFiles[i] != versionFile && !put(i)) return false;
  delete_obsolete();
  for (std::size_t i = 0; i < localFiles.size(); ++i)
    if (expectedFiles[i] == versionFile && !put(i)) return false;

  for (int i = 0; i < kListTries; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ftp_timeouts().listRetryGapMs));
    (void)connection.ChangeDir("/");  // the root is always there; the listing tells
    if (SendFTPCommand(connection, "LIST")) break;
  }
  return true;
}
