#pragma once
// Firmhand's application object: the command-line switches, the device address handed over
// by Lookout, and flash.log, which every part of the wizard writes through Log and LogRaw.
#include <cstddef>
#include <cstdio>
#include <string>

enum class MessageIcon { None, Exclamation, Stop, Information };

// What the application needs from its windowing side; the Qt program supplies the real one,
// tests a recording one.
class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  virtual bool LoadLogo(const std::string& path) = 0;
  virtual void ReleaseLogo() = 0;
  virtual void RunSheet() = 0;
  virtual void OpenDocument(const std::string& path) = 0;
};

class CFirmhandApp {
 public:
  CFirmhandApp() = default;
  ~CFirmhandApp();
  CFirmhandApp(const CFirmhandApp&) = delete;
  CFirmhandApp& operator=(const CFirmhandApp&) = delete;

  // The whole run: switches, flash.log in exeDir (emptied), logo, the sheet, then release.
  // Returns false always, as the program never enters a message loop of its own.
  bool InitInstance(int argc, const char* const* argv, AppHost& host, const std::string& exeDir);

  // Reads the switches; false when "?" was given.
  bool ParseCommandLine(int argc, const char* const* argv);

  void Log(const char* text);
  void Log(const std::string& text);
  void LogRes(int stringId);
  void LogRaw(const void* bytes, std::size_t length);

  void SetHelpFile(const char* path);
  void WinHelp();

  // Opens exeDir/flash.log for writing, emptied; a failure leaves logging off.
  void OpenLog(const std::string& exeDir);
  void CloseLog();

  bool bRepairMode = false;
  bool bExpert = false;
  bool bEnhancedExpert = false;
  bool bWriteLog = false;
  bool bMultiFlash30 = false;
  bool bMultiFlash56 = false;
  int bFtpActive = 0;
  bool bMailtrapEnabled = false;
  bool bMailtrapActivate = false;
  std::string ip;
  std::string helpFile;
  std::string exeDir;  // the program's folder: firmhand.ini, the tools, the logo, flash.log

 private:
  AppHost* host_ = nullptr;
  std::FILE* logFile_ = nullptr;
};

extern CFirmhandApp theApp;
