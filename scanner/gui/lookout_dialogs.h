#pragma once
// The modal dialogs that Lookout's main window opens. The program shows the real ones;
// tests answer them (and take their pictures) instead.
#include <QString>

#include <optional>

#include "scanner/firmware_handover.h"
#include "scanner/scan_settings.h"

class QWidget;

// Lookout's texts as its windows show them: a control's text in a dialog template, and a text
// of the string table.
QString TemplateText(int templateId, int control);
QString TableText(int id);

class LookoutDialogs : public FirmwareDialogs {
 public:
  // CNetCfg with a copy of the settings; true (settings changed) when it ended with OK.
  virtual bool EditSettings(ScanSettings& settings) = 0;
  // CNoRoute; the check box when it ended with OK, nothing otherwise.
  virtual std::optional<bool> AskNoRoute() = 0;
  // CAboutDlg.
  virtual void ShowAbout() = 0;
};

// The real dialogs, modal over parent.
class QtLookoutDialogs : public LookoutDialogs {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }
  bool EditSettings(ScanSettings& settings) override;
  std::optional<bool> AskNoRoute() override;
  void ShowAbout() override;
  FirmwareChoice AskFirmware(const FirmwareDialogRequest& request) override;

 private:
  QWidget* parent_ = nullptr;
};
