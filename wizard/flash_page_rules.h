#pragma once
// What the flash page decides, without the widgets: the texts and colours it shows, whether
// the boot loader is written, the [Settings] of firmhand.ini it reads, the coldboot dialog of
// each kind, the reboot wait it tells the finish page, the width its progress bar fills,
// where the wizard goes after a run and what ending the wizard does to a run.
#include <optional>
#include <string>

#include "platform/message_box.h"
#include "wizard/adapter_ini.h"
#include "wizard/flash_job.h"

inline constexpr int kDefaultRetries = 5;
inline constexpr int kRetriesBelowOne = 3;                  // what a [Settings] Retries below 1 becomes
inline constexpr ColorRef kExpertSuccessColour = 0x008000;  // dark green
inline constexpr ColorRef kColdbootColour = 0x0000C4;       // red 196
inline constexpr int kColdbootFontHeight = 12;

// The answers the keep-configuration field shows: window texts of the page's template.
inline constexpr int kKeepYes = 9005;
inline constexpr int kKeepNo = 9006;
inline constexpr int kKeepUnknown = 9007;

// The boot loader is written unless the device's version and the new image's are both known
// and equal; repair mode always writes it. Empty and "N/A" are unknown.
bool BootLoaderNeeded(const std::string& newRom, const std::string& deviceRom, bool repair);

// Firmware 3.60 to 3.71 has a boot loader that needs a coldboot to take the update.
bool IsBrokenBootRomVersion(const std::string& firmware);

// The page's [Settings] of firmhand.ini. The page keeps one record for its lifetime: what a
// missing file or key does not replace stays as it was.
struct FlashSettings {
  std::string repairText;    // the repair prompt ("Unplug")
  std::string supportText;   // after the second failed run ("Support")
  std::string support2Text;  // after the third ("Support2")
  int retries = kDefaultRetries;
  bool warningShown = true;  // the warning line ("Warning"), hidden when the key is missing
  std::string warningText;
  ColorRef warnColor = 0;
};
// ReadFlashSettings: the three texts start again from their string-table defaults, then
// firmhand.ini in exeDir, when it opens, gives what it has (nothing without a folder).
void ReadFlashSettings(const std::string& exeDir, FlashSettings& settings);

// The text of the keep-configuration field: "Yes", "No", or "?" when nobody answered.
std::string KeepConfigText(std::optional<bool> keep);
// "Old version %s, new version %s."
std::string VersionsLine(const std::string& deviceFirmware, const std::string& newFirmware);
// The status line before a run and the hint after a failure, naming the Next button.
std::string StartHint(const std::string& nextCaption);
std::string RetryHint(const std::string& nextCaption);

// A status message of the job as the page shows it: the general error gets the retry hint
// and the error colour; a device silent after its restart is shown below its update, as the
// finish page shows it; every other text keeps the job's colour. A cause the job named goes
// on a line of its own below.
struct StatusLine {
  std::string text;
  ColorRef colour;
};
StatusLine FlashStatusLine(int stringId, ColorRef colour, const std::string& retryHint,
                           const std::string& cause);

// The coldboot dialog of a kind (COLDBOOT_WARNING or COLDBOOT_NOTICE); the adapter entry
// "Coldboot" or "Coldboot2" of the job's type replaces the fields it gives.
struct ColdbootDialog {
  std::string text;
  ColorRef colour = kColdbootColour;
  int fontHeight = kColdbootFontHeight;
  bool showCancel = true;
};
ColdbootDialog ColdbootDialogOf(int kind, const std::string& exeDir, const std::string& section);

// PQ_REBOOT_WAIT in seconds: 150 without a type, 180 for DevID 16; a "waittime" entry of
// the last run's type (in its program folder) replaces either when there is a type.
int RebootWaitSeconds(const AdapterTypeEntry* type, const std::string& runExeDir,
                      const std::string& runSection);

// The width the progress bar fills: position ÷ upper of the client rectangle's right edge
// (the lower bound is not used); within 0 and the right edge.
int FilledWidth(int position, int upper, int clientRight);

// What the page does once a run has ended.
enum class SupportMessage { None, First, Second };
struct AfterRun {
  int failedRuns = 0;   // the count from now on
  bool repair = false;  // the next run is a repair run
  int statusId = 0;     // the page's own status text; 0 leaves the job's last one
  ColorRef statusColour = 0;
  SupportMessage support = SupportMessage::None;
  int move = 0;  // what OnWizardNext returns
};
// A stopped run (the window is closing) changes nothing and stays.
AfterRun DecideAfterRun(const FlashOutcome& outcome, int failedRuns, bool expert);

// A request to end the wizard while the page may be running a job: Cancel (its button, which
// a run disables, or Escape) or closing the window.
enum class EndRequest { Cancel, Close };
enum class EndDecision { End, Ignore, AskToStop };
// Outside a run the wizard ends. During one, Cancel and Escape do nothing, as a stray key
// between the boot loader and the image would leave the device half-updated; closing the
// window asks first (StopRunQuestion).
EndDecision DecideEndRequest(EndRequest request, bool running);
// The question before a close stops a run, with Yes and No; only Yes stops it.
inline constexpr int kStopRunQuestion = 9103;  // a window text of the page's template
std::string StopRunQuestion();
bool StopsRun(platform::BoxAnswer answer);
