// "Update Firmware": every branch of the hand-over with package folders on disk and the
// desktop, boxes and dialogs answered by the test.
#include "scanner/firmware_handover.h"

#include <gtest/gtest.h>

#include "scanner/lookout_texts.h"
#include "scanner/tests/handover_fakes.h"
#include "tests/testkit/desktop_fakes.h"

namespace {

using platform::BoxAnswer;

// latestVersion is filled just for kUpdateAvailable, which is where the 4.30 in the expected texts
// comes from. devId 7 selects the adapter type whose version.txt MakePackage writes, so the
// package's local version applies to this device.
DeviceRecord Device(int state, const std::string& firmware = "4.26", const std::string& oem = "7") {
  DeviceRecord device;
  device.name = "AX320";
  device.ip = "192.168.1.17";
  device.firmware = firmware;
  device.oem = oem;
  device.devId = 7;
  device.updateState = state;
  device.latestVersion = state == kUpdateAvailable ? "4.30" : "";
  device.valid = true;
  return device;
}

// The fixture runs HandOverDevice against recorded peers. Their records are not cleared between
// two Run calls of one test, so counts and indexes in a test cover all its runs so far.
class HandOver : public testing::Test {
 protected:
  // The chosen language outlives a test, so it is set before and restored after; one test here
  // switches to German.
  void SetUp() override { SelectLookoutLanguage("en_US.UTF-8"); }
  void TearDown() override { SelectLookoutLanguage("en_US.UTF-8"); }

  // Firmhand in a package folder named folder, whose local firmware is localVersion.
  FirmhandLocation Package(const std::string& folder, const std::string& localVersion,
                           bool withFirmhand = true) {
    // Without Firmhand the folder still has its firmhand.ini and version.txt, so such tests differ
    // from the others in the program alone. The check makes sure the setup really gave the case
    // the test asks for.
    const FirmhandLocation found = FindFirmhand(MakePackage(dir, folder, localVersion, withFirmhand));
    EXPECT_EQ(found.found, withFirmhand);
    return found;
  }
  void Run(const DeviceRecord* device, const FirmhandLocation& firmhand,
           const std::string& webHost = "www.example.test") {
    HandOverDevice(device, firmhand, webHost, HandOverPeers{dialogs, boxes, shell});
  }
  // Demands exactly one start over the whole test. After a refused run followed by an accepted one
  // it therefore also proves that the refused run started nothing.
  bool StartedWithAddress(const FirmhandLocation& firmhand, const std::string& ip) const {
    return shell.starts.size() == 1 && shell.starts[0].program == firmhand.path &&
           shell.starts[0].args == std::vector<std::string>{"-ip", ip};
  }

  tessera::testkit::TempDir dir;
  RecordingShell shell;
  ScriptedBoxes boxes;
  ScriptedFirmwareDialogs<> dialogs;
};

TEST_F(HandOver, NoRowStartsFirmhandWithoutArguments) {
  const FirmhandLocation firmhand = Package("update7", "4.26");
  Run(nullptr, firmhand);
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0].program, firmhand.path);
  EXPECT_TRUE(shell.starts[0].args.empty());
  EXPECT_TRUE(dialogs.requests.empty());
}

// Firmhand is present and its 4.26 is newer than the device's 3.99, so the state by itself must
// stop the hand-over.
TEST_F(HandOver, UpdateNotPossibleDoesNothing) {
  const DeviceRecord device = Device(kUpdateNotPossible, "3.99");
  Run(&device, Package("update7", "4.26"));
  EXPECT_TRUE(shell.starts.empty() && shell.urls.empty() && boxes.texts.empty() && dialogs.requests.empty());
}

// Version 4.26 equals the package's and OEM 7 equals the number in "update7", so neither the
// downgrade warning nor the OEM question is due.
TEST_F(HandOver, UpToDateWithMatchingPackageStartsFirmhandAtOnce) {
  const DeviceRecord device = Device(kUpdateNone, "4.26", "7");
  const FirmhandLocation firmhand = Package("update7", "4.26");
  Run(&device, firmhand);
  EXPECT_TRUE(StartedWithAddress(firmhand, "192.168.1.17"));
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_TRUE(boxes.texts.empty());
}

// The device says OEM 12 and the folder name "update7" says 7. The versions are equal, so this
// question is the one obstacle to the start.
TEST_F(HandOver, OemQuestionNamesBothNumbersAndNoCancels) {
  const DeviceRecord device = Device(kUpdateNone, "4.26", "12");
  const FirmhandLocation firmhand = Package("update7", "4.26");
  boxes.answers = {BoxAnswer::No};
  Run(&device, firmhand);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(
      boxes.texts[0],
      "Warning!\n\nAre you sure that you want to replace the firmware of OEM 12 with the firmware of OEM "
      "7?\n\nThe device may be broken after the update or can work incorrectly!");
  EXPECT_TRUE(shell.starts.empty());

  boxes.answers = {BoxAnswer::Yes};
  Run(&device, firmhand);
  EXPECT_TRUE(StartedWithAddress(firmhand, "192.168.1.17"));
}

// A folder name without "update" yields no OEM number to compare with the device's 12, so the
// start goes ahead unasked.
TEST_F(HandOver, FolderWithoutUpdateAsksNoOemQuestion) {
  const DeviceRecord device = Device(kUpdateNone, "4.26", "12");
  const FirmhandLocation firmhand = Package("package", "4.26");
  Run(&device, firmhand);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(StartedWithAddress(firmhand, "192.168.1.17"));
}

// The device has 4.30 and the package 4.26. The OEM is 7 on both sides, which keeps the OEM
// question out of the way.
TEST_F(HandOver, DowngradeWarningCancelStopsUpdateGoesOn) {
  const DeviceRecord device = Device(kUpdateNone, "4.30", "7");
  const FirmhandLocation firmhand = Package("update7", "4.26");
  dialogs.firmwareAnswer = FirmwareChoice::Cancel;
  Run(&device, firmhand);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  // This refers into the requests vector, which grows with the next Run and may then move its
  // elements. Keep the checks on request ahead of that call.
  const FirmwareDialogRequest& request = dialogs.requests[0];
  EXPECT_EQ(request.title, "Update firmware");
  EXPECT_EQ(request.updateText, "Update to firmware 4.26");
  EXPECT_EQ(request.bodyText,
            "Warning!\n\nAre you sure that you want to replace the newer firmware version 4.30 on the device "
            "with the "
            "older firmware version 4.26?");
  EXPECT_TRUE(request.showUpdate);
  EXPECT_FALSE(request.showDownload);
  EXPECT_EQ(request.iconId, kIconWarning);
  EXPECT_TRUE(shell.starts.empty());

  dialogs.firmwareAnswer = FirmwareChoice::Update;
  Run(&device, firmhand);
  EXPECT_TRUE(StartedWithAddress(firmhand, "192.168.1.17"));
}

// Three versions take part: 4.20 on the device, 4.26 in the package and 4.30 on the website. The
// update text must name the package's version and the download text the website's, since each
// button delivers a different one.
TEST_F(HandOver, NewerFirmwareWithFirmhandOffersDownloadAndUpdate) {
  DeviceRecord device = Device(kUpdateAvailable, "4.20", "7");
  const FirmhandLocation firmhand = Package("update7", "4.26");

  dialogs.firmwareAnswer = FirmwareChoice::Cancel;
  Run(&device, firmhand);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const FirmwareDialogRequest request = dialogs.requests[0];
  EXPECT_EQ(request.title, "Download or update firmware");
  EXPECT_EQ(request.downloadText, "Download firmware 4.30");
  EXPECT_EQ(request.updateText, "Update to firmware 4.26");
  EXPECT_NE(
      request.bodyText.find("Version on device is 4.20\nVersion on local disk is 4.26\nVersion on Norvane "
                            "website is 4.30."),
      std::string::npos);
  EXPECT_TRUE(request.showDownload && request.showUpdate);
  EXPECT_EQ(request.iconId, kIconDownload);
  EXPECT_TRUE(shell.starts.empty() && shell.urls.empty());

  dialogs.firmwareAnswer = FirmwareChoice::Download;
  Run(&device, firmhand);
  ASSERT_EQ(shell.urls.size(), 1u);
  EXPECT_EQ(shell.urls[0], "https://www.example.test/firmhand/update7.zip");
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0],
            "After downloading unzip the file \"update7.zip\" and restart SETUP.EXE in the directory where "
            "you have "
            "unpacked it.");

  // A browser that could not be asked: no hint.
  shell.openSucceeds = false;
  // The box count stays at 1 from the download before, so a failed browser call adds no box.
  Run(&device, firmhand);
  EXPECT_EQ(boxes.texts.size(), 1u);

  dialogs.firmwareAnswer = FirmwareChoice::Update;
  Run(&device, firmhand);
  EXPECT_TRUE(StartedWithAddress(firmhand, "192.168.1.17"));
}

// The OEM text tries to climb out of the path and to add a query. Without Firmhand in the folder,
// the download is what the dialog can lead to.
TEST_F(HandOver, DeviceTextsReachTheDownloadAddressOnlyEncoded) {
  DeviceRecord device = Device(kUpdateAvailable, "4.20", "7/../../x?y=1");
  dialogs.firmwareAnswer = FirmwareChoice::Download;
  Run(&device, Package("elsewhere", "4.26", false));
  ASSERT_EQ(shell.urls.size(), 1u);
  const std::string& url = shell.urls[0];
  // rfind with position 0 tests for a prefix. The two searches below then make sure that no raw
  // "/.." or "?" from the OEM text is left.
  EXPECT_EQ(url.rfind("https://www.example.test/firmhand/update", 0), 0u) << url;
  EXPECT_EQ(url.find("/..", 10), std::string::npos) << url;
  EXPECT_EQ(url.find('?'), std::string::npos) << url;
}

// The folder still holds a version.txt with 4.26, but without a program to start, Update must not
// be offered.
TEST_F(HandOver, NoFirmhandNewerStatusPageDeviceDownloadsTheZip) {
  DeviceRecord device = Device(kUpdateAvailable, "4.20", "7");
  dialogs.firmwareAnswer = FirmwareChoice::Download;
  Run(&device, Package("update7", "4.26", false));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].title, "Download firmware");
  EXPECT_TRUE(dialogs.requests[0].showDownload);
  EXPECT_FALSE(dialogs.requests[0].showUpdate);
  EXPECT_EQ(shell.urls, std::vector<std::string>{"https://www.example.test/firmhand/update7.zip"});
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("\"update7.zip\""), std::string::npos);
  EXPECT_TRUE(shell.starts.empty());
}

// A REST device takes another path and file type, and its OEM 7 becomes "007" both in the address
// and in the hint. The hint is checked in German, so this test also covers the language switch.
TEST_F(HandOver, NoFirmhandNewerRestDeviceDownloadsTheTarWithThePaddedOem) {
  DeviceRecord device = Device(kUpdateAvailable, "1.2", "7");
  device.rest = true;
  dialogs.firmwareAnswer = FirmwareChoice::Download;
  SelectLookoutLanguage("de_DE.UTF-8");
  Run(&device, Package("update7", "4.26", false));
  EXPECT_EQ(shell.urls, std::vector<std::string>{"https://www.example.test/nvweb/ax330/update007.tar.gz"});
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(
      boxes.texts[0],
      "Gehen Sie auf dem AX330 nach dem Herunterladen der Datei auf die Seite \"Einrichtung/System/Update\" "
      "und ziehen Sie die Datei \"update007.tar.gz\" in das entsprechende Feld.");
}

// With no update and no program there is nothing to offer. The button rules keep Update disabled
// for this pair, so a user does not get here through the button.
TEST_F(HandOver, NoFirmhandAndNothingNewerShowsTheFallbackBox) {
  const DeviceRecord device = Device(kUpdateNone);
  Run(&device, Package("update7", "4.26", false));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"This box should not appear!"});
}

// The dialog still opens, but an empty host leaves no address to build, so its Download button has
// to go.
TEST_F(HandOver, WithoutAWebHostNoDownloadIsOffered) {
  DeviceRecord device = Device(kUpdateAvailable, "4.20", "7");
  dialogs.firmwareAnswer = FirmwareChoice::Download;  // not offered, so never chosen by a user
  Run(&device, Package("update7", "4.26", false), "");
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_FALSE(dialogs.requests[0].showDownload);
}

}  // namespace
