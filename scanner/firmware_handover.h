#pragma once
// What "Update Firmware" does with the selected device, without the widgets: the download
// and update dialog, the downgrade and OEM questions, the browser download and Firmhand's
// start. The window supplies the dialogs, message boxes and desktop.
#include <string>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"
#include "scanner/device_record.h"
#include "scanner/firmhand_package.h"

enum HandOverIcon { kIconDownload = 143, kIconWarning = 144 };

// CFirmwareDlg's content; its results are Download, Cancel and Update.
struct FirmwareDialogRequest {
  std::string title;
  std::string downloadText;
  std::string updateText;
  std::string bodyText;
  bool showDownload = false;
  bool showUpdate = false;
  int iconId = kIconDownload;
};
enum class FirmwareChoice { Download, Cancel, Update };

class FirmwareDialogs {
 public:
  virtual ~FirmwareDialogs() = default;
  virtual FirmwareChoice AskFirmware(const FirmwareDialogRequest& request) = 0;
};

// The OEM question (string 132 with the device's and the package's OEM numbers) when the
// package has an OEM number other than the device's; true when the user refused.
bool ConfirmOemChange(const std::string& deviceOem, int localOem, platform::MessageBoxes& boxes);

struct HandOverPeers {
  FirmwareDialogs& dialogs;
  platform::MessageBoxes& boxes;
  platform::DesktopShell& shell;
};

// OnBnClickedUpdate after Firmhand was looked for: device is the selected row's record (null
// without one), webHost the maker's web host of the downloads (empty: no download offered).
void HandOverDevice(const DeviceRecord* device, const FirmhandLocation& firmhand, const std::string& webHost,
                    HandOverPeers peers);
