#pragma once
// The rescue of a CELLORA adapter's log files before an update replaces its flash file system:
// the user may save the device's log folders into a folder of their own, and today's log file
// is carried into the run's temporary tree, so the new file tree takes the current day's log
// over into the new firmware.
//
// The work runs on the window thread while the configuration page's Next runs; what it shows
// goes through CelloraRescueUi, which the window side implements and tests script.
//
// File names come from the device's listings and the archive folder's name from its
// cellora.ini: a name that is not a plain file name ('/', "..", NUL or control characters) is
// skipped with a line in flash.log, so nothing is written outside the chosen folder or the
// temporary tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wizard/ftp_client.h"
#include "wizard/transfer_cancel.h"

// Texts of the rescue: window texts of the configuration page, whose Next runs it.
inline constexpr int kCelloraQuestionText = 9107;
inline constexpr int kCelloraFolderTitleText = 9108;
inline constexpr int kNoCelloraLogsText = 9109;
inline constexpr int kCelloraCancelledText = 9110;
inline constexpr int kCelloraDownloadFailedText = 9121;  // a file that broke off, with the reply
inline constexpr int kTodaysLogNotCarriedText = 9122;
std::string CelloraText(int control);

// What the rescue shows and asks. Every call comes from the window thread.
class CelloraRescueUi {
 public:
  virtual ~CelloraRescueUi() = default;
  // The question in CWarnDlg (dark red, bold height 14, OK and Cancel): true for OK.
  virtual bool AskToSave(const std::string& question) = 0;
  // The folder chooser with title above it: the chosen folder, nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // The program's alert sound, after the chooser was cancelled four times in a row.
  virtual void PlayAlert() = 0;
  // A message box with OK.
  virtual void Message(const std::string& text) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // Opens the modeless progress dialog, whose Cancel sets cancel; false when it cannot be
  // shown (the download goes on without one).
  virtual bool OpenProgress(TransferCancel& cancel) = 0;
  // With position 0 a new file: both texts and the range 0..range; otherwise the position.
  virtual void UpdateProgress(const std::string& source, const std::string& destination, std::uint64_t range,
                              std::uint64_t position) = 0;
  virtual void CloseProgress() = 0;
  // Handles the events waiting for the window thread: the dialog is drawn and its Cancel heard.
  virtual void DispatchPending() = 0;
};

// The device's FTP access as the connection page gives it.
struct DeviceFtpAccess {
  std::string address;
  std::string user;
  std::string password;
  int port = 21;
};

// A download goes in pieces of this many bytes, each followed by the window's waiting events
// and a pause of pieceGapMs (the product's value; tests shorten it).
inline constexpr std::size_t kLogPieceBytes = 1024;
struct LogDownloadTiming {
  int pieceGapMs = 20;
};
LogDownloadTiming& log_download_timing();

// One download of the device's log folders into a local folder, over one FTP connection
// (passive unless theApp.bFtpActive).
class LogDownloadJob {
 public:
  LogDownloadJob(const DeviceFtpAccess& device, std::string destination, CelloraRescueUi& ui);

  // Fetches the plain files of /cflash, the log folder of the device's logfile.ini, the
  // CELLORA archive folder of its cellora.ini and /ramdisk into the destination; quiet:
  // only /cflash and /ramdisk, and no "nothing found" message. True when a file arrived.
  bool DownloadLogs(bool quiet);

  // Set by the progress dialog's Cancel: the download stops after the file it is at.
  TransferCancel& Cancel() { return cancel_; }
  // The device's files that were to be fetched but did not arrive whole, in order.
  const std::vector<std::string>& Missed() const { return missed_; }

 private:
  // Lists folder into entries (empty when the listing failed) and gives the listing's Result:
  // the command and the device's reply when it failed.
  Result ListFolder(const std::string& folder, std::vector<FtpEntry>* entries);
  int DownloadListing(const std::vector<FtpEntry>& entries, const std::string& prefix);
  // Fetches remoteName into localName. A file that did not arrive whole is removed and added to
  // Missed(), and its Result says why: its text is the message the user was shown (a file the
  // device gave empty, or that could not be written out, shows none: its text is what failed),
  // its reply the device's reply that ended the transfer.
  Result DownloadFile(const std::string& localName, const std::string& remoteName, std::uint64_t size);
  void OpenProgress();

  TransferCancel cancel_;
  std::vector<std::string> missed_;
  bool progress_ = false;
  DeviceFtpAccess device_;
  std::string destination_;
  CelloraRescueUi& ui_;
  FtpConnection connection_;
};

// Whether name, as a device's listing gives it, can be written below a local folder as one
// file: not empty, not "." or "..", and without '/', NUL or control characters.
bool is_plain_file_name(const std::string& name);

// The folder of the temporary tree that takes today's log: the last part of the archive
// folder (after its last '/', else its last '\'); "logfiles" when that is no plain name.
std::string archive_folder_name(const std::string& archiveDir);

// The configuration page's rescue before an update of a CELLORA adapter (DevID 16) whose
// configuration is kept. bCelloraLogs: the device has a log archive (read_device_config);
// info: the selected type's `info` entry of firmhand.ini (the question text "celloralogs.txt"
// may lie beside it); tempDir: the run's temporary tree (it holds the device's cellora.ini);
// device: the connection page's answers, none when one of them is not given. Asks whether to
// save the logs, downloads them into "celloralogs" below the chosen folder (else quietly into
// a scratch folder of the tree) and copies today's log into the tree's archive folder; a log
// of today that was found but did not arrive is named as not carried over. False only when
// bCelloraLogs is false.
bool RescueCelloraLogs(bool bCelloraLogs, const std::string& exeDir, const std::string& info,
                       const std::string& tempDir, const std::optional<DeviceFtpAccess>& device,
                       CelloraRescueUi& ui);
