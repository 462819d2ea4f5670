// The CELLORA log rescue with its real progress dialog on the offscreen platform, against the
// FTP test peer: the dialog is drawn while the download runs on the window thread, and its
// Cancel stops the download after the file it is at.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/gui/cellora_rescue_ui.h"

namespace {

namespace fs = std::filesystem;

// The rescue's texts, as the text table gives them.
const std::string kCelloraQuestion = "CELLORA log files found! Save them?";
const std::string kCelloraFolderTitle = "Select a folder to store CELLORA logfiles:";
const std::string kCelloraCancelled = "cancel";
using tessera::testkit::SaveScreenshot;

// The error_code form of the iterator does not throw for a folder that does not exist; the result
// is then an empty set.
std::set<std::string> entries_of(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

class RescueWindow : public tessera::testkit::QtFixture {
 protected:
  void SetUp() override {
    // theApp outlives the fixture, so each test sets this itself and does not take over what an
    // earlier one left.
    theApp.bFtpActive = 0;
    device.write("cflash/a.log", std::string(8000, 'a'));
    device.write("ramdisk/r.log", "ram");
    fakes.dialogs.folderAnswer = user.path();
  }

  // Runs the rescue; `whileRunning` sees the progress dialog once it is open.
  bool Run(const std::function<void(CDlgFTPProgress&)>& whileRunning) {
    QTimer watch;
    // The zero timer fires only when events are served, and the rescue blocks this thread, so the
    // callback runs just because the rescue serves events during the download. The flag is set
    // before the callback: if the callback serves events itself, the timer can fire again and must
    // not enter it twice.
    bool seen = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!seen && ui.Progress()) {
        seen = true;
        whileRunning(*ui.Progress());
      }
    });
    watch.start(0);
    const bool result = RescueCelloraLogs(true, package.path(), "ax310/info.html", tree.path(),
                                          DeviceFtpAccess{peer.address(), peer.user(), peer.password(), peer.port()},
                                          ui);
    // Without this check a dialog that did not appear would skip the test's expectations in
    // whileRunning unnoticed.
    EXPECT_TRUE(seen);
    return result;
  }

  tessera::testkit::TempDir device;
  tessera::testkit::TempDir package;
  tessera::testkit::TempDir tree;
  tessera::testkit::TempDir user;
  // The peer is built from device's path and ui from members of fakes, so both have to be declared
  // after them.
  tessera::testkit::FtpPeer peer{{"127.0.0.22", device.path(), {}}};
  FakePeers fakes;
  QtCelloraRescueUi ui{fakes.boxes, fakes.dialogs};
};

TEST_F(RescueWindow, ProgressIsDrawnWhileItRunsAndGoesAtTheEnd) {
  QPointer<CDlgFTPProgress> dialog;
  EXPECT_TRUE(Run([&](CDlgFTPProgress& progress) {
    dialog = &progress;
    EXPECT_TRUE(progress.isVisible());
    EXPECT_FALSE(progress.isModal());
    EXPECT_EQ(progress.windowTitle(), "Downloading FTP Files");
    EXPECT_EQ(progress.source()->text().toStdString(), "/cflash/a.log");
    EXPECT_EQ(progress.destination()->text().toStdString(), user.file("celloralogs/a.log"));
    // The bar's range is the size of a.log in bytes, 8000 as SetUp wrote it; a value above 0 shows
    // that the transfer is already under way when the dialog is looked at.
    EXPECT_EQ(progress.progress()->maximum(), 8000);
    EXPECT_GT(progress.progress()->value(), 0);
    SaveScreenshot(progress, "cellora_progress");
  }));
  EXPECT_EQ(entries_of(user.file("celloralogs")), (std::set<std::string>{"a.log", "r.log"}));
  ASSERT_EQ(fakes.dialogs.warnings.size(), 1u);
  EXPECT_EQ(fakes.dialogs.warnings[0].text, kCelloraQuestion);
  // Red sits in the low byte: 128 is 0x80, which gives 0x000080.
  EXPECT_EQ(fakes.dialogs.warnings[0].colour, 0x000080u);  // RGB(128, 0, 0)
  EXPECT_EQ(fakes.dialogs.warnings[0].fontHeight, 14);
  EXPECT_TRUE(fakes.dialogs.warnings[0].showCancel);
  EXPECT_EQ(fakes.dialogs.folderTitles, std::vector<std::string>{kCelloraFolderTitle});
  EXPECT_TRUE(fakes.boxes.texts.empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ui.Progress(), nullptr);
  // An object given to deleteLater() lives until its deferred delete event is delivered. It is
  // delivered here by hand, after which the QPointer has to have turned null by itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(RescueWindow, TheAlertIsTheSheetsOne) {
  ui.PlayAlert();
  EXPECT_EQ(fakes.dialogs.alerts, 1);
}

TEST_F(RescueWindow, CancelStopsAfterTheFileItIsAt) {
  // The click comes while a.log is on its way. That file is still finished, all 8000 bytes of it,
  // r.log is not begun, and the rescue returns true all the same.
  EXPECT_TRUE(Run([](CDlgFTPProgress& progress) { progress.cancelButton()->click(); }));
  EXPECT_EQ(entries_of(user.file("celloralogs")), std::set<std::string>{"a.log"});
  EXPECT_EQ(user.read("celloralogs/a.log"), std::string(8000, 'a'));
  EXPECT_EQ(fakes.boxes.texts, std::vector<std::string>{kCelloraCancelled});
  // An empty target folder would not show whether the second folder was tried, so the peer's
  // record is searched for any command that names it.
  for (const auto& command : peer.commands()) EXPECT_EQ(command.find("ramdisk"), std::string::npos) << command;
  EXPECT_EQ(ui.Progress(), nullptr);
}

}  // namespace
