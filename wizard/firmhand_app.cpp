/*
 * Runs the wizard from its switches to a closed log: InitInstance parses the command line, opens
 * the log, then hands control to the host's RunSheet. Parsing leaves its results in public fields
 * of the one global object. Log and LogRes both end in LogRaw, which drops the bytes while no log
 * is open.
 */
#include "wizard/firmhand_app.h"

#include "support/paths.h"
#include "wizard/firmhand_strings.h"
#include "wizard/lib/cmd_line.h"

CFirmhandApp theApp;

CFirmhandApp::~CFirmhandApp() { CloseLog(); }

bool CFirmhandApp::InitInstance(int argc, const char* const* argv, AppHost& host, const std::string& exeDir) {
  // Set before parsing, which shows its messages through it; the pointer is kept after the return,
  // so the host must outlive later WinHelp calls.
  host_ = &host;
  this->exeDir = exeDir;
  // Leaving here on "?" comes before OpenLog, so an earlier flash.log keeps its content.
  if (!ParseCommandLine(argc, argv)) return false;
  const std::string logoPath = join_path(exeDir, "logo.gif");
  // Must follow parsing, which sets bWriteLog to true.
  if (bWriteLog) OpenLog(exeDir);
  host.LoadLogo(logoPath);
  host.RunSheet();
  host.ReleaseLogo();
  CloseLog();
  return false;
}

bool CFirmhandApp::ParseCommandLine(int argc, const char* const* argv) {
  bRepairMode = bExpert = bEnhancedExpert = bMultiFlash30 = bMultiFlash56 = false;
  bMailtrapEnabled = false;
  bWriteLog = true;
  ip.clear();
  bool result = true;

  CCmdLine reader(argc, argv, true);
  CCmdLineOption option;
  while (reader.GetNextOption(option, true)) {
    const auto is = [&option](const char* name) { return option.IsOption(name, false); };
    if (is("expert") || is("e")) {
      bExpert = true;
    } else if (is("ee")) {
      if (host_)
        host_->ShowMessage(firmhand::LoadString(firmhand::IDS_ENHANCED_EXPERT), MessageIcon::Exclamation);
      bEnhancedExpert = bExpert = true;
    } else if (is("prism") || is("mf")) {
      // Each mode switches on the ones below it: "mf" alone also gives enhanced expert and expert.
      bMultiFlash30 = bEnhancedExpert = bExpert = true;
    } else if (is("prism56") || is("mf56")) {
      bMultiFlash56 = bEnhancedExpert = bExpert = true;
    } else if (is("?")) {
      if (host_) host_->ShowMessage(firmhand::LoadString(firmhand::IDS_USAGE), MessageIcon::None);
      // The loop goes on, so switches after "?" still take effect.
      result = false;
    } else if (is("repair") || is("rf")) {
      bRepairMode = true;
    } else if (is("ip")) {
      std::string value;
      // Without a value ip stays as it was; of several, the last wins.
      if (reader.GetValue(value)) ip = value;
    }
  }
  return result;
}

void CFirmhandApp::Log(const char* text) {
  if (!text) return;
  const std::string line = trim(text) + "\n";
  LogRaw(line.data(), line.size());
}

void CFirmhandApp::Log(const std::string& text) { Log(text.c_str()); }

void CFirmhandApp::LogRes(int stringId) { Log(firmhand::LoadString(stringId)); }

void CFirmhandApp::LogRaw(const void* bytes, std::size_t length) {
  if (!bytes || !bWriteLog || !logFile_) return;
  // One write and one flush per call keeps the bytes of a call together when the window
  // thread and the flash thread log at the same time.
  std::fwrite(bytes, 1, length, logFile_);
  std::fflush(logFile_);
}

void CFirmhandApp::SetHelpFile(const char* path) {
  if (path) helpFile = path;
}

void CFirmhandApp::WinHelp() {
  if (!helpFile.empty() && host_) host_->OpenDocument(helpFile);
}

void CFirmhandApp::OpenLog(const std::string& exeDir) {
  CloseLog();
  logFile_ = std::fopen(join_path(exeDir, "flash.log").c_str(), "w");
}

void CFirmhandApp::CloseLog() {
  if (logFile_) std::fclose(logFile_);
  // Cleared so that a second close, as by the destructor after InitInstance, does nothing.
  logFile_ = nullptr;
}
