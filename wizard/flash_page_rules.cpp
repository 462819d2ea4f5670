/*
 * Turns plain values such as version texts, ini entries and the outcome of a run into what the
 * flash page shows and does next. Before a run it supplies the settings, the hints and the
 * boot-loader choice. After one, DecideAfterRun takes the outcome with the count of failed runs
 * and hands back a new count, which the caller has to pass in next time. No state is kept here
 * between calls: ReadFlashSettings fills the caller's record, and the other functions return their
 * result.
 */
#include "wizard/flash_page_rules.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text_table.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "wizard/finish_rules.h"
#include "wizard/firmhand_strings.h"
#include "wizard/net_ops.h"
#include "wizard/sheet_rules.h"

namespace {

constexpr int kLongRebootDevId = 16;
constexpr int kLongRebootWait = 180;

bool KnownVersion(const std::string& version) { return !version.empty() && version != "N/A"; }

// Fields count from 1: "3.65" gives 3 for n = 1 and 65 for n = 2. A field that does not start with
// a number becomes 0.
int VersionField(const std::string& version, int n) {
  return std::atoi(string_token(version, ".", n, false).c_str());
}

}  // namespace

bool BootLoaderNeeded(const std::string& newRom, const std::string& deviceRom, bool repair) {
  return repair || !KnownVersion(newRom) || !KnownVersion(deviceRom) || newRom != deviceRom;
}

bool IsBrokenBootRomVersion(const std::string& firmware) {
  const int minor = VersionField(firmware, 2);
  return VersionField(firmware, 1) == 3 && minor >= 60 && minor <= 71;
}

void ReadFlashSettings(const std::string& exeDir, FlashSettings& settings) {
  settings.repairText = firmhand::LoadString(firmhand::IDS_REPAIR_PROMPT);
  settings.supportText = firmhand::LoadString(firmhand::IDS_CONTACT_SUPPORT);
  settings.support2Text = firmhand::LoadString(firmhand::IDS_CONTACT_SUPPORT);
  // Only the three texts have been reset by now; the retries and the warning fields still hold
  // what an earlier read gave them.
  if (exeDir.empty()) return;
  GlobalProfileScope ini(join_path(exeDir, "firmhand.ini"), PROFILE_READ);
  if (!ini.open()) return;
  std::string value;
  settings.warningShown = ini.read("Settings", "Warning", value);
  if (settings.warningShown)
    parse_text_entry(value.c_str(), &settings.warningText, &settings.warnColor, nullptr);
  // Reads into a local first, so that a missing key leaves the default text standing.
  const auto readText = [&ini](const char* key, std::string& text) {
    std::string entry;
    if (!ini.read("Settings", key, entry)) return;
    unescape_newlines(entry);
    text = entry;
  };
  readText("Unplug", settings.repairText);
  readText("Support", settings.supportText);
  readText("Support2", settings.support2Text);
  if (ini.read("Settings", "Retries", value)) {
    settings.retries = std::atoi(value.c_str());
    // atoi gives 0 for text that is no number, so "abc", "0" and "-2" all become 3, while a
    // missing key keeps the current count, 5 in a fresh record.
    if (settings.retries < 1) settings.retries = kRetriesBelowOne;
  }
}

std::string KeepConfigText(std::optional<bool> keep) {
  if (!keep) return firmhand::WindowString(kFlashTemplate, kKeepUnknown);
  return firmhand::WindowString(kFlashTemplate, *keep ? kKeepYes : kKeepNo);
}

std::string VersionsLine(const std::string& deviceFirmware, const std::string& newFirmware) {
  return platform::FormatText(firmhand::LoadString(firmhand::IDS_VERSIONS), deviceFirmware, newFirmware);
}

std::string StartHint(const std::string& nextCaption) {
  return platform::FormatText(firmhand::LoadString(firmhand::IDS_CLICK_TO_BEGIN), nextCaption);
}

std::string RetryHint(const std::string& nextCaption) {
  return platform::FormatText(firmhand::LoadString(firmhand::IDS_CLICK_TO_RETRY), nextCaption);
}

StatusLine FlashStatusLine(int stringId, ColorRef colour, const std::string& retryHint,
                           const std::string& cause) {
  StatusLine line{firmhand::LoadString(stringId), colour};
  if (stringId == firmhand::IDS_UPDATE_ERROR) {
    line = {line.text + retryHint, STATUS_COLOR_ERROR};
  } else if (stringId == firmhand::kNoAnswerAfterRestartText) {
    // The job's own text and colour are both dropped here in favour of the finish page's.
    const FinishResult updated = FinishResultOf(false, true);
    line = {updated.text, updated.colour};
  }
  // Comes last so that the cause stands below the retry hint too.
  if (!cause.empty()) line.text += "\n" + cause;
  return line;
}

ColdbootDialog ColdbootDialogOf(int kind, const std::string& exeDir, const std::string& section) {
  // Any kind other than COLDBOOT_WARNING is treated as the notice, which has no Cancel button.
  const bool warning = kind == COLDBOOT_WARNING;
  ColdbootDialog dialog;
  dialog.text =
      firmhand::LoadString(warning ? firmhand::IDS_COLDBOOT_WARNING : firmhand::IDS_COLDBOOT_NOTICE);
  dialog.showCancel = warning;
  std::string entry;
  if (GetAdapterEntry(exeDir, section, warning ? "Coldboot" : "Coldboot2", &entry))
    parse_text_entry(entry.c_str(), &dialog.text, &dialog.colour, &dialog.fontHeight);
  return dialog;
}

int RebootWaitSeconds(const AdapterTypeEntry* type, const std::string& runExeDir,
                      const std::string& runSection) {
  if (!type) return kDefaultRebootWait;
  std::string waittime;
  if (!runSection.empty() && GetAdapterEntry(runExeDir, runSection, "waittime", &waittime))
    return std::atoi(waittime.c_str());
  return type->DevID == kLongRebootDevId ? kLongRebootWait : kDefaultRebootWait;
}

int FilledWidth(int position, int upper, int clientRight) {
  if (upper <= 0) return 0;
  // The cast comes before the division, as whole numbers would give 0 until the bar is full: 50 of
  // 100 on a width of 300 fills 150.
  const double filled = static_cast<double>(position) / upper * clientRight;
  return static_cast<int>(std::clamp(filled, 0.0, static_cast<double>(clientRight)));
}

AfterRun DecideAfterRun(const FlashOutcome& outcome, int failedRuns, bool expert) {
  AfterRun after;
  after.failedRuns = failedRuns;
  // Set before the first return because the default of 0 is what a good run outside expert mode
  // hands back.
  after.move = kStayOnPage;
  if (outcome.stopped) return after;
  if (outcome.ok) {
    after.failedRuns = 0;
    // A clock that could not be set, or a device silent after its restart, keeps its warning
    // on the status line.
    if (expert && !outcome.clockNotSet && !outcome.noAnswerAfterRestart) {
      after.statusId = firmhand::IDS_UPDATE_SUCCESSFUL;
      after.statusColour = kExpertSuccessColour;
    }
  } else if (outcome.userAbort) {
    // A cancelled run leaves the count as it was, so the switch below still acts on earlier
    // failures: with one behind it, the next run is again a repair run.
    after.statusId = firmhand::IDS_FLASH_CANCELLED;
    after.statusColour = STATUS_COLOR_NORMAL;
  } else {
    ++after.failedRuns;
  }
  // Failures in a row lead from the repair run (1) through the first support text and the Config
  // page (2) to the second support text (3), where the count starts again at 0.
  switch (after.failedRuns) {
    case 0:
      break;
    case 1:
      after.repair = true;
      return after;
    case 2:
      after.support = SupportMessage::First;
      after.move = TemplateOf(WizardPage::Config).templateId;
      return after;
    default:
      after.support = SupportMessage::Second;
      after.failedRuns = 0;
      break;
  }
  after.move = outcome.ok && !expert ? 0 : kStayOnPage;
  return after;
}

EndDecision DecideEndRequest(EndRequest request, bool running) {
  if (!running) return EndDecision::End;
  return request == EndRequest::Close ? EndDecision::AskToStop : EndDecision::Ignore;
}

std::string StopRunQuestion() { return firmhand::WindowString(kFlashTemplate, kStopRunQuestion); }

// Any answer but Yes lets the run go on.
bool StopsRun(platform::BoxAnswer answer) { return answer == platform::BoxAnswer::Yes; }
