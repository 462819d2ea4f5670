#include "wizard/ftp_ops.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/debug_report.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_app.h"
#include "wizard/log_trace.h"
#include "wizard/net_ops.h"

namespace {

constexpr int kLogDirTries = 20;

// "a\\b\\c" of a remote path in the client's form "/a/b/c".
std::string client_path(const std::string& remotePath) {
  std::string path = replace_all_string(remotePath, "\\", "/");
  return path.empty() || path[0] != '/' ? "/" + path : path;
}

std::vector<std::string> remote_components(const std::string& remotePath) {
  std::vector<std::string> parts;
  const int count = string_token_count(remotePath, "\\", true);
  for (int i = 1; i <= count; ++i) {
    const std::string part = string_token(remotePath, "\\", i, true);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Opens a connection of the operation's own, logging the fixed text when it fails.
std::unique_ptr<FtpConnection> connect_logged(const std::string& host, const std::string& user,
                                              const std::string& password, int port) {
  auto connection = std::make_unique<FtpConnection>();
  const Result opened = connection->Open(ftp_endpoint(host, user, password, port));
  if (opened.ok) return connection;
  theApp.Log("Unable to FTP connect to " + host + " with " + user);
  YDbgTrace("FTP connect to %s failed: %s\n", host.c_str(), opened.text.c_str());
  return nullptr;
}

}  // namespace

std::string remote_form(const std::string& path) {
  return strip_char(replace_all_string(path, "/", "\\"), '\\');
}

FtpEndpoint ftp_endpoint(const std::string& host, const std::string& user, const std::string& password,
                         int port) {
  return {host, user, password, port, theApp.bFtpActive == 0};
}

bool test_ftp_login(const std::string& host, const std::string& user, const std::string& password, int port,
                    std::string* errorText) {
  FtpConnection connection;
  const Result opened = connection.Open(ftp_endpoint(host, user, password, port));
  if (!opened.ok && errorText) *errorText = opened.text.substr(0, 1023);
  return opened.ok;
}

namespace {

// What became of one download.
enum class Fetched {
  Whole,    // the file arrived whole and is not empty
  Empty,    // the transfer ended well without a byte: there is nothing to keep
  Refused,  // the server did not open it: no such file, or one it would not give
  Broken,   // the transfer began but did not end well, or the copy could not be written
};

Fetched fetch_file(const std::string& remotePath, const std::string& localPath, FtpConnection& connection) {
  std::FILE* local = nullptr;
  bool cannotWrite = false;
  const FtpConnection::Sink write = [&](const char* data, std::size_t size) {
    if (!local && !cannotWrite) {
      local = std::fopen(localPath.c_str(), "wb");
      if (!local) {
        cannotWrite = true;
        theApp.Log("Can't open Output '" + localPath + "'");
      }
    }
    return local && std::fwrite(data, 1, size, local) == size;
  };
  const FtpTransfer got = connection.Retrieve(client_path(remotePath), false, write);
  const bool wrote = local != nullptr;
  const bool closed = !local || std::fclose(local) == 0;
  if (!got.result.ok && !cannotWrite) {
    if (got.dataStarted) {
      theApp.Log("Unable to read from input '" + remotePath + "'");
    } else {
      theApp.Log("Can't open Input '" + remotePath + "': <" + std::to_string(got.result.ReplyCode()) + ">");
    }
  }
  if (got.result.ok && wrote && closed) return Fetched::Whole;
  // A file that broke off or could not be written whole is no copy of the device's file; an
  // empty one leaves no file either, not even the copy an earlier download left there.
  if (wrote || got.result.ok) std::remove(localPath.c_str());
  if (got.result.ok && !wrote) return Fetched::Empty;
  return !got.dataStarted && !cannotWrite ? Fetched::Refused : Fetched::Broken;
}

}  // namespace

bool download_file(const std::string& remotePath, const std::string& localPath, FtpConnection& connection) {
  return fetch_file(remotePath, localPath, connection) == Fetched::Whole;
}

bool read_firmware_version(std::string* version, const std::string& host, const std::string& user,
                           const std::string& password, int port) {
  if (version) *version = "Not available";
  const auto connection = connect_logged(host, user, password, port);
  if (!connection) return false;
  if (!connection->ChangeDir("flash")) return false;
  std::string content;
  const FtpTransfer got = connection->Retrieve(kVersionFile, true, [&](const char* data, std::size_t size) {
    content.append(data, size);
    return true;
  });
  if (!got.result.ok) {
    if (got.dataStarted) theApp.Log(std::string("Unable to open file ") + kVersionFile);
    return false;
  }
  std::string line = content.substr(0, content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return false;
  if (version) *version = line;
  return true;
}

bool read_device_config(const std::string& tmpDir, const std::string& host, const std::string& user,
                        const std::string& password, int port, KeyValueList& wantedKeys, bool* bCelloraLogs) {
  const auto connection = connect_logged(host, user, password, port);
  if (!connection) return false;
  if (!connection->ChangeDir("flash")) {
    if (bCelloraLogs) *bCelloraLogs = false;
    return false;
  }
  bool result = false;
  const std::string voltkeep = join_path(tmpDir, "voltkeep.cfg");
  if (download_file("/flash/voltkeep.cfg", voltkeep, *connection)) {
    ProfileFile profile(voltkeep, PROFILE_READ);
    if (profile.open()) {
      for (auto& [key, value] : wantedKeys) profile.read(PROFILE_HIDDEN_SECTION, key.c_str(), value);
      result = true;
    }
  }
  bool archive = false;
  const std::string cellora = join_path(tmpDir, "cellora.ini");
  if (download_file("/flash/cellora.ini", cellora, *connection)) {
    std::string folder = "/flash/logfiles";
    {
      ProfileFile profile(cellora, PROFILE_READ);
      if (profile.open()) {
        profile.read("logger", "ArchiveDir", folder);
        // An archive folder without an entry holds no log to save.
        std::vector<FtpEntry> entries;
        const std::string path = connection->Resolve(replace_all_string(folder, "\\", "/"));
        archive = connection->List(path, &entries).ok && !entries.empty();
      }
    }
    std::remove(cellora.c_str());
  }
  if (bCelloraLogs) *bCelloraLogs = archive;
  return result;
}

Result download_config_result(const std::string& section, const std::string& exeDir, const std::string& tmpDir,
                              const std::string& host, const std::string& user, const std::string& password,
                              int port, std::vector<std::string>* files) {
  if (!files) return Result::Failure("download_config: no list for the files");
  std::string configFiles;
  GetAdapterEntry(exeDir, section, "configfiles", &configFiles);
  const auto connection = connect_logged(host, user, password, port);
  if (!connection) return Result::Failure("the FTP connection to " + host);
  if (!connection->ChangeDir("flash")) return Result::Failure("/flash");

  // Whether /flash holds the file, asked only after a refusal. A listing that fails shows
  // nothing to go by, so the refused file is taken to be there.
  std::optional<std::vector<FtpEntry>> listing;
  bool listed = false;
  const auto on_device = [&](const std::string& name) {
    if (!listing) listed = connection->List("/flash", &listing.emplace()).ok;
    return !listed || std::any_of(listing->begin(), listing->end(),
                                  [&](const FtpEntry& entry) { return !entry.folder && entry.name == name; });
  };
  // A file the device has that does not arrive whole fails the whole download, also one it
  // refuses to give; a file it does not have fails only as the rules below say.
  std::vector<std::string> failed;
  const auto note = [&](const std::string& name) {
    const std::string path = "/flash/" + name;
    if (std::find(failed.begin(), failed.end(), path) == failed.end()) failed.push_back(path);
  };
  const auto fetch = [&](const std::string& name, const std::string& local) {
    Fetched fetched = fetch_file("/flash/" + name, local, *connection);
    if (fetched == Fetched::Refused && on_device(name)) fetched = Fetched::Broken;
    if (fetched == Fetched::Broken) note(name);
    return fetched;
  };
  bool result = false;
  std::string decisive = "ftp_accounts.txt";  // the file whose outcome is the result
  if (fetch("ftp_accounts.txt", join_path(tmpDir, "ftp_accounts.txt")) == Fetched::Whole) {
    result = true;
    const Fetched database = fetch("upstyp.ups", join_path(tmpDir, "upstyp.ups"));
    if (database == Fetched::Refused || database == Fetched::Empty) {
      const std::string packed = join_path(tmpDir, "upstyp.ups.gz");
      if (fetch("upstyp.ups.gz", packed) == Fetched::Whole) result = gunzip_file(packed, true);
      decisive = "upstyp.ups.gz";
    }
  }
  files->push_back(join_path(tmpDir, "voltkeep.cfg"));
  for (const std::string& name : entry_fields(configFiles, kConfigFieldLength)) {
    const std::string local = join_path(tmpDir, name);
    files->push_back(local);
    result = fetch(name, local) == Fetched::Whole;
    decisive = name;
  }
  if (!result) note(decisive);
  if (failed.empty()) return Result::Success();
  std::string names;
  for (const std::string& path : failed) names += (names.empty() ? "" : ", ") + path;
  return Result::Failure(names);
}

bool download_config(const std::string& section, const std::string& exeDir, const std::string& tmpDir,
                     const std::string& host, const std::string& user, const std::string& password, int port,
                     std::vector<std::string>* files) {
  return download_config_result(section, exeDir, tmpDir, host, user, password, port, files).ok;
}

bool prepare_log_dir(const std::string& tmpDir, const std::string& host, const std::string& user,
                     const std::string& password, int ftpPort) {
  std::string folder = "logfiles";
  {
    ProfileFile settings(join_path(tmpDir, "logfile.ini"), PROFILE_READ);
    if (!settings.open()) return false;
    settings.read("Settings", "logfilepath", folder);
  }
  const auto connection = connect_logged(host, user, password, ftpPort);
  if (!connection) return false;
  if (connection->ChangeDir("/cflash")) {
    for (int failed = 0; failed < kLogDirTries; ++failed) {
      if (create_ftp_dir(folder, *connection)) {
        YDbgTrace("Dir created after <%d> retries\n", failed);
        break;
      }
    }
  }
  return true;
}

bool SendFTPCommand(FtpConnection& connection, const std::string& command) {
  theApp.Log("SendFTPCommand: " + command);
  const std::string line = trim(command);
  const std::string verb = to_upper(line.substr(0, line.find(' ')));
  std::vector<FtpEntry> entries;
  const bool listing = verb == "LIST" || verb == "NLST" || verb == "MLSD";
  const Result result =
      listing ? connection.List(connection.CurrentDir(), &entries) : connection.Command(line);
  if (result.ok) {
    theApp.Log("SendFTPCommand SUCCESS");
    return true;
  }
  theApp.Log("SendFTPCommand FAIL: <" + std::to_string(result.ReplyCode()) + "><" + result.text + ">");
  return false;
}

bool create_ftp_dir(const std::string& name, FtpConnection& connection) {
  if (name.empty()) return false;
  if (connection.ChangeDir(name)) return connection.ChangeDir("..").ok;
  if (!connection.MakeDir(name)) return false;
  log_and_trace("Directory <" + name + "> created");
  return true;
}

bool ftp_change_to_path(FtpConnection& connection, const std::string& remotePath, bool create) {
  const auto parts = remote_components(remotePath);
  if (parts.empty()) return false;
  for (const auto& part : parts) {
    if (create) (void)create_ftp_dir(part, connection);  // the change that follows tells
    if (!connection.ChangeDir(part)) return false;
  }
  return true;
}

bool list_ftp_dir(std::vector<std::string>* files, std::vector<std::string>* folders,
                  FtpConnection& connection) {
  if (!connection.IsOpen()) return false;
  std::vector<FtpEntry> entries;
  const std::string root = connection.CurrentDir();
  if (!connection.List(root, &entries)) return false;
  for (const auto& entry : entries) {
    const std::string path = remote_form(root + "/" + entry.name);
    if (entry.folder) {
      const std::string lower = to_lower(path);
      if (lower == "cflash" || lower == "ramdisk") {
        log_and_trace("Ignoring DIR <" + path + ">");
      } else if (folders) {
        folders->push_back(path);
      }
    } else if (files) {
      files->push_back(path);
    }
  }
  return true;
}

bool list_ftp_tree(std::vector<std::string>& files, FtpConnection& connection,
                   std::vector<std::string>& folders) {
  if (!connection.IsOpen()) return false;
  // The root is always there; a link that failed shows in the listing.
  (void)connection.ChangeDir("/");
  bool result = list_ftp_dir(&files, &folders, connection);
  if (!result) return false;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!ftp_change_to_path(connection, folders[i], false)) break;
    std::vector<std::string> below;
    result = list_ftp_dir(&files, &below, connection);
    folders.insert(folders.end(), below.begin(), below.end());
    (void)connection.ChangeDir("/");  // back to the root, which is always there
  }
  (void)connection.ChangeDir("/");  // the tree operations leave the connection at the root
  return result;
}

Result ftp_put_file_result(FtpConnection& connection, const std::string& localPath,
                           const std::string& remotePath, bool replaces) {
  const std::string path = remote_form(remotePath);
  const auto at = path.rfind('\\');
  const std::string name = at == std::string::npos ? path : path.substr(at + 1);
  const std::string folder = at == std::string::npos ? std::string() : path.substr(0, at);
  if (!folder.empty() && !ftp_change_to_path(connection, folder, true))
    return Result::Failure("the folder <" + folder + "> cannot be made");
  // A replacement goes up beside the old file and takes its place only when whole: the old
  // file may be the device's only copy of its configuration.
  const std::string stored = replaces ? name + kPartSuffix : name;
  Result result = connection.Store(stored, localPath);
  if (result.ok && replaces) result = connection.Rename(stored, name);
  // No partial file stays behind; where none was made, there is nothing to delete.
  if (!result.ok) (void)connection.Delete(stored);
  (void)connection.ChangeDir("/");  // the tree operations leave the connection at the root
  return result;
}

bool ftp_put_file(FtpConnection& connection, const std::string& localPath, const std::string& remotePath,
                  bool replaces) {
  return ftp_put_file_result(connection, localPath, remotePath, replaces).ok;
}

void delete_obsolete_files(FtpConnection& connection, const std::vector<std::string>& remoteFiles,
                           const std::vector<std::string>& expectedFiles) {
  for (const auto& path : remoteFiles) {
    if (list_contains(expectedFiles, path)) continue;
    const auto at = path.rfind('\\');
    if (at == std::string::npos) continue;  // a file of the FTP root has no folder to go to
    (void)connection.ChangeDir("/");        // the root is always there; the change below tells
    if (!ftp_change_to_path(connection, path.substr(0, at), false)) continue;
    theApp.Log("<" + path + "> deleted");
    (void)connection.Delete(path.substr(at + 1));  // a file that stays only takes room
  }
  (void)connection.ChangeDir("/");  // the tree operations leave the connection at the root
}

void delete_obsolete_dirs(FtpConnection& connection, const std::vector<std::string>& remoteFolders,
                          const std::vector<std::string>& expectedFolders) {
  for (const auto& path : remoteFolders) {
    if (path == "flash" || dir_in_list(expectedFolders, path)) continue;
    (void)connection.ChangeDir("/");  // the root is always there; the change below tells
    if (ftp_change_to_path(connection, path, false)) {
      theApp.Log("<" + path + "> deleted");
      (void)connection.ChangeDir("..");  // the parent of a folder just entered is there
      const auto at = path.rfind('\\');
      // A folder that still holds a sub-folder stays; it is only taken when empty.
      (void)connection.RemoveDir(at == std::string::npos ? path : path.substr(at + 1));
    }
    (void)connection.ChangeDir("/");  // back to the root for the next folder
  }
  (void)connection.ChangeDir("/");  // the tree operations leave the connection at the root
}

bool list_contains(const std::vector<std::string>& list, const std::string& text) {
  for (const auto& entry : list)
    if (entry == text) return true;
  return false;
}

namespace {

// The folder's path below "flash" with no backslash at either end; empty when not below it.
std::string below_flash(const std::string& folder) {
  std::string rel;
  if (!relative_path(replace_all_string(folder, "\\", "/"), "flash", rel)) return {};
  return remote_form(rel);
}

}  // namespace

bool dir_in_list(const std::vector<std::string>& list, const std::string& remoteFolder) {
  const std::string wanted = below_flash(remoteFolder);
  for (const auto& entry : list)
    if (below_flash(entry) == wanted) return true;
  return false;
}
