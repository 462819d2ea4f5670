#pragma once
// The windowing side of Firmhand's application object, on Qt: message boxes, the logo picture,
// the help file, the wizard sheet and the event pump of waiting pages.
#include "platform/desktop_shell.h"
#include "platform/qt/event_pump.h"
#include "wizard/firmhand_app.h"

#include <QImage>
#include <functional>

class QtAppHost : public AppHost {
 public:
  // The help file opens through shell.
  explicit QtAppHost(platform::DesktopShell& shell) : shell_(shell) {}
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  bool LoadLogo(const std::string& path) override;
  void ReleaseLogo() override;
  void RunSheet() override;
  void OpenDocument(const std::string& path) override;

  // The logo for the pages' banners; null when none was loaded.
  const QImage* GetLogoPicture() const;

  // Runs the wizard sheet modally; set by the program before the application starts.
  void SetSheetRunner(std::function<void()> runner) { sheetRunner_ = std::move(runner); }

 private:
  platform::DesktopShell& shell_;
  QImage logo_;
  std::function<void()> sheetRunner_;
};
