/*
 * Decides what follows a click on the update button. Without a device, Firmhand is simply started;
 * otherwise the path depends on whether Firmhand was found. With it, the user may download a newer
 * version or install the local package, after the downgrade and OEM questions; without it, only a
 * download is offered. A refusal at any question ends the hand-over with nothing started, and a
 * hint follows a download only once its address was opened.
 */
#include "scanner/firmware_handover.h"

#include <cstdlib>

#include "scanner/lookout_texts.h"

bool ConfirmOemChange(const std::string& deviceOem, int localOem, platform::MessageBoxes& boxes) {
  // Comparing as numbers makes "007" equal to a package number 7, so no question is asked; an
  // empty text counts as 0.
  const int device = std::atoi(deviceOem.c_str());
  // A negative localOem means the package folder gives no OEM number, so there is nothing to
  // compare and the start goes on.
  if (localOem < 0 || localOem == device) return false;
  // The result is true for No, so callers start Firmhand only when this function returns false.
  return boxes.Show(LookoutFormat(IDS_OEM_WARNING, device, localOem), platform::BoxButtons::YesNo,
                    platform::BoxIcon::Exclamation) == platform::BoxAnswer::No;
}

namespace {

void StartFirmhand(const FirmhandLocation& firmhand, const DeviceRecord* device,
                   platform::DesktopShell& shell) {
  // Lookout neither waits for Firmhand nor hears how its start went.
  if (firmhand.found) (void)shell.StartDetached(firmhand.path, FirmhandArguments(device));
}

void ShowHint(const std::string& text, platform::MessageBoxes& boxes) {
  boxes.Show(text, platform::BoxButtons::Ok, platform::BoxIcon::None);
}

// Firmhand lies beside Lookout: download or update, with the downgrade and OEM warnings.
void WithFirmhand(const DeviceRecord& device, const FirmhandLocation& firmhand, const std::string& webHost,
                  HandOverPeers peers) {
  const int localOem = GetLocalOEM(firmhand);
  // The device's own version is the default, so an unreadable package version compares as equal
  // below and raises no downgrade warning.
  const std::string local = GetLocalFirmwareVersion(firmhand.path, device.devId, device.firmware);
  if (device.updateState == kUpdateAvailable) {
    const std::string address = StatusPageDownloadAddress(webHost, device.oem);
    FirmwareDialogRequest request;
    request.title = LookoutText(IDS_DOWNLOAD_OR_UPDATE);
    request.downloadText = LookoutFormat(IDS_DOWNLOAD_VERSION, device.latestVersion);
    request.updateText = LookoutFormat(IDS_UPDATE_TO_VERSION, local);
    request.bodyText = LookoutFormat(IDS_NEWER_WITH_LOCAL, device.firmware, local, device.latestVersion);
    // An empty address means no web host is configured; the dialog then offers only the update and
    // Cancel.
    request.showDownload = !address.empty();
    request.showUpdate = true;
    request.iconId = kIconDownload;
    switch (peers.dialogs.AskFirmware(request)) {
      case FirmwareChoice::Download:
        if (peers.shell.OpenUrl(address).ok) ShowHint(LookoutFormat(IDS_UNZIP_HINT, device.oem), peers.boxes);
        break;
      case FirmwareChoice::Update:
        // Only the update path needs the OEM question, since a download leaves the device
        // untouched.
        if (!ConfirmOemChange(device.oem, localOem, peers.boxes))
          StartFirmhand(firmhand, &device, peers.shell);
        break;
      case FirmwareChoice::Cancel:
        break;
    }
    return;
  }
  // A package older than the device's firmware needs consent first: local 2.1 against 2.3 on the
  // device asks, while equal versions go straight to the OEM question.
  if (std::atof(local.c_str()) < std::atof(device.firmware.c_str())) {
    FirmwareDialogRequest request;
    request.title = LookoutText(IDS_UPDATE_FIRMWARE);
    request.updateText = LookoutFormat(IDS_UPDATE_TO_VERSION, local);
    request.bodyText = LookoutFormat(IDS_DOWNGRADE_WARNING, device.firmware, local);
    request.showUpdate = true;
    request.iconId = kIconWarning;
    // The download button stays hidden here, so the answer is either Cancel or consent to the
    // older version.
    if (peers.dialogs.AskFirmware(request) == FirmwareChoice::Cancel) return;
  }
  if (!ConfirmOemChange(device.oem, localOem, peers.boxes)) StartFirmhand(firmhand, &device, peers.shell);
}

// No Firmhand: only the download of a newer firmware is left.
void WithoutFirmhand(const DeviceRecord& device, const std::string& webHost, HandOverPeers peers) {
  // ButtonsFor leaves Update disabled for a device in this state without Firmhand, so this branch
  // only guards against a caller that does not follow that rule.
  if (device.updateState != kUpdateAvailable) {
    ShowHint("This box should not appear!", peers.boxes);
    return;
  }
  const std::string address =
      device.rest ? RestDownloadAddress(webHost, device.oem) : StatusPageDownloadAddress(webHost, device.oem);
  FirmwareDialogRequest request;
  request.title = LookoutText(IDS_DOWNLOAD_FIRMWARE);
  request.downloadText = LookoutFormat(IDS_DOWNLOAD_VERSION, device.latestVersion);
  request.bodyText = LookoutFormat(IDS_NEWER_DOWNLOAD_ONLY, device.firmware, device.latestVersion);
  request.showDownload = !address.empty();
  request.iconId = kIconDownload;
  if (peers.dialogs.AskFirmware(request) != FirmwareChoice::Download) return;
  if (!peers.shell.OpenUrl(address).ok) return;
  // The hint matches the archive just opened: for OEM "7" the REST text gets "007", as in the file
  // name, the other text the number as it stands.
  ShowHint(device.rest ? LookoutFormat(IDS_AX330_HINT, PaddedOem(device.oem))
                       : LookoutFormat(IDS_UNZIP_HINT, device.oem),
           peers.boxes);
}

}  // namespace

void HandOverDevice(const DeviceRecord* device, const FirmhandLocation& firmhand, const std::string& webHost,
                    HandOverPeers peers) {
  if (device == nullptr) {
    StartFirmhand(firmhand, nullptr, peers.shell);
    return;
  }
  // Nothing can be installed on such a device, so not even a message is shown.
  if (device->updateState == kUpdateNotPossible) return;
  if (firmhand.found) {
    WithFirmhand(*device, firmhand, webHost, peers);
  } else {
    WithoutFirmhand(*device, webHost, peers);
  }
}
