/*
 * Fetches a CELLORA adapter's log files over FTP before an update and carries the current day's
 * log into the temporary tree. RescueCelloraLogs runs up to two download jobs: one into a folder
 * the user picks, then a quiet one into a scratch folder when the first was declined or brought no
 * file. A job opens its connection, lists the device's folders in turn and hands what it finds
 * through DownloadListing to DownloadFile. The cancel flag, progress state and missed names belong
 * to the job, so the missed names are copied out before it ends. The scratch folder may go only
 * after today's log was looked for in it.
 */
#include "wizard/cellora_rescue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/directory.h"
#include "support/paths.h"
#include "support/profile_scope.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_strings.h"
#include "wizard/flash_disk.h"
#include "wizard/ftp_ops.h"
#include "wizard/log_trace.h"

namespace {

constexpr std::size_t kQuestionBytes = 2047;
constexpr std::size_t kErrorTextLength = 1024;
constexpr int kCancelsBeforeAlert = 4;
constexpr const char* kDefaultArchiveDir = "/flash/logfiles";
constexpr const char* kDefaultArchiveName = "logfiles";

bool is_control(char c) {
  // Where char is signed, a byte from 0x80 up would be negative and so below 0x20; without the
  // cast the bytes of a UTF-8 name would count as control characters.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A device's name as flash.log can hold it: control characters and NUL as \xHH.
std::string printable(const std::string& name) {
  std::string text;
  for (const char c : name) {
    if (!is_control(c)) {
      text += c;
      continue;
    }
    char escaped[8];
    // A line feed, byte 0x0A, comes out as the four characters \x0A, which fit the buffer with
    // their NUL. The inner cast keeps a byte from being sign-extended to more than two digits.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    text += escaped;
  }
  return text;
}

// A folder of the device named in one of its INI files, in the client's form.
std::string remote_folder(const std::string& folder) { return replace_all_string(folder, "\\", "/"); }

// A failure without text gets the fallback, so the message box is not left blank; a longer text is
// cut to 1024 bytes.
std::string failure_text(const Result& result, const char* fallback) {
  return result.text.empty() ? fallback : result.text.substr(0, kErrorTextLength);
}

// The question beside the selected type's information file, else the built-in one.
std::string question_text(const std::string& exeDir, const std::string& info) {
  const std::string path = join_path(parent_dir(package_path(exeDir, info)), "celloralogs.txt");
  std::ifstream in(path, std::ios::binary);
  if (!is_plain_file(path) || !in) return CelloraText(kCelloraQuestionText);
  std::string text(kQuestionBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read early, and gcount still gives the bytes that
  // arrived. A longer file is cut at 2047 bytes, and an empty one gives an empty question, not the
  // built-in text.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The local date as eight digits, year, month and day.
std::string today_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// A missing ArchiveDir gives the default name without a line in flash.log; a value that is there
// but names no plain folder is logged by archive_folder_name.
std::string archive_name_of(const std::string& tempDir) {
  std::string archiveDir;
  {
    GlobalProfileScope cellora(join_path(tempDir, "cellora.ini"), PROFILE_READ);
    if (!cellora.read("logger", "ArchiveDir", archiveDir)) return kDefaultArchiveName;
  }
  return archive_folder_name(archiveDir);
}

// Serves both the local paths of downloaded files and the remote names of missed ones, so the two
// searches go by the same rule.
bool is_todays(const std::string& path, const std::string& today) { return base_name(path) == today; }

// Copies the first downloaded file named by today's date into the tree's archive folder; true
// when one was copied.
bool carry_todays_log(const std::string& downloadFolder, const std::string& tempDir,
                      const std::string& today) {
  const std::vector<std::string> files = files_below(downloadFolder);
  const auto todays = std::find_if(files.begin(), files.end(),
                                   [&](const std::string& path) { return is_todays(path, today); });
  if (todays == files.end()) return false;
  const std::string archive = join_path(tempDir, archive_name_of(tempDir));
  // The folder has to exist before the copy, and the && skips the copy when it could not be made.
  CVDirectory directory;
  // A log that cannot be carried over leaves the new firmware without it, as one never found.
  return directory.CreatePath(archive.c_str()) &&
         directory.FileCopy(join_path(archive, file_name_of(*todays)).c_str(), todays->c_str(), true);
}

}  // namespace

std::string CelloraText(int control) { return firmhand::WindowString(kConfigTemplate, control); }

LogDownloadTiming& log_download_timing() {
  // One instance serves the whole program. A change made through the reference takes effect with
  // the next file, as DownloadFile copies the values when it starts one.
  static LogDownloadTiming timing;
  return timing;
}

// A NUL is caught as a control character. A backslash passes, because on Linux it is an ordinary
// character of a file name and does not separate folders.
bool is_plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || is_control(c); });
}

std::string archive_folder_name(const std::string& archiveDir) {
  const auto slash = archiveDir.rfind('/');
  // The backslash counts only when there is no slash at all: "/flash/logs" and "\flash\logs" both
  // give "logs". A path ending in its separator, as "/flash/logs/", leaves an empty name and so
  // ends at the default.
  const auto at = slash != std::string::npos ? slash : archiveDir.rfind('\\');
  const std::string name = at == std::string::npos ? archiveDir : archiveDir.substr(at + 1);
  if (is_plain_file_name(name)) return name;
  log_and_trace("ArchiveDir <" + printable(archiveDir) + "> names no plain folder; " + kDefaultArchiveName +
                " is used");
  return kDefaultArchiveName;
}

// The device's data is copied, but ui is kept as a reference and must outlive the job.
LogDownloadJob::LogDownloadJob(const DeviceFtpAccess& device, std::string destination, CelloraRescueUi& ui)
    : device_(device), destination_(std::move(destination)), ui_(ui) {}

Result LogDownloadJob::ListFolder(const std::string& folder, std::vector<FtpEntry>* entries) {
  // DownloadLogs uses one vector for all its listings, so a failed one must not leave the entries
  // of the folder before it.
  entries->clear();
  return connection_.List(folder, entries);
}

void LogDownloadJob::OpenProgress() {
  // One dialog serves all folders of a job. When it cannot be shown, progress_ stays false, the
  // downloads go on without it, and the next folder with entries tries again.
  if (!progress_) progress_ = ui_.OpenProgress(cancel_);
}

bool LogDownloadJob::DownloadLogs(bool quiet) {
  ui_.BeginWaitCursor();
  const Result opened =
      connection_.Open(ftp_endpoint(device_.address, device_.user, device_.password, device_.port));
  if (!opened.ok) {
    // This message is shown in a quiet job too. Nothing has been created locally at this point, so
    // the destination folder may not exist after a failed connection.
    ui_.Message(failure_text(opened, "exception"));
    ui_.EndWaitCursor();
    return false;
  }
  // A folder that cannot be made shows in the message of each file that cannot be written.
  if (!CVDirectory().DirExists(destination_.c_str())) (void)create_path(destination_);

  int count = 0;
  std::vector<FtpEntry> entries;
  // A folder that cannot be listed is treated like an empty one: the job goes on to the next
  // without a message.
  if (ListFolder("/cflash", &entries) && !entries.empty()) {
    OpenProgress();
    count = DownloadListing(entries, "/cflash/");
  }
  if (!cancel_.Requested() && !quiet) {
    const std::string settings = join_path(destination_, "logfile.ini");
    if (download_file("/flash/logfile.ini", settings, connection_)) {
      std::string logFolder;
      bool named = false;
      {
        GlobalProfileScope profile(settings, PROFILE_READ);
        named = profile.read("Settings", "logfilepath", logFolder);
      }
      // The log folder is taken as lying below /cflash: a logfilepath of "logs\day" is listed as
      // "/cflash/logs/day".
      const std::string folder = "/cflash/" + remote_folder(logFolder);
      if (named && ListFolder(folder, &entries) && !entries.empty()) {
        OpenProgress();
        count += DownloadListing(entries, folder + "/");
        std::remove(settings.c_str());
      }
    }
  }
  if (!cancel_.Requested() && !quiet) {
    // The device's cellora.ini stays beside the saved logs.
    const std::string cellora = join_path(destination_, "cellora.ini");
    if (download_file("/flash/cellora.ini", cellora, connection_)) {
      std::string archiveDir = kDefaultArchiveDir;
      bool readable = false;
      {
        GlobalProfileScope profile(cellora, PROFILE_READ);
        // Here the file only has to open; the result of reading the key is not checked, and
        // archiveDir goes in holding /flash/logfiles. The logfile.ini step above differs: it needs
        // its key.
        readable = profile.open();
        profile.read("logger", "ArchiveDir", archiveDir);
      }
      const std::string folder = remote_folder(archiveDir);
      if (readable && ListFolder(folder, &entries) && !entries.empty()) {
        OpenProgress();
        count += DownloadListing(entries, folder + "/");
      }
    }
  }
  if (!cancel_.Requested() && ListFolder("/ramdisk", &entries) && !entries.empty()) {
    // A quiet job opens no dialog for this folder, but one already opened for /cflash stays in
    // use.
    if (!quiet) OpenProgress();
    count += DownloadListing(entries, "/ramdisk/");
  }
  if (progress_) ui_.CloseProgress();
  progress_ = false;
  // Closing logs out (QUIT); the device's answer does not matter.
  connection_.Close();
  if (count == 0 && !quiet) ui_.Message(CelloraText(kNoCelloraLogsText));
  ui_.EndWaitCursor();
  return count > 0;
}

int LogDownloadJob::DownloadListing(const std::vector<FtpEntry>& entries, const std::string& prefix) {
  int count = 0;
  for (const FtpEntry& entry : entries) {
    // A listing may give no size. Such a file is not taken as empty: it is fetched, with 0 as its
    // progress range.
    const bool empty = entry.size && *entry.size == 0;
    if (!entry.folder && !empty && !equals_nocase(entry.name, "logfile.ini")) {
      if (!is_plain_file_name(entry.name)) {
        // A name skipped here is neither counted nor added to the missed files; the line in
        // flash.log is its only trace.
        log_and_trace("Skipping <" + printable(prefix + entry.name) + ">: no plain file name");
      } else if (DownloadFile(join_path(destination_, entry.name), prefix + entry.name,
                              entry.size.value_or(0))) {
        ++count;
      }
    }
    // Asked after each entry, so the file being fetched is finished first. The files counted so
    // far still count, and a cancelled job can therefore report success.
    if (cancel_.Requested()) {
      ui_.Message(CelloraText(kCelloraCancelledText));
      break;
    }
  }
  return count;
}

Result LogDownloadJob::DownloadFile(const std::string& localName, const std::string& remoteName,
                                    std::uint64_t size) {
  // Position 0 announces a new file to the dialog, so this call has to come before those that
  // report progress.
  if (progress_) ui_.UpdateProgress(remoteName, localName, size, 0);
  std::FILE* local = std::fopen(localName.c_str(), "wb");
  if (!local) {
    Result unopened = Result::Failure("open " + localName, "Can't open Output '" + localName + "'");
    ui_.Message(unopened.text);
    missed_.push_back(remoteName);
    return unopened;
  }
  const LogDownloadTiming timing = log_download_timing();
  std::uint64_t sum = 0;
  const FtpTransfer got = connection_.Retrieve(remoteName, false, [&](const char* data, std::size_t length) {
    // A block of 2500 bytes is written as 1024, 1024 and 452, which makes three pauses, 60 ms at
    // the default gap.
    for (std::size_t at = 0; at < length; at += kLogPieceBytes) {
      const std::size_t piece = std::min(kLogPieceBytes, length - at);
      if (std::fwrite(data + at, 1, piece, local) != piece) return false;
      sum += piece;
      if (progress_) ui_.UpdateProgress(remoteName, localName, size, sum);
      // The download runs on the window thread, so without this call the dialog would not be
      // redrawn and its Cancel would not be heard until the transfer ended.
      ui_.DispatchPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(timing.pieceGapMs));
    }
    return true;
  });
  // Buffered bytes may reach the disk only now, so a full disk can first show here. The file is
  // also closed before it may be removed below.
  const bool closed = std::fclose(local) == 0;
  Result result = Result::Success();
  // A failed transfer is judged first, as it explains a short or empty file better than the later
  // tests. dataStarted tells a file that broke off, shown with the reason, from one that never
  // began.
  if (!got.result.ok) {
    result = Result::Failure(got.result.failed,
                             got.dataStarted
                                 ? platform::FormatText(CelloraText(kCelloraDownloadFailedText), remoteName,
                                                        failure_text(got.result, "CInternetFile Exception"))
                                 : "Can't open Input '" + remoteName + "'",
                             got.result.reply);
    ui_.Message(result.text);
  } else if (!closed) {
    // Neither this nor an empty file is shown: the file is only missed.
    result = Result::Failure("write " + localName);
  } else if (sum == 0) {
    result = Result::Failure("RETR " + remoteName + " gave no bytes", {}, got.result.reply);
  }
  // Only a whole file is a saved log: one that broke off, or that the device did not give,
  // must not stay as if it were the device's file.
  if (!result.ok) {
    std::remove(localName.c_str());
    missed_.push_back(remoteName);
  }
  return result;
}

bool RescueCelloraLogs(bool bCelloraLogs, const std::string& exeDir, const std::string& info,
                       const std::string& tempDir, const std::optional<DeviceFtpAccess>& device,
                       CelloraRescueUi& ui) {
  if (!bCelloraLogs) return false;
  const std::string question = question_text(exeDir, info);
  std::string downloadFolder;
  bool saved = false;
  int cancels = 0;
  std::vector<std::string> missed;  // by either download
  // Each job lives only in its own block, so its list has to be copied while it still exists.
  const auto note_missed = [&missed](const LogDownloadJob& job) {
    missed.insert(missed.end(), job.Missed().begin(), job.Missed().end());
  };
  while (ui.AskToSave(question)) {
    const std::optional<std::string> chosen = ui.ChooseFolder(CelloraText(kCelloraFolderTitleText));
    if (!chosen) {
      // The alert sounds at the fourth cancel and the count starts over, so the next comes at the
      // eighth. Each cancel leads back to the question.
      if (++cancels == kCancelsBeforeAlert) {
        ui.PlayAlert();
        cancels = 0;
      }
      continue;
    }
    if (!device) continue;
    downloadFolder = join_path(*chosen, "celloralogs");
    LogDownloadJob job(*device, downloadFolder, ui);
    saved = job.DownloadLogs(false);
    note_missed(job);
    break;
  }

  // The scratch folder holds a copy for this run only; it never stays in the tree, which
  // becomes the device's new file system.
  const std::string scratch = join_path(tempDir, "xxx");
  bool scratchUsed = false;
  // Reached when the user declined and also when the chosen folder received no file, so today's
  // log gets a second chance.
  if (!saved && device) {
    downloadFolder = scratch;
    scratchUsed = true;
    LogDownloadJob job(*device, downloadFolder, ui);
    saved = job.DownloadLogs(true);
    note_missed(job);
  }
  // Taken once, after the downloads, so the search of the files and that of the missed names use
  // the same day even if midnight passes between them.
  const std::string today = today_stamp();
  // A log missed by the first job but carried over by the second gives no message, since the
  // missed names are searched only when nothing was carried.
  if (!(saved && carry_todays_log(downloadFolder, tempDir, today))) {
    // The device keeps today's log, but the new firmware would go without it unseen.
    const auto todays = std::find_if(missed.begin(), missed.end(),
                                     [&](const std::string& remote) { return is_todays(remote, today); });
    if (todays != missed.end())
      ui.Message(platform::FormatText(CelloraText(kTodaysLogNotCarriedText), *todays));
  }
  // A connection that failed leaves no scratch folder, hence the test. The removal has to follow
  // the copy above, which may read from this folder.
  if (scratchUsed && CVDirectory().DirExists(scratch.c_str()))
    (void)CVDirectory().RemoveTree(scratch.c_str(), "*.*", true);  // nothing else to try
  return true;
}
