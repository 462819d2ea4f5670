#pragma once
// The new /flash of a device, assembled in the run's temporary tree from the adapter type's
// firmware folders, its shared folders and its "hecfile" (sparing the device's configuration
// files in keep mode), then turned into filesys.bin by tessdisk, or mirrored onto the device
// over FTP in FTP-copy mode.
#include <string>
#include <vector>

// Every file below dir, into its sub-folders, in walk order, as full paths.
std::vector<std::string> files_below(const std::string& dir);

// Assembles the tree and, unless ftpCopy, builds filesys.bin in exeDir; true when the image
// exists (in FTP-copy mode: when the tree was assembled).
bool build_filesys(const std::string& section, bool keepConfig, bool ftpCopy, const std::string& exeDir,
                   const std::string& tmpDir);

// copy_tree for each folder of a '|'-separated list below exeDir; every folder is copied, the
// last one's result counts. An empty list gives false.
bool copy_trees(const std::string& exeDir, const std::string& tmpDir, const std::string& configFiles,
                const std::string& folderList, bool configFilesKnown, bool keepConfig);

// Copies every file below source into tmpDir at the same relative path. In keep mode the
// device's own configuration files (voltkeep.cfg, ftp_accounts.txt and, when known, the
// "configfiles" names) are not copied, judged by the lower-cased file name alone. False when
// the folder holds no file or a copy fails (the copy then stops).
bool copy_tree(const std::string& configFiles, const std::string& source, const std::string& tmpDir,
               bool configFilesKnown, bool keepConfig);

// Makes the device's FTP tree below /flash equal to tmpDir: uploads every file (always in
// passive mode), then deletes what the tree does not hold (outside /cflash and /ramdisk),
// then uploads version.txt, then lists the root once. A device without room for a file gets
// the deletions first and the file once more. True when at least one file was uploaded and
// none failed.
bool ftp_upload_files(const std::string& exeDir, const std::string& tmpDir, const std::string& host,
                      const std::string& user, const std::string& password, int port);
