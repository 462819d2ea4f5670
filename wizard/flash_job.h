#pragma once
// One firmware update of one adapter as a job for the flash thread, and what the job needs
// of the page that hosts it.
#include <cstdint>
#include <string>

#include "wizard/adapter_ini.h"

using ColorRef = std::uint32_t;  // 0x00BBGGRR

// Colours of the status text.
inline constexpr ColorRef STATUS_COLOR_NORMAL = 0;
inline constexpr ColorRef STATUS_COLOR_ERROR = 128;           // dark red
inline constexpr ColorRef STATUS_COLOR_WARNING = 0x000080C0;  // orange: done, with something to check

// Colours of the progress bar.
inline constexpr ColorRef FLASH_COLOR_FILESYS = 0x400000;
inline constexpr ColorRef FLASH_COLOR_STEP1 = 0xA00000;
inline constexpr ColorRef FLASH_COLOR_STEP2 = 0xC08000;
inline constexpr ColorRef FLASH_COLOR_REBOOT = 0x808000;
inline constexpr ColorRef FLASH_COLOR_OK = 0x00A000;
inline constexpr ColorRef FLASH_COLOR_FAILED = 0x0000A0;

// Kinds of the coldboot dialog and its answers.
inline constexpr int COLDBOOT_WARNING = 1;  // before copying, OK or Cancel
inline constexpr int COLDBOOT_NOTICE = 2;   // after success, OK only
inline constexpr int DIALOG_OK = 1;
inline constexpr int DIALOG_CANCEL = 2;

// How a job ended.
struct FlashOutcome {
  bool ok = false;
  bool userAbort = false;    // the user cancelled before anything was written
  bool clockNotSet = false;  // the update succeeded, but the device clock could not be set
  bool stopped = false;      // the thread was asked to stop and the job ended unfinished
  // The update succeeded, but the device answered no probe of the reboot wait after it: it
  // may have come back at a new address.
  bool noAnswerAfterRestart = false;
};

// The page that hosts a job. The flash thread and the gauge thread call it; each call returns
// once the page has handled it (a window page hands it to its window thread and waits).
class FlashPage {
 public:
  virtual ~FlashPage() = default;
  virtual void FlashStatus(int stringId, ColorRef colour) = 0;
  // A status whose step names its cause too (a folder, a file, a tool's own words), shown below it.
  virtual void FlashStatusCause(int stringId, const std::string& cause, ColorRef colour) = 0;
  virtual void FlashDone(const FlashOutcome& outcome) = 0;  // the job's last message
  virtual void FlashGauge(int position) = 0;                // 1 to 99
  virtual int FlashColdboot(int kind) = 0;                  // DIALOG_OK or DIALOG_CANCEL
  virtual void FlashColor(ColorRef colour) = 0;             // of the progress bar
  // Shows the page's repair instructions with OK and Cancel; true for OK.
  virtual bool RepairPrompt() = 0;
  // The reboot wait the page hosts on its timer (see RebootWait): started by the flash
  // thread, which then polls the timer id until it is 0 and reads the answered flag.
  virtual bool StartRebootWait(int tickLimit) = 0;
  virtual int RebootTimerId() const = 0;
  virtual bool DeviceAnswered() const = 0;
};

struct FlashData {
  const AdapterTypeEntry* pAdapterType = nullptr;
  std::string tmpDir;   // the run's temporary tree: input of the image build and of the mirror
  std::string exePath;  // the program folder: firmhand.ini, the tools, the boot loader, filesys.bin
  std::string ip;
  std::uint16_t port = 4000;
  bool bRepairDev = false;
  bool bUseOldCfg = false;      // keep the device's configuration
  bool bBrokenBootRom = false;  // the device runs firmware 3.60 to 3.71
  bool bUpdateROM = true;       // write the boot loader
  bool bMultiFlash30 = false;
  bool bMultiFlash56 = false;
  std::string ftpUser;
  std::string ftpPass;
  int ftpPort = 21;
  bool ftpAvail = false;     // the FTP login was tested successfully
  bool bUseFTPCopy = false;  // the new files go by FTP instead of tessflash "formatdisk"
  int retries = 5;
  FlashPage* pPage = nullptr;
};
