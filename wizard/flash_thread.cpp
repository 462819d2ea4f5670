/*
 * Runs one flash job on a worker thread and reports to the page as it goes. Run calls
 * FlashProcedure, which builds the image, checks the boot loader, sends both parts through
 * CopyLoop and sets the clock; FlashDone then hands the outcome to the page. The job data must be
 * in place before the thread starts. Long steps look at IsRunning, so that a stop request ends the
 * job between tries and during reboot waits. silentAfterRestart_ links the steps: a wait sets it
 * when the device stays silent, and a later step that reaches the device clears it.
 */
#include "wizard/flash_thread.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/paths.h"
#include "support/win32_error.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/flash_disk.h"
#include "wizard/ftp_ops.h"
#include "wizard/tool_invocations.h"
#include "wizard/udp_requests.h"

namespace {

constexpr int kRebootTicks = 90;          // about 180 s at one probe per 2 s
constexpr int kExpertRebootTicks = 10;    // about 20 s
constexpr int kLogDirDevIds[] = {2, 10};  // adapter types that keep logs on their card

// For example "CopyEbootToDevice, try no <2>".
std::string try_line(const char* step, int number) {
  return std::string(step) + ", try no <" + std::to_string(number) + ">";
}

}  // namespace

CFlashThread::CFlashThread() : vwin::CVThreadEx("FlashThread") {}

// The stop belongs in this destructor: Run uses data_, which is already gone when a base class
// destructor runs.
CFlashThread::~CFlashThread() { Stop(); }

void CFlashThread::Status(int stringId, ColorRef colour) { data_.pPage->FlashStatus(stringId, colour); }

void CFlashThread::StatusFailed(int stringId, const Result& failure) {
  theApp.Log(firmhand::LoadString(stringId) + " " + failure.failed);
  if (failure.text.empty())
    Status(stringId, STATUS_COLOR_ERROR);
  else
    data_.pPage->FlashStatusCause(stringId, failure.text, STATUS_COLOR_ERROR);
}

void CFlashThread::Color(ColorRef colour) { data_.pPage->FlashColor(colour); }

int CFlashThread::Run() {
  // The steps below follow both pointers without a test of their own.
  if (!data_.pPage || !data_.pAdapterType) return E_UNEXPECTED;
  const bool ok = IsRunning() && FlashProcedure();
  // A job that succeeded before a stop request still counts as ok, not as stopped, and the two
  // warnings are passed on only with a success.
  data_.pPage->FlashDone(
      {ok, bUserAbort, ok && clockNotSet_, !ok && !IsRunning(), ok && silentAfterRestart_});
  return E_FAIL;
}

bool CFlashThread::FlashProcedure() {
  bUserAbort = false;
  clockNotSet_ = false;
  silentAfterRestart_ = false;
  // A multi-flash job finds the image already built, since its page calls CreateFilesys itself.
  if (!IsMultiFlash() && !CreateFilesys()) return false;
  if (data_.bUpdateROM) {
    // A boot-loader image the tool would refuse must not be found out after the device's files
    // were replaced (FTP copy writes them first), nor be taken for a network fault.
    const Result image = check_boot_loader_image(Section(), data_.exePath);
    if (!image.ok) {
      StatusFailed(firmhand::IDS_UPDATING_BOOT_ROM_ERROR, image);
      return false;
    }
  }

  const int devId = data_.pAdapterType->DevID;
  if ((devId == kLogDirDevIds[0] || devId == kLogDirDevIds[1]) && !data_.bRepairDev && data_.ftpAvail)
    // A device without its log folder still takes the update.
    (void)prepare_log_dir(data_.tmpDir, data_.ip, data_.ftpUser, data_.ftpPass, data_.ftpPort);

  std::string entry;
  const int coldboot =
      GetAdapterEntry(data_.exePath, Section(), "CBCheck", &entry) ? std::atoi(entry.c_str()) : 0;
  // A missing CBCheck entry counts as 0, so the device is then handled like any other. With FTP
  // copy the warning dialog is skipped, but the notice at the end is still shown.
  const bool coldbootDevice = coldboot != 0 && data_.bBrokenBootRom;

  if (coldbootDevice && !data_.bUseFTPCopy) {
    if (data_.pPage->FlashColdboot(COLDBOOT_WARNING) == DIALOG_CANCEL) {
      // Only a cancel before the first copy is a user abort. After a failed copy bUserAbort stays
      // false, and DecideAfterRun counts the run as failed.
      bUserAbort = true;
      Color(FLASH_COLOR_FAILED);
      return false;
    }
    while (!CopyLoop(true)) {
      // Tested before the dialog, so that a page being closed is not asked to open another one.
      if (!IsRunning()) return false;
      if (data_.pPage->FlashColdboot(COLDBOOT_WARNING) == DIALOG_CANCEL) {
        Color(FLASH_COLOR_FAILED);
        return false;
      }
    }
  } else if (data_.bRepairDev && !data_.bUseFTPCopy && !IsMultiFlash()) {
    bool tried = false;
    for (;;) {
      if (!data_.pPage->RepairPrompt()) {
        // The same rule as for the coldboot dialog: declining the first prompt is an abort,
        // declining a later one leaves a failed run.
        bUserAbort = !tried;
        Color(FLASH_COLOR_FAILED);
        return false;
      }
      tried = true;
      if (CopyLoop(true)) break;
      if (!IsRunning()) return false;
    }
  } else if (!CopyLoop(false)) {
    if (IsRunning()) Color(FLASH_COLOR_FAILED);
    return false;
  }

  Color(FLASH_COLOR_OK);
  // The clock comes before the silence test because setting it reaches the device and so clears
  // silentAfterRestart_. SetDeviceTime also returns true when there is no clock to set, and the
  // silence then stays for the branch below.
  if (!SetDeviceTime()) {
    // Unreachable after a restart it never answered from: nothing shows the new firmware runs.
    if (silentAfterRestart_) {
      theApp.LogRes(firmhand::kClockNotSetNoAnswerText);
      Status(firmhand::kClockNotSetNoAnswerText, STATUS_COLOR_ERROR);
      return false;
    }
    // The firmware is on the device and it came back: failing the job here would have the user
    // flash it again.
    clockNotSet_ = true;
    Status(firmhand::IDS_CLOCK_NOT_SET, STATUS_COLOR_WARNING);
  } else if (silentAfterRestart_) {
    // The wait counts silence as done, since a device may come back at a new address (by
    // DHCP, say); the user is told, to look for it there.
    theApp.LogRes(firmhand::kNoAnswerAfterRestartText);
    Status(firmhand::kNoAnswerAfterRestartText, STATUS_COLOR_WARNING);
  }
  if (coldbootDevice) data_.pPage->FlashColdboot(COLDBOOT_NOTICE);
  return true;
}

bool CFlashThread::CreateFilesys() {
  Status(firmhand::IDS_CREATING_FILESYS);
  Color(FLASH_COLOR_FILESYS);
  const Result built =
      build_filesys_result(Section(), data_.bUseOldCfg, data_.bUseFTPCopy, data_.exePath, data_.tmpDir);
  if (!built.ok) StatusFailed(firmhand::IDS_CREATING_FILESYS_ERROR, built);
  return built.ok;
}

// FTP copy sends the files first, then the boot loader, each with its own n tries: 5 retries allow
// up to 10 attempts. Otherwise the boot loader goes first and both steps share one loop, so a
// failed file-system step starts again from the boot loader. With n below 1 nothing is sent and
// the result is false.
bool CFlashThread::CopyLoop(bool noRebootWait) {
  const int n = data_.retries;
  if (data_.bUseFTPCopy) {
    bool copied = false;
    for (int i = 1; i <= n && !copied && IsRunning(); ++i) {
      Color(FLASH_COLOR_STEP1);
      theApp.Log(try_line("CopyFilesysToDevice", i));
      copied = CopyFilesysToDevice(i == n);
    }
    if (!copied) return false;
    for (int i = 1; i <= n && IsRunning(); ++i) {
      Color(FLASH_COLOR_STEP2);
      theApp.Log(try_line("CopyEbootToDevice", i));
      if (CopyEbootToDevice(noRebootWait, i == n)) return true;
    }
    return false;
  }
  for (int i = 1; i <= n && IsRunning(); ++i) {
    Color(FLASH_COLOR_STEP1);
    theApp.Log(try_line("CopyEbootToDevice", i));
    if (!CopyEbootToDevice(noRebootWait, i == n)) continue;
    Color(FLASH_COLOR_STEP2);
    theApp.Log(try_line("CopyFilesysToDevice", i));
    if (CopyFilesysToDevice(i == n)) return true;
  }
  return false;
}

// Each failed try is logged, but the page sees an error only when no try is left. The
// single-device text is the one FlashStatusLine extends with the retry hint.
void CFlashThread::StepFailed(int logId, bool lastTry) {
  theApp.LogRes(logId);
  if (lastTry)
    Status(IsMultiFlash() ? firmhand::IDS_MULTI_UPDATE_ERROR : firmhand::IDS_UPDATE_ERROR,
           STATUS_COLOR_ERROR);
}

bool CFlashThread::CopyEbootToDevice(bool noRebootWait, bool lastTry) {
  if (data_.bUpdateROM) {
    Status(firmhand::IDS_UPDATING_BOOT_ROM);
    const Result written = copy_eboot_result(Section(), data_.exePath, data_.ip, data_.port);
    // Without a reply from the tool the failure is handled as a general one, with the usual error
    // status.
    if (!written.ok && written.reply.empty()) {
      StepFailed(firmhand::IDS_UPDATING_BOOT_ROM_ERROR, lastTry);
      return false;
    }
    if (!written.ok) {
      // The tool refused the image itself: its words (in flash.log already) name the cause, not
      // the network.
      theApp.LogRes(firmhand::IDS_UPDATING_BOOT_ROM_ERROR);
      if (lastTry)
        data_.pPage->FlashStatusCause(firmhand::IDS_UPDATING_BOOT_ROM_ERROR, written.reply,
                                      STATUS_COLOR_ERROR);
      return false;
    }
    silentAfterRestart_ = false;  // it answered the tool
  } else {
    theApp.Log("EBOOT will NOT be updated!");
  }
  // With neither a new boot loader nor FTP copy, nothing has been written yet that would need a
  // restart.
  if (noRebootWait || (!data_.bUpdateROM && !data_.bUseFTPCopy)) return true;

  Status(firmhand::IDS_WAIT_REBOOT);
  Color(FLASH_COLOR_REBOOT);
  // After an FTP copy without a boot-loader update the restart has to be asked for here.
  if (data_.bUseFTPCopy && !data_.bUpdateROM) {
    theApp.Log("Booting adapter ...");
    if (!RebootAdapter(data_.ip, data_.port)) {
      theApp.Log("FAILED to reboot adapter!");
      return false;
    }
  }
  const bool answered = WaitForReboot(kRebootTicks);
  if (!IsRunning()) return false;
  // Silence fails the step only on the last try. With 5 retries, a silent device on try 2 still
  // returns true, and silentAfterRestart_ carries the silence on to the end of the job.
  if (!answered && lastTry) {
    Status(firmhand::IDS_NO_ANSWER, STATUS_COLOR_ERROR);
    return false;
  }
  return true;
}

bool CFlashThread::CopyFilesysToDevice(bool lastTry) {
  Status(firmhand::IDS_FLASHING_IN_PROGRESS);
  const bool copied = data_.bUseFTPCopy ? ftp_upload_files(data_.exePath, data_.tmpDir, data_.ip,
                                                           data_.ftpUser, data_.ftpPass, data_.ftpPort)
                                        : format_disk(data_.exePath, data_.ip, data_.port);
  if (!copied) {
    StepFailed(firmhand::IDS_FLASHING_DEVICE_ERROR, lastTry);
    return false;
  }
  silentAfterRestart_ = false;  // it took the files
  // After FTP copy the restart is left to CopyEbootToDevice, which CopyLoop calls next; a
  // multi-flash job does not wait here at all.
  if (data_.bUseFTPCopy || IsMultiFlash()) return true;

  int limit = kRebootTicks;
  if (theApp.bEnhancedExpert) {
    // In this mode the wait only serves the clock step, so without a clock to set there is none.
    if (!ReadSetTimeEntry(nullptr)) return true;
    limit = kExpertRebootTicks;
  }
  Status(firmhand::IDS_WAIT_REBOOT);
  Color(FLASH_COLOR_REBOOT);
  const bool answered = WaitForReboot(limit);
  if (!IsRunning()) return false;
  // Silence is no failure here; SetDeviceTime comes next and shows whether the device can be
  // reached.
  if (theApp.bEnhancedExpert) return true;
  if (!answered && lastTry) {
    Status(firmhand::IDS_NO_ANSWER, STATUS_COLOR_ERROR);
    return false;
  }
  return true;
}

// The page runs the timer and the probes while this thread sleeps until the timer id is 0. A wait
// that could not start counts as silence. After a stop request the result means little, so callers
// test IsRunning before they use it.
bool CFlashThread::WaitForReboot(int tickLimit) {
  FlashPage& page = *data_.pPage;
  bool answered = false;
  if (page.StartRebootWait(tickLimit)) {
    // A stop request (the page is going) ends the wait too, whatever became of the timer.
    while (page.RebootTimerId() != 0 && IsRunning()) std::this_thread::sleep_for(rebootPoll);
    answered = page.DeviceAnswered();
  }
  silentAfterRestart_ = !answered;
  return answered;
}

// The first field of the entry switches the clock step on, the second gives the hours: fields 1
// and 2 return true with *hours = 2. Without an entry *hours is left alone; pass null to ask only
// for the switch.
bool CFlashThread::ReadSetTimeEntry(int* hours) {
  std::string entry;
  if (!GetAdapterEntry(data_.exePath, Section(), "settime", &entry)) return false;
  if (hours) *hours = std::atoi(entry_field(entry, 2).c_str());
  return std::atoi(entry_field(entry, 1).c_str()) != 0;
}

bool CFlashThread::SetDeviceTime() {
  int hours = 0;
  if (!ReadSetTimeEntry(&hours)) return true;
  Status(firmhand::IDS_SETTING_TIME);
  if (!set_device_time(hours, data_.exePath, data_.ip, data_.port)) return false;
  silentAfterRestart_ = false;  // it answered at its address after all
  return true;
}

void CFlashThread::DeleteFilesys() { std::remove(join_path(data_.exePath, "filesys.bin").c_str()); }

CGaugeThread::CGaugeThread() : vwin::CVThreadEx("GaugeThread") {}

CGaugeThread::~CGaugeThread() { Stop(); }

int CGaugeThread::Run() {
  if (!pPage) return E_FAIL;
  int position = 1;
  while (IsRunning()) {
    pPage->FlashGauge(position);
    // Keeps the position within 1 to 99: 98 goes to 99, and 99 goes back to 1. At 30 ms a step,
    // one sweep takes about 3 seconds.
    position = position % 99 + 1;
    std::this_thread::sleep_for(step);
  }
  return 0;
}
