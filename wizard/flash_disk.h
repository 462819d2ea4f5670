#pragma once
// The new /flash of a device, assembled in the run's temporary tree from the adapter type's
// firmware folders, its shared folders and its "hecfile" (sparing the device's configuration
// files in keep mode), then turned into filesys.bin by tessdisk, or mirrored onto the device
// over FTP in FTP-copy mode.
#include <string>
#include <vector>

#include "support/result.h"

// Every file below dir, into its sub-folders, in walk order, as full paths. The walk fails,
// naming what it could not examine, rather than leave a file out.
struct FilesBelow {
  Result result;
  std::vector<std::string> files;  // as far as the walk came
};
FilesBelow files_below_result(const std::string& dir);
// The files of files_below_result, whether or not the walk saw every entry.
std::vector<std::string> files_below(const std::string& dir);

// Assembles the tree and, unless ftpCopy, builds filesys.bin in exeDir; true when the image
// exists (in FTP-copy mode: when the tree was assembled). Nothing is assembled in a tree
// whose name is not a full path. Every folder of "sharedfiles" and "files" must give files,
// and the firmware its version.txt with a version in it; a failure's text names the folder,
// the file or tessdisk's reason.
bool build_filesys(const std::string& section, bool keepConfig, bool ftpCopy, const std::string& exeDir,
                   const std::string& tmpDir);
Result build_filesys_result(const std::string& section, bool keepConfig, bool ftpCopy,
                            const std::string& exeDir, const std::string& tmpDir);

// copy_tree for each folder of a '|'-separated list below exeDir; the first folder that fails
// ends the copy and names the failure. An empty list fails.
bool copy_trees(const std::string& exeDir, const std::string& tmpDir, const std::string& configFiles,
                const std::string& folderList, bool configFilesKnown, bool keepConfig);
Result copy_trees_result(const std::string& exeDir, const std::string& tmpDir, const std::string& configFiles,
                         const std::string& folderList, bool configFilesKnown, bool keepConfig);

// Copies every file below source into tmpDir at the same relative path. In keep mode the
// device's own configuration files (voltkeep.cfg, ftp_accounts.txt and, when known, the
// "configfiles" names) are not copied, judged by the lower-cased file name alone. Fails when
// the folder is missing, holds no file or cannot be walked whole, or a copy fails (the copy
// then stops).
bool copy_tree(const std::string& configFiles, const std::string& source, const std::string& tmpDir,
               bool configFilesKnown, bool keepConfig);
Result copy_tree_result(const std::string& configFiles, const std::string& source, const std::string& tmpDir,
                        bool configFilesKnown, bool keepConfig);

// Makes the device's FTP tree below /flash equal to tmpDir: uploads every file (always in
// passive mode), then deletes what the tree does not hold (outside /cflash and /ramdisk),
// then uploads version.txt, then lists the root once. A device without room for a file gets
// the deletions first and the file once more. True when at least one file was uploaded and
// none failed; a tree whose name is not a full path, or that cannot be walked whole, is not
// mirrored.
bool ftp_upload_files(const std::string& exeDir, const std::string& tmpDir, const std::string& host,
                      const std::string& user, const std::string& password, int port);
