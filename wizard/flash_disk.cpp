#include "wizard/flash_disk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/text_table.h"
#include "support/debug_report.h"
#include "support/directory.h"
#include "support/paths.h"
#include "support/text_mode.h"
#include "wizard/adapter_ini.h"
#include "wizard/config_merge.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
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

// A failure whose text names something in the package or the PC, shown below the step's status.
template <typename... Args>
Result named_failure(std::string failed, int textId, const Args&... args) {
  return Result::Failure(std::move(failed), platform::FormatText(firmhand::LoadString(textId), args...));
}

// A failure the step's status says enough about; flash.log gets what failed.
Result unnamed_failure(std::string failed) { return Result{false, std::move(failed), {}, {}}; }

// The run's temporary tree must be a folder of its own: an empty or relative name would take
// the current folder, or the root, for it.
bool is_full_path(const std::string& dir) { return !dir.empty() && dir.front() == '/'; }

Result temp_dir_refused(const std::string& tmpDir) {
  return named_failure("temporary folder <" + tmpDir + "> is not a full path",
                       firmhand::kTempDirNotFullPathText, tmpDir);
}

}  // namespace

FilesBelow files_below_result(const std::string& dir) {
  FilesBelow list;
  CXDirEx walker;
  // The callback always goes on, so only an entry the walk refused or could not examine stops it.
  if (walker.WalkFiles(dir.c_str(), add_to_list, "*.*", true, &list.files)) {
    list.result = Result::Success();
  } else {
    const std::string why = walker.GetLastFailure().text;
    list.result =
        named_failure("cannot walk <" + dir + ">: " + why, firmhand::kFolderUnreadableText, dir, why);
  }
  return list;
}

std::vector<std::string> files_below(const std::string& dir) { return files_below_result(dir).files; }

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
  return copy_tree_result(configFiles, source, tmpDir, configFilesKnown, keepConfig).ok;
}

Result copy_tree_result(const std::string& configFiles, const std::string& source, const std::string& tmpDir,
                        bool configFilesKnown, bool keepConfig) {
  std::error_code error;
  if (!std::filesystem::is_directory(source, error))
    return named_failure("no folder <" + source + ">", firmhand::kFolderWithoutFilesText, source);
  const FilesBelow found = files_below_result(source);
  if (!found.result.ok) return found.result;
  if (found.files.empty())
    return named_failure("no file in <" + source + ">", firmhand::kFolderWithoutFilesText, source);
  std::vector<std::string> spared;
  if (keepConfig) {
    spared = {"voltkeep.cfg", "ftp_accounts.txt"};
    if (configFilesKnown)
      for (const auto& name : entry_fields(configFiles, kConfigFieldLength)) spared.push_back(to_lower(name));
  }
  CXDirEx dir;
  for (const auto& file : found.files) {
    std::string rel;
    if (!relative_path(file, source, rel)) continue;
    const std::string target = join_path(tmpDir, rel);
    if (list_contains(spared, to_lower(file_name_of(target)))) continue;
    if (!dir.CreatePath(parent_dir(target).c_str()) || !dir.FileCopy(target.c_str(), file.c_str(), true)) {
      YDbgTrace("copy_tree: cannot copy <%s> to <%s>\n", file.c_str(), target.c_str());
      return named_failure("cannot copy <" + file + "> to <" + target + ">", firmhand::kFileNotCopiedText,
                           file);
    }
  }
  return Result::Success();
}

bool copy_trees(const std::string& exeDir, const std::string& tmpDir, const std::string& configFiles,
                const std::string& folderList, bool configFilesKnown, bool keepConfig) {
  return copy_trees_result(exeDir, tmpDir, configFiles, folderList, configFilesKnown, keepConfig).ok;
}

Result copy_trees_result(const std::string& exeDir, const std::string& tmpDir, const std::string& configFiles,
                         const std::string& folderList, bool configFilesKnown, bool keepConfig) {
  const auto folders = entry_fields(folderList, kFolderFieldLength);
  if (folders.empty()) return unnamed_failure("no folder to copy");
  for (const auto& folder : folders) {
    // A folder that gives nothing would leave its part of the firmware out of the image.
    Result copied =
        copy_tree_result(configFiles, package_path(exeDir, folder), tmpDir, configFilesKnown, keepConfig);
    if (!copied.ok) return copied;
  }
  return Result::Success();
}

bool build_filesys(const std::string& section, bool keepConfig, bool ftpCopy, const std::string& exeDir,
                   const std::string& tmpDir) {
  return build_filesys_result(section, keepConfig, ftpCopy, exeDir, tmpDir).ok;
}

Result build_filesys_result(const std::string& section, bool keepConfig, bool ftpCopy,
                            const std::string& exeDir, const std::string& tmpDir) {
  if (!is_full_path(tmpDir)) return temp_dir_refused(tmpDir);
  std::string hecFile;
  if (!GetAdapterEntry(exeDir, section, "hecfile", &hecFile))
    return unnamed_failure("no \"hecfile\" entry for <" + section + ">");
  const std::string files = entry_or_empty(exeDir, section, "files");
  const std::string shared = entry_or_empty(exeDir, section, "sharedfiles");
  std::string configFiles, diskSize;
  const bool configFilesKnown = GetAdapterEntry(exeDir, section, "configfiles", &configFiles);
  const bool hasDiskSize = GetAdapterEntry(exeDir, section, "disksize", &diskSize);
  if (files.empty()) return unnamed_failure("no \"files\" entry for <" + section + ">");

  // The device's copy of the model database does not survive; the firmware may bring one. The
  // version the image names is the firmware's own.
  std::remove(join_path(tmpDir, "upstyp.ups").c_str());
  std::remove(join_path(tmpDir, kVersionFile).c_str());
  if (!shared.empty()) {
    Result copied = copy_trees_result(exeDir, tmpDir, configFiles, shared, configFilesKnown, keepConfig);
    if (!copied.ok) return copied;
  }
  Result copied = copy_trees_result(exeDir, tmpDir, configFiles, files, configFilesKnown, keepConfig);
  if (!copied.ok) return copied;
  std::string version;
  if (!read_first_text_mode_line(join_path(tmpDir, kVersionFile), version).ok || trim(version).empty()) {
    std::string folders;
    for (const auto& folder : entry_fields(files, kFolderFieldLength))
      folders += (folders.empty() ? "" : ", ") + package_path(exeDir, folder);
    return named_failure("no version in <" + folders + ">", firmhand::kFirmwareWithoutVersionText, folders);
  }
  // The date merge does not decide the build.
  if (!keepConfig) (void)replace_default_keys(section, exeDir, tmpDir, false);

  const std::string source = package_path(exeDir, entry_field(hecFile, 1).substr(0, kFolderFieldLength));
  const std::string target = join_path(tmpDir, entry_field(hecFile, 2).substr(0, kFolderFieldLength));
  CXDirEx dir;
  if (!dir.FileCopy(target.c_str(), source.c_str(), true))
    return named_failure("cannot copy <" + source + "> to <" + target + ">", firmhand::kFileNotCopiedText,
                         source);
  if (ftpCopy) return Result::Success();

  return run_tessdisk(exeDir, disk_size_kb(hasDiskSize ? std::optional<std::string>(diskSize) : std::nullopt),
                      tmpDir);
}

bool ftp_upload_files(const std::string& /*exeDir*/, const std::string& tmpDir, const std::string& host,
                      const std::string& user, const std::string& password, int port) {
  // An empty or relative name would mirror the current folder, or the PC's root, onto the device.
  if (!is_full_path(tmpDir)) {
    theApp.Log(temp_dir_refused(tmpDir).failed);
    return false;
  }
  const FilesBelow found = files_below_result(tmpDir);
  if (!found.result.ok) {
    theApp.Log(found.result.failed);
    return false;
  }
  const std::vector<std::string>& localFiles = found.files;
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
