#pragma once
// The wizard's FTP operations on a device: the login test, the firmware version, the device's
// configuration files, the log folder, and the tree operations on which the FTP mirror rests.
//
// Remote paths of the tree operations are relative to the FTP root, their components joined
// by backslashes, with none at either end ("flash\\version.txt"). Operations that connect by
// themselves open one connection and close it before they return; the transfer mode is
// passive unless theApp.bFtpActive asks for active mode. Failures go to flash.log as fixed
// texts; user and password never do.
#include <string>
#include <utility>
#include <vector>

#include "wizard/ftp_client.h"

using KeyValueList = std::vector<std::pair<std::string, std::string>>;

// The file of /flash that names the firmware version the device reports.
inline constexpr const char* kVersionFile = "version.txt";
// Appended to a file's name while its replacement goes up beside it.
inline constexpr const char* kPartSuffix = ".part";

// The remote form of a path separated by '/' or backslashes.
std::string remote_form(const std::string& path);

// The endpoint of an operation that connects by itself, in the mode the user chose.
FtpEndpoint ftp_endpoint(const std::string& host, const std::string& user, const std::string& password,
                         int port);

// Connects and logs in; on failure errorText (when given) receives the reason.
bool test_ftp_login(const std::string& host, const std::string& user, const std::string& password, int port,
                    std::string* errorText);

// Fetches a remote file whole; true when it arrived whole and was not empty. A failed or
// empty download leaves no local file.
bool download_file(const std::string& remotePath, const std::string& localPath, FtpConnection& connection);

// The first line of /flash/version.txt; "Not available" and false when there is none.
bool read_firmware_version(std::string* version, const std::string& host, const std::string& user,
                           const std::string& password, int port);

// Fetches voltkeep.cfg into tmpDir and fills the values of wantedKeys found in it (true when it
// arrived); reports whether the CELLORA log-archive folder of the device's cellora.ini exists.
bool read_device_config(const std::string& tmpDir, const std::string& host, const std::string& user,
                        const std::string& password, int port, KeyValueList& wantedKeys, bool* bCelloraLogs);

// Fetches the device's configuration files into tmpDir and lists their local paths: the FTP
// accounts with the UPS model database, voltkeep.cfg and each "configfiles" file of the type.
// A failure names the device files that did not arrive ("/flash/a.cfg, /flash/b.cfg"), or the
// connection or folder that failed.
Result download_config_result(const std::string& section, const std::string& exeDir, const std::string& tmpDir,
                              const std::string& host, const std::string& user, const std::string& password,
                              int port, std::vector<std::string>* files);
bool download_config(const std::string& section, const std::string& exeDir, const std::string& tmpDir,
                     const std::string& host, const std::string& user, const std::string& password, int port,
                     std::vector<std::string>* files);

// Creates the log folder of tmpDir's logfile.ini below the device's /cflash.
bool prepare_log_dir(const std::string& tmpDir, const std::string& host, const std::string& user,
                     const std::string& password, int ftpPort);

// Sends one command; a listing command ("LIST", "NLST", "MLSD") is run as a real listing of
// the current folder over a data connection.
bool SendFTPCommand(FtpConnection& connection, const std::string& command);

// Tree operations over an open connection.
bool create_ftp_dir(const std::string& name, FtpConnection& connection);
bool ftp_change_to_path(FtpConnection& connection, const std::string& remotePath, bool create);
bool list_ftp_dir(std::vector<std::string>* files, std::vector<std::string>* folders,
                  FtpConnection& connection);
bool list_ftp_tree(std::vector<std::string>& files, FtpConnection& connection,
                   std::vector<std::string>& folders);
// Uploads a file, making missing folders. When it replaces a file of the device, it goes up
// under a temporary name beside it and is renamed over the old file only when whole; a failed
// store leaves no partial file and the old file as it was. The result carries the server's
// reply (552: no room).
Result ftp_put_file_result(FtpConnection& connection, const std::string& localPath,
                           const std::string& remotePath, bool replaces);
bool ftp_put_file(FtpConnection& connection, const std::string& localPath, const std::string& remotePath,
                  bool replaces);
void delete_obsolete_files(FtpConnection& connection, const std::vector<std::string>& remoteFiles,
                           const std::vector<std::string>& expectedFiles);
void delete_obsolete_dirs(FtpConnection& connection, const std::vector<std::string>& remoteFolders,
                          const std::vector<std::string>& expectedFolders);
bool list_contains(const std::vector<std::string>& list, const std::string& text);
bool dir_in_list(const std::vector<std::string>& list, const std::string& remoteFolder);
