// Lookout's main window on the offscreen platform with a netbook's screen: start-up, scans
// with their rows and states, stop, sorting, Visit, "No route?", the hand-over through the
// window and the keyboard, with pictures in both languages.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/qt/dialog_units.h"
#include "scanner/gui/icons.h"
#include "scanner/gui/lookout_dlg.h"
#include "scanner/gui/net_cfg_dlg.h"
#include "scanner/gui/no_route_dlg.h"
#include "scanner/gui/tests/both_languages.h"
#include "scanner/gui/tests/list_cells.h"
#include "scanner/lookout_texts.h"
#include "scanner/scan_view.h"
#include "scanner/scanner_texts.h"
#include "scanner/tests/handover_fakes.h"
#include "tests/testkit/lookout_window_fakes.h"
#include "tests/testkit/qt_screenshot.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::ActivateWindow;
using tessera::testkit::SaveScreenshot;
using tessera::testkit::TabWalk;
using tessera::testkit::WaitFor;

// Devices by address, found after the probe was released (all at once unless held).
class ScriptedProber : public HostProber {
 public:
  // Counts the call before anything can block, so Probed() includes probes that are still held.
  // The device is filled in after the wait, also when a stop ended it: a stopped probe of a known
  // address still returns a device, and the window has to drop it.
  void Probe(CScanInfo& probe, DeviceRecord& record) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++probed_;
    changed_.notify_all();
    // Read once on entry: Hold affects only the probes that begin after it, and an address that
    // was not held here never enters the wait. The 5 ms time-out of the wait is needed because a
    // stop request does not signal changed_; only Release and new probes do.
    const bool held = hold_.count(probe.Address()) != 0;
    while (held && hold_.count(probe.Address()) && !probe.StopRequested()) changed_.wait_for(lock, 5ms);
    // An address that was never added leaves the record as it came, which is how the tests make a
    // host without an adapter.
    const auto device = devices_.find(probe.Address());
    if (device != devices_.end()) {
      // The assignment replaces the whole record, so the address the engine asked for is saved
      // first and put back afterwards.
      const std::string ip = record.ip;
      record = device->second;
      record.ip = ip;
    }
  }
  // Takes no lock, unlike Hold and Release, while Probe reads devices_ under the lock. Add devices
  // before a scan or between two scans, as the tests do, not while probes run.
  void Add(const DeviceRecord& device) { devices_[device.ip] = device; }
  // Call it before the scan that should block. The probe of this address then waits until Release
  // or until the engine asks it to stop, so a test that ends by stopping the scan needs no
  // Release.
  void Hold(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_.insert(address);
  }
  // Waiting probes are woken at once rather than at their next 5 ms check. Releasing an address
  // that is not held does no harm, as the erase finds nothing.
  void Release(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_.erase(address);
    changed_.notify_all();
  }
  int Probed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return probed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, DeviceRecord> devices_;
  std::set<std::string> hold_;
  int probed_ = 0;
};

// Two icons show the same picture (the theme's, else our own).
bool SameIcon(const QIcon& a, const QIcon& b) {
  // QIcon has no comparison of its own, so both are drawn at one size and compared pixel by pixel.
  // An icon without a picture gives a null image; without the null check two missing icons would
  // count as the same.
  const QImage pictureA = a.pixmap(QSize(24, 24)).toImage();
  return !pictureA.isNull() && pictureA == b.pixmap(QSize(24, 24)).toImage();
}

// Builds the record of a status-page adapter whose fields agree with the given update state. The
// texts are in the language selected at the time of the call, so call it inside a test, after
// SetUp has chosen the language.
DeviceRecord StatusDevice(const std::string& ip, const std::string& name, int state) {
  DeviceRecord d;
  d.ip = ip;
  d.name = name;
  d.mac = "00:20:85:00:00:" + ip.substr(ip.rfind('.') + 1);
  d.firmware = state == kUpdateNotPossible ? "3.99" : "4.26";
  d.oem = "7";
  d.manufacturer = "Velmor (7)";
  d.location = "Server room";
  d.devId = 7;
  d.updateState = state;
  d.latestVersion = state == kUpdateAvailable ? "4.30" : "";
  // A state that is neither available nor not possible, such as kUpdateNone, gets the "Up to date"
  // text.
  d.updateText = state == kUpdateAvailable     ? ScannerTextWith(IDS_UPDATE_AVAILABLE, "4.30")
                 : state == kUpdateNotPossible ? ScannerText(IDS_UPDATE_NOT_POSSIBLE)
                                               : ScannerText(IDS_UPDATE_UP_TO_DATE);
  d.valid = true;
  return d;
}

// The tests open their windows with Open, drive them through their buttons and read the results
// from the fakes below. The windows work with these very fakes and not with copies, so a test can
// change answers, devices and rights while a window is open.
class LookoutWindow : public InBothLanguages {
 protected:
  // A netbook's screen, narrower than the window's template.
  static void SetUpTestSuite() { SetUpQt(tessera::testkit::kNetbookScreen); }

  // Every window a test opened is pictured when the test ends (named after the test).
  void TearDown() override {
    // The name of a parameterised test ends in a slash and the language, and a slash would name a
    // folder in the picture's path. SortingKeepsTheSelectedDevice/de becomes
    // lookout_SortingKeepsTheSelectedDevice.de, and a second window of the same test gets ".1"
    // added.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '.');
    for (std::size_t n = 0; n < windows_.size(); ++n) {
      // A window that was closed, as after Exit, has nothing to show, but it keeps its number, so
      // the numbers of the later windows do not shift.
      if (!windows_[n]->isVisible()) continue;
      SaveScreenshot(*windows_[n], "lookout_" + name + (n > 0 ? "." + std::to_string(n) : std::string()));
    }
    // The windows go while the prober and the other fakes they use still exist, and before the
    // base class switches the language back.
    windows_.clear();
    InBothLanguages::TearDown();
  }

  // Opens a window on programDir, the folder where it looks for Firmhand. The fixture owns the
  // window, and the returned pointer stays valid until TearDown even when more windows are opened,
  // as windows_ holds pointers. The start-up step is only posted here: it runs once the test
  // handles events.
  CLookoutDlg* Open(const std::string& programDir) {
    // The rights are asked through the fixture, so a change of admin after opening takes effect at
    // the next question. The one subnet reported as the computer's own is 192.168.7.*.
    LookoutPeers peers{shell,           boxes,
                       dialogs,         programDir,
                       LookoutConfig{}, [this] { return admin; },
                       [] {},           [] { return std::vector<std::string>{"192.168.7.*"}; }};
    auto window = std::make_unique<CLookoutDlg>(app, peers);
    ScanTimings timings;
    timings.probeWaitPollMs = 5;
    window->Engine().SetTimings(timings);
    // Must be set before the first scan can start, or that scan would probe the real network.
    window->Engine().SetHostProber(&prober);
    tessera::testkit::ShowWindow(*window);
    windows_.push_back(std::move(window));
    return windows_.back().get();
  }
  // Gives an empty string for a missing cell as well as for an empty one. Where the difference
  // matters, check the row count first.
  static std::string Cell(const CLookoutDlg& window, int row, int column) {
    const QTableWidgetItem* item = window.list()->item(row, column);
    return item ? item->text().toStdString() : std::string();
  }
  // The row marked in the list widget, or -1 for none. Devices().Selected() is the device list's
  // own idea of the selection; the tests compare both, since they have to agree after a scan and
  // after sorting.
  static int HighlightedRow(const CLookoutDlg& window) {
    const auto rows = window.list()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  }
  // Call it only on an idle window: during a scan the same button stops it. The window counts as
  // scanning as soon as the click returns, so the wait cannot end before the scan has begun. A
  // failed assertion here leaves only this helper; the test itself goes on.
  void ScanAndWait(CLookoutDlg& window) {
    window.refreshButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !window.IsScanning(); }));
  }

  tessera::testkit::TempDir dir;
  LookoutSettings app;
  RecordingShell shell;
  ScriptedBoxes boxes;
  ScriptedDialogs dialogs;
  ScriptedProber prober;
  bool admin = false;

 private:
  std::vector<std::unique_ptr<CLookoutDlg>> windows_;
};

INSTANTIATE_TEST_SUITE_P(Languages, LookoutWindow, kBothLanguages, LanguageName);

TEST_P(LookoutWindow, FirstRunOpensTheSettingsThenScans) {
  app.firstRun = true;
  app.autoscan = true;
  // -1 stands for a dialog that was never opened, so the comparison with 0 below proves both that
  // it was shown and that no probe had run by then.
  int probedWhenAsked = -1;
  dialogs.editSettings = [&](ScanSettings&) {
    probedWhenAsked = prober.Probed();
    return true;
  };
  auto window = Open(dir.path());
  // All three conditions are needed: the window is also idle before the scan starts, and the
  // dialog is shown before the first probe.
  ASSERT_TRUE(
      WaitFor([&] { return dialogs.settingsShown == 1 && prober.Probed() == 1 && !window->IsScanning(); }));
  EXPECT_EQ(probedWhenAsked, 0);
  EXPECT_EQ(Cell(*window, 0, 0), LookoutText(IDS_NO_DEVICE));
}

TEST_P(LookoutWindow, StartUpByFirstRunAndAutoscan) {
  struct Case {
    bool firstRun;
    bool autoscan;
    bool untickAutoscan;  // the first run's settings dialog switches autoscan off (OK)
    bool settingsShown;
    bool scans;
  };
  // The columns follow the order of Case. The dialog depends on firstRun alone; a scan needs
  // autoscan to be on once the dialog has closed. Cancel keeps the stored value, so the fourth
  // case scans and the fifth, which unticks it, does not.
  const Case cases[] = {
      {false, false, false, false, false}, {false, true, false, false, true},
      {true, false, false, true, false},   {true, true, false, true, true},
      {true, true, true, true, false},
  };
  dialogs.noRouteAnswer = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first run " << c.firstRun << ", autoscan " << c.autoscan
                                    << ", unticked " << c.untickAutoscan);
    // All windows of this test share the one app, so each case sets both flags afresh rather than
    // relying on what the window before left there.
    app.firstRun = c.firstRun;
    app.autoscan = c.autoscan;
    dialogs.editSettings = [&](ScanSettings& s) {
      if (!c.untickAutoscan) return false;  // Cancel
      s.autoscan = 0;
      return true;
    };
    // The counters run on over all cases, so each case is judged by the difference from here.
    const int settingsBefore = dialogs.settingsShown;
    const int probedBefore = prober.Probed();
    auto window = Open(dir.path());
    EXPECT_EQ(dialogs.settingsShown, settingsBefore);  // nothing before the window runs
    QCoreApplication::processEvents();                 // the start-up step posted by the window
    // In a case without a scan this is true at once, so it cannot show that none is coming. The
    // events handled before it and after it give an unwanted scan the chance to start and be
    // counted below.
    ASSERT_TRUE(
        WaitFor([&] { return !window->IsScanning() && (!c.scans || prober.Probed() > probedBefore); }));
    QCoreApplication::processEvents();  // a scan posted by the first run's step
    ASSERT_TRUE(WaitFor([&] { return !window->IsScanning(); }));
    EXPECT_EQ(dialogs.settingsShown - settingsBefore, c.settingsShown ? 1 : 0);
    EXPECT_EQ(prober.Probed() - probedBefore, c.scans ? 1 : 0);
  }
}

TEST_P(LookoutWindow, OpensAtTheTemplatesSizeAndTheListTakesTheGrowth) {
  app.autoscan = false;
  auto window = Open(dir.path());
  // As high as the template; as wide as the screen, which is narrower than the template, with
  // the frame on it too.
  const QSize screen = window->screen()->availableSize();
  ASSERT_EQ(screen, QSize(1024, 600));
  const QSize full = DialogUnitsToPixels(*window, 652, 320);
  // The checks of the width mean something only if the template does not fit across the screen,
  // while its height does.
  ASSERT_GT(full.width(), screen.width());
  ASSERT_LE(full.height(), screen.height());
  EXPECT_EQ(window->frameGeometry().width(), screen.width());
  EXPECT_EQ(window->height(), full.height());
  if (!tessera::testkit::kPaintWindows) return;  // an unshown window lays nothing out
  // The layout has to settle before the sizes are taken, as the growth is measured against them.
  QCoreApplication::processEvents();
  const QSize list = window->list()->size();
  const QSize button = window->refreshButton()->size();
  window->resize(window->size() + QSize(200, 120));
  // The list must take all of the 200 by 120 pixels; the button, checked after it, none. The
  // layout follows the resize through events, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return window->list()->size() == list + QSize(200, 120); }))
      << window->list()->width() << "x" << window->list()->height();
  EXPECT_EQ(window->refreshButton()->size(), button);
}

TEST_P(LookoutWindow, OnANetbookScreenEveryFixedFormTextIsWholeAndTheFrameFitsTheScreen) {
  app.autoscan = false;
  auto window = Open(dir.path());
  if (!tessera::testkit::kPaintWindows) return;  // an unshown window lays nothing out
  QCoreApplication::processEvents();
  ASSERT_EQ(window->screen()->availableSize(), QSize(1024, 600));

  // Rows with the widest texts of the fixed-form columns that devices show: a newer version,
  // "Not possible", MACs with letters in both forms, the longest address.
  const std::string offers[] = {ScannerTextWith(IDS_UPDATE_AVAILABLE, "4.30"),
                                ScannerText(IDS_UPDATE_NOT_POSSIBLE), ScannerText(IDS_UPDATE_UP_TO_DATE),
                                ScannerText(IDS_UPDATE_INFO_NA)};
  const std::string macs[] = {"DC-BE-EF-DD-AB-D1", "00-20-85-00-00-02", "dc:be:ef:dd:ab:d1",
                              "00:11:22:33:44:55"};
  const std::string addresses[] = {"10.10.10.10", "255.255.255.255", "192.168.100.254", "172.16.0.1"};
  // Entry n of the three arrays makes row n, so they need the same length. The values are paired
  // only to get every wide text into some row; a row need not be a device that could exist.
  for (std::size_t n = 0; n < std::size(offers); ++n) {
    DeviceRecord device = StatusDevice(addresses[n], n == 0 ? "KRX2 4MB" : "AX320", kUpdateNone);
    device.firmware = n == 1 ? "3.99" : "4.26";
    device.updateText = offers[n];
    device.mac = macs[n];
    device.location = "Lab 1";
    // Handed straight to the window, without a scan, so that the rows come in a known order and
    // number.
    window->HandleScanResult(device);
  }
  QTableWidget* list = window->list();
  ASSERT_EQ(list->rowCount(), static_cast<int>(std::size(offers)));

  // At the screen's width every such text is whole, the columns fill the list and no
  // horizontal scroll bar shows; as narrow as the main job's pictures (a window on an 800 px
  // screen) they are still whole, only Location may lie behind a scroll bar there.
  const int frameWidth = window->frameGeometry().width() - window->width();
  for (const int screenWidth : {1024, 800}) {
    window->resize(screenWidth - frameWidth, window->height());
    QCoreApplication::processEvents();
    ASSERT_EQ(window->frameGeometry().width(), screenWidth);
    for (int row = 0; row < list->rowCount(); ++row) {
      // The version, the update state, the MAC and the address. Name, manufacturer and location
      // have no fixed form and may be cut short.
      for (const int column : {1, 2, 4, 5}) {
        EXPECT_TRUE(ShowsWhole(*list, row, column))
            << screenWidth << ": \"" << list->item(row, column)->text().toStdString() << "\" in "
            << list->columnWidth(column) << " px at " << list->columnViewportPosition(column);
      }
    }
    if (screenWidth == 1024) {
      // The header's length is the sum of all column widths. Equal to the visible width, it leaves
      // neither a gap on the right nor anything to scroll to.
      EXPECT_EQ(list->horizontalHeader()->length(), list->viewport()->width());
      EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    }
    SaveScreenshot(*window, "lookout_fixed_form_texts_" + std::to_string(screenWidth) + "." + Lang());
  }
  // Back to the full width: the placement checks below are hardest for a window that leaves no
  // room at the sides.
  window->resize(1024 - frameWidth, window->height());
  QCoreApplication::processEvents();

  // The whole window is on the screen, frame included: where the dialog places itself, and
  // where it was placed to reach past the screen's right and bottom edges.
  const QRect screen = window->screen()->availableGeometry();
  for (const bool placed : {false, true}) {
    if (placed) {
      window->hide();
      // On a 1024 by 600 screen that starts at 0,0, right() is 1023 and bottom() 599, so the
      // corner goes to 923,499 and nearly all of the window would lie outside. It is moved while
      // hidden, so that showing it has to bring it back.
      window->move(screen.right() - 100, screen.bottom() - 100);
      window->show();
      QCoreApplication::processEvents();
    }
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << (placed ? "placed " : "") << frame.x() << "," << frame.y() << " "
                                        << frame.width() << "x" << frame.height();
  }
}

TEST_P(LookoutWindow, EveryButtonOnANetbookScreenAndTheWidthStaysPut) {
  app = SubnetScan("192.168.100.*", 100, 254);
  auto window = Open(dir.path());
  if (!tessera::testkit::kPaintWindows) return;  // an unshown window lays nothing out
  QCoreApplication::processEvents();
  const QRect screen = window->screen()->availableGeometry();
  for (QPushButton* button :
       {window->refreshButton(), window->visitButton(), window->updateButton(), window->exitButton()}) {
    // A button's own position is relative to its parent, so it is turned into screen coordinates
    // before it is compared with the screen.
    const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(screen.contains(place)) << button->text().toStdString() << " at " << place.x() << ","
                                        << place.y() << " " << place.width() << "x" << place.height();
  }
  SaveScreenshot(*window, "lookout_netbook." + Lang());

  // The longest label of a scan, at the screen's width and narrower: the label gives way.
  DeviceRecord report;
  // Only the address is filled in: the report is there for the label, which names the address last
  // scanned. Three-digit numbers throughout make that text long.
  report.ip = "192.168.100.254";
  for (const int width : {screen.width(), 640}) {
    window->resize(width, window->height());
    QCoreApplication::processEvents();
    // Shows that the window accepts this width at all. Without it, a window held wider by its
    // contents would be blamed on the label below.
    ASSERT_EQ(window->width(), width);
    window->HandleScanResult(report);
    QCoreApplication::processEvents();
    // The width is checked again after the new text, as a label that insisted on its full length
    // would push the window wider.
    EXPECT_EQ(window->width(), width);
    EXPECT_EQ(window->statusLabel()->text().toStdString(), FormatStatusLabel(window->Settings(), report.ip));
  }
}

TEST_P(LookoutWindow, StartWithoutAutoscanWaitsForTheUser) {
  app.autoscan = false;
  auto window = Open(MakePackage(dir, "update7", "4.26"));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs.settingsShown, 0);
  EXPECT_FALSE(window->IsScanning());
  // Before the first scan the button carries the template's text; after one it carries
  // IDS_START_SEARCH.
  EXPECT_EQ(window->refreshButton()->text().toStdString(), WindowString(kMainTemplate, 1004));
  EXPECT_EQ(window->statusLabel()->text().toStdString(), LookoutText(IDS_LABEL_SCAN10));
  EXPECT_FALSE(window->visitButton()->isEnabled());
  EXPECT_TRUE(window->updateButton()->isEnabled());  // Firmhand is there
  EXPECT_TRUE(window->settingsButton()->isEnabled());
  EXPECT_TRUE(SameIcon(window->refreshButton()->icon(), LookoutIcon(kIconSearch)));
  EXPECT_TRUE(SameIcon(window->visitButton()->icon(), LookoutIcon(kIconVisit)));
  EXPECT_TRUE(SameIcon(window->updateButton()->icon(), LookoutIcon(kIconUpdate)));
  EXPECT_TRUE(SameIcon(window->settingsButton()->icon(), LookoutIcon(kIconSettings)));
  EXPECT_TRUE(SameIcon(window->windowIcon(), LookoutIcon(kIconMain)));
  EXPECT_GE(window->width(), 600);

  // Firmhand with no row selected: started without an address.
  window->updateButton()->click();
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_TRUE(shell.starts[0].args.empty());
}

TEST_P(LookoutWindow, ScanListsDevicesWithTheirTexts) {
  app = SubnetScan("192.168.7.*", 1, 5);
  admin = true;
  prober.Add(StatusDevice("192.168.7.2", "AX320", kUpdateAvailable));
  prober.Add(StatusDevice("192.168.7.4", "AX310e", kUpdateNotPossible));
  DeviceRecord denied;
  denied.ip = "192.168.7.5";
  denied.name = ScannerText(IDS_ACCESS_DENIED);
  // A refused login still makes a valid record, so it gets a row, with the refusal in place of the
  // name and the other texts empty.
  denied.valid = denied.rest = true;
  prober.Add(denied);
  prober.Add(StatusDevice("10.10.10.10", "KRX2 4MB", kUpdateNone));
  auto window = Open(dir.path());
  std::vector<int> progress;
  // Connected before the scan starts, so that the first step is recorded too.
  QObject::connect(window->progress(), &QProgressBar::valueChanged,
                   [&](int value) { progress.push_back(value); });
  ScanAndWait(*window);
  // One step per probe (5 hosts and 10.10.10.10), the end reached with the last report.
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));

  ASSERT_EQ(window->list()->rowCount(), 4);
  // The probes may report in any order, so the rows are looked up by address. at() throws for an
  // address that is missing, where [] would silently give row 0.
  std::map<std::string, int> rowOf;
  for (int r = 0; r < 4; ++r) rowOf[Cell(*window, r, 5)] = r;
  const int available = rowOf.at("192.168.7.2");
  EXPECT_EQ(Cell(*window, available, 0), "AX320");
  EXPECT_EQ(Cell(*window, available, 1), "4.26");
  EXPECT_EQ(Cell(*window, available, 2), Lang() == "de" ? "Verfügbar (4.30)" : "Available (4.30)");
  EXPECT_EQ(Cell(*window, available, 3), "Velmor (7)");
  EXPECT_EQ(Cell(*window, available, 4), "00:20:85:00:00:2");
  EXPECT_EQ(Cell(*window, available, 6), "Server room");
  EXPECT_EQ(Cell(*window, rowOf.at("192.168.7.4"), 2), Lang() == "de" ? "Nicht möglich" : "Not possible");
  EXPECT_EQ(Cell(*window, rowOf.at("192.168.7.5"), 0),
            Lang() == "de" ? "Zugriff verweigert!" : "Access denied!");
  EXPECT_EQ(Cell(*window, rowOf.at("192.168.7.5"), 1), "");

  // Finished: row 0 selected, buttons by its state, idle again.
  EXPECT_EQ(HighlightedRow(*window), 0);
  EXPECT_EQ(window->Devices().Selected(), 0);
  EXPECT_TRUE(window->visitButton()->isEnabled());
  EXPECT_EQ(window->refreshButton()->text().toStdString(), LookoutText(IDS_START_SEARCH));
  EXPECT_TRUE(window->settingsButton()->isEnabled());
  EXPECT_EQ(window->progress()->value(), 0);
  EXPECT_EQ(window->statusLabel()->text().toStdString(), FormatStatusLabel(window->Settings(), ""));
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(dialogs.noRouteShown, 0);
}

TEST_P(LookoutWindow, NothingFoundShowsTheNoDeviceRowAndNoRoute) {
  app.autoscan = false;
  dialogs.noRouteAnswer = false;
  auto window = Open(dir.path());
  ScanAndWait(*window);
  ASSERT_EQ(window->list()->rowCount(), 1);
  EXPECT_EQ(Cell(*window, 0, 0), Lang() == "de" ? "Kein Gerät gefunden" : "No device found");
  EXPECT_EQ(window->Devices().SelectedDevice(), nullptr);
  EXPECT_FALSE(window->visitButton()->isEnabled());
  // After a scan without a device, Update depends on Firmhand being in the program folder, and
  // here it is not.
  EXPECT_FALSE(window->updateButton()->isEnabled());  // no Firmhand in this folder
  EXPECT_EQ(dialogs.noRouteShown, 1);

  // A late report: its row replaces "No device found".
  window->HandleScanResult(StatusDevice("192.168.7.9", "AX320", kUpdateNone));
  ASSERT_EQ(window->list()->rowCount(), 1);
  EXPECT_EQ(Cell(*window, 0, 0), "AX320");
}

TEST_P(LookoutWindow, NoRouteCheckBoxSwitchesItOffForTheRun) {
  app.autoscan = false;
  auto window = Open(dir.path());
  dialogs.noRouteAnswer = std::nullopt;  // closed without OK: asked again
  ScanAndWait(*window);
  ScanAndWait(*window);
  EXPECT_EQ(dialogs.noRouteShown, 2);
  dialogs.noRouteAnswer = false;  // OK with the box clear: asked again
  ScanAndWait(*window);
  EXPECT_EQ(dialogs.noRouteShown, 3);
  dialogs.noRouteAnswer = true;  // OK with the box ticked: not again in this run
  // The first of these two scans still asks, and the ticked box in its answer silences the second:
  // from 3 the count goes to 4, not 5.
  ScanAndWait(*window);
  ScanAndWait(*window);
  EXPECT_EQ(dialogs.noRouteShown, 4);
  EXPECT_TRUE(app.noRouteOff);
}

TEST_P(LookoutWindow, NoRouteNeitherForAdministratorsNorWhen10Answered) {
  app.autoscan = false;
  admin = true;
  auto window = Open(dir.path());
  ScanAndWait(*window);
  admin = false;
  prober.Add(StatusDevice("10.10.10.10", "AX320", kUpdateNone));
  ScanAndWait(*window);
  EXPECT_EQ(dialogs.noRouteShown, 0);
}

TEST_P(LookoutWindow, StopEndsTheScanAtOnce) {
  app = SubnetScan("192.168.7.*", 1, 30);
  // Hosts 1 to 3 report at once and 4 to 30 hang, which gives the scan a steady middle to look at
  // and stop in.
  for (int host = 1; host <= 30; ++host) {
    const std::string ip = "192.168.7." + std::to_string(host);
    prober.Add(StatusDevice(ip, "AX320", kUpdateNone));
    if (host > 3) prober.Hold(ip);
  }
  auto window = Open(dir.path());
  window->refreshButton()->click();
  ASSERT_TRUE(WaitFor([&] { return window->list()->rowCount() >= 3 && prober.Probed() >= 10; }));
  EXPECT_TRUE(window->IsScanning());
  EXPECT_EQ(window->refreshButton()->text().toStdString(), LookoutText(IDS_STOP_SEARCH));
  EXPECT_FALSE(window->settingsButton()->isEnabled());
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  EXPECT_TRUE(SameIcon(window->refreshButton()->icon(), LookoutIcon(kIconStop)));
  const std::string label = window->statusLabel()->text().toStdString();
  EXPECT_NE(label.find(LookoutText(IDS_LABEL_SCANNING)), std::string::npos) << label;
  SaveScreenshot(*window, "lookout_scanning." + Lang());

  window->refreshButton()->click();  // stop
  EXPECT_FALSE(window->IsScanning());
  const int rows = window->list()->rowCount();
  // The held probes return their devices when they are stopped, so a fourth row would mean that a
  // report got through after the stop.
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(window->refreshButton()->text().toStdString(), LookoutText(IDS_START_SEARCH));
  EXPECT_TRUE(window->refreshButton()->isEnabled());
  EXPECT_TRUE(window->settingsButton()->isEnabled());
  EXPECT_EQ(window->progress()->value(), 0);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(SameIcon(window->refreshButton()->icon(), LookoutIcon(kIconSearch)));
  // The label keeps its last text, scanning part and address included.
  EXPECT_NE(window->statusLabel()->text().toStdString().find(LookoutText(IDS_LABEL_SCANNING) + "192.168.7."),
            std::string::npos);
  EXPECT_EQ(dialogs.noRouteShown, 1);  // the check still runs after a stop
  for (int host = 4; host <= 30; ++host) prober.Release("192.168.7." + std::to_string(host));
  // Handles whatever the ended probes may have queued for the window, so that a late row would
  // show up in the next check.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(window->list()->rowCount(), rows);  // nothing after the stop
}

TEST_P(LookoutWindow, StopAtAnyMomentFinishesEveryScanOnce) {
  app = SubnetScan("192.168.7.*", 1, 20);
  for (int host = 1; host <= 20; ++host) {
    prober.Add(StatusDevice("192.168.7." + std::to_string(host), "AX320", kUpdateNone));
  }
  dialogs.noRouteAnswer = false;
  auto window = Open(dir.path());
  // Stops after 0 to 21 reports: before the first, amid them, with the end on its way.
  for (int reports = 0; reports <= 21; ++reports) {
    // Every round starts from an idle window, as the round before it checked.
    window->refreshButton()->click();
    WaitFor([&] { return !window->IsScanning() || window->progress()->value() >= reports; });
    // Clicked only while scanning, since on an idle window the same button would start another
    // scan.
    if (window->IsScanning()) window->refreshButton()->click();
    EXPECT_FALSE(window->IsScanning());
    EXPECT_EQ(dialogs.noRouteShown, reports + 1) << reports;  // one finish per scan
    EXPECT_TRUE(window->refreshButton()->isEnabled());
  }
}

TEST_P(LookoutWindow, SortingKeepsTheSelectedDevice) {
  app = SubnetScan("192.168.7.*", 8, 11);
  app.scan10 = false;
  for (int host = 8; host <= 11; ++host) {
    prober.Add(StatusDevice("192.168.7." + std::to_string(host), "AX320", kUpdateNone));
  }
  auto window = Open(dir.path());
  ScanAndWait(*window);
  ASSERT_EQ(window->list()->rowCount(), 4);

  window->list()->horizontalHeader()->sectionClicked(kIpColumn);
  std::vector<std::string> order;
  for (int r = 0; r < 4; ++r) order.push_back(Cell(*window, r, kIpColumn));
  EXPECT_EQ(order, (std::vector<std::string>{"192.168.7.8", "192.168.7.9", "192.168.7.10", "192.168.7.11"}));

  window->list()->selectRow(1);  // 192.168.7.9
  EXPECT_EQ(window->Devices().SelectedDevice()->ip, "192.168.7.9");
  window->list()->horizontalHeader()->sectionClicked(kIpColumn);  // descending
  EXPECT_EQ(Cell(*window, 0, kIpColumn), "192.168.7.11");
  // The device moves from row 1 to row 2, so a selection kept by row number would now name
  // 192.168.7.10. The device list, the highlight and Visit must all follow the device.
  EXPECT_EQ(window->Devices().SelectedDevice()->ip, "192.168.7.9");
  EXPECT_EQ(Cell(*window, HighlightedRow(*window), kIpColumn), "192.168.7.9");
  window->visitButton()->click();
  EXPECT_EQ(shell.urls, std::vector<std::string>{"http://192.168.7.9"});

  // A new scan lists its rows as they are found: no column shows a sort arrow, and a click
  // on the column sorted before sorts ascending.
  ScanAndWait(*window);
  EXPECT_FALSE(window->list()->horizontalHeader()->isSortIndicatorShown());
  window->list()->horizontalHeader()->sectionClicked(kIpColumn);
  EXPECT_TRUE(window->list()->horizontalHeader()->isSortIndicatorShown());
  EXPECT_EQ(window->list()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Cell(*window, 0, kIpColumn), "192.168.7.8");
}

TEST_P(LookoutWindow, KeyboardTabLeavesTheListAndSpaceStopsWithoutStartingFirmhand) {
  app = SubnetScan("192.168.7.*", 8, 10);
  app.scan10 = false;
  for (int host = 8; host <= 10; ++host) {
    prober.Add(StatusDevice("192.168.7." + std::to_string(host), "AX320", kUpdateNone));
  }
  auto window = Open(MakePackage(dir, "update7", "4.26"));  // Firmhand there: Update is enabled
  if (!tessera::testkit::kPaintWindows) return;             // an unshown window takes no keys
  ASSERT_TRUE(ActivateWindow(*window));
  ScanAndWait(*window);
  ASSERT_EQ(QApplication::focusWidget(), window->list());  // the end of a scan focuses the list
  const int selected = window->Devices().Selected();
  ASSERT_GE(selected, 0);

  // Tab walks the template's order and leaves the selection alone.
  const std::map<const QWidget*, std::string> names = {
      {window->exitButton(), "Exit"},         {window->list(), "list"},
      {window->settingsButton(), "Settings"}, {window->refreshButton(), "Start"},
      {window->visitButton(), "Visit"},       {window->updateButton(), "Update"}};
  // Six presses go once round all six widgets and end on the list again, so a widget that holds on
  // to Tab or is left out shows up.
  EXPECT_EQ(TabWalk(window->list(), 6, names),
            (std::vector<std::string>{"Settings", "Start", "Visit", "Update", "Exit", "list"}));
  EXPECT_EQ(window->Devices().Selected(), selected);

  // Space starts a scan, Space stops it, Space starts the next: the focus stays on the button.
  for (int host = 8; host <= 10; ++host) prober.Hold("192.168.7." + std::to_string(host));
  window->refreshButton()->setFocus();
  for (const bool scanning : {true, false, true, false}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(window->IsScanning(), scanning);
    // If starting or stopping moved the focus to another button, the next Space would press that
    // one, and Update would start Firmhand.
    EXPECT_EQ(QApplication::focusWidget(), window->refreshButton());
  }
  EXPECT_TRUE(shell.starts.empty());
}

TEST_P(LookoutWindow, VisitOpensRestDevicesOverHttpsWhenOn) {
  app.autoscan = false;
  app.scan10 = true;
  DeviceRecord rest = StatusDevice("10.10.10.10", "AX330", kUpdateNone);
  rest.rest = true;
  prober.Add(rest);
  auto window = Open(dir.path());
  ScanAndWait(*window);
  window->visitButton()->click();
  // Set before the second window is opened, so that this one starts with HTTPS off; the device and
  // the prober stay the same.
  app.useHttps = false;
  auto plain = Open(dir.path());
  ScanAndWait(*plain);
  plain->visitButton()->click();
  EXPECT_EQ(shell.urls, (std::vector<std::string>{"https://10.10.10.10", "http://10.10.10.10"}));
}

TEST_P(LookoutWindow, UpdateHandsTheSelectedDeviceOver) {
  app.autoscan = false;
  prober.Add(StatusDevice("10.10.10.10", "AX320", kUpdateNone));
  const std::string package = MakePackage(dir, "update7", "4.26");
  auto window = Open(package);
  ScanAndWait(*window);
  ASSERT_TRUE(window->updateButton()->isEnabled());
  window->updateButton()->click();
  ASSERT_EQ(shell.starts.size(), 1u);
  // Firmhand is taken from the folder the window was opened on. The address comes from row 0,
  // which the end of the scan selects.
  EXPECT_EQ(shell.starts[0].program, package + "/firmhand");
  EXPECT_EQ(shell.starts[0].args, (std::vector<std::string>{"-ip", "10.10.10.10"}));
}

TEST_P(LookoutWindow, SettingsTakenBackAfterOk) {
  app.autoscan = false;
  // Stands for a user who changes the settings and presses OK; returning false would be Cancel.
  dialogs.editSettings = [](ScanSettings& s) {
    s.subnet = "10.1.2.*";
    s.rangeStart = 3;
    s.rangeEnd = 9;
    s.scanSubnet = 1;
    s.scan10 = 0;
    s.user = "operator";
    return true;
  };
  auto window = Open(dir.path());
  window->settingsButton()->click();
  EXPECT_EQ(window->statusLabel()->text().toStdString(),
            LookoutFormat(IDS_LABEL_NETWORK, "10.1.2.", 3, "10.1.2.", 9));
  EXPECT_EQ(window->User(), "operator");
  window->exitButton()->click();
  EXPECT_EQ(app.selSubnet, "10.1.2.*");
  EXPECT_EQ(app.rangeStart, 3);
  // The computer's own subnet, reported by Open, comes first and the one entered in the dialog is
  // added after it.
  EXPECT_EQ(app.storedSubnets, (std::vector<std::string>{"192.168.7.*", "10.1.2.*"}));
}

TEST_P(LookoutWindow, AboutEntryOpensTheAboutBox) {
  app.autoscan = false;
  auto window = Open(dir.path());
  auto* menu = window->findChild<QMenuBar*>();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text().toStdString(), LookoutText(IDS_ABOUTBOX));
  // The entry sits in the menu bar itself and opens no menu, so triggering it is the whole click.
  menu->actions()[0]->trigger();
  EXPECT_EQ(dialogs.aboutShown, 1);
}

TEST_P(LookoutWindow, ExitDuringAScanStopsIt) {
  app.autoscan = false;
  // Never released: the probe ends only because leaving the window asks it to stop, so Exit has to
  // work without an answer from the host.
  prober.Hold("10.10.10.10");
  auto window = Open(dir.path());
  window->refreshButton()->click();
  // Exit has to meet a probe that is already waiting, not a scan that has yet to begin one.
  ASSERT_TRUE(WaitFor([&] { return prober.Probed() == 1; }));
  window->exitButton()->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->IsScanning());
  EXPECT_EQ(dialogs.noRouteShown, 0);  // leaving asks nothing
}

TEST_P(LookoutWindow, LateReportWhileNoRouteIsOpenNeitherHangsNorGetsLost) {
  app.autoscan = false;
  ScanTimings timings;
  timings.probeWaitPollMs = 5;
  timings.probeWaitLimitMs = 50;  // the end of the scan does not wait for the held probe
  prober.Add(StatusDevice("10.10.10.10", "AX320", kUpdateNone));
  prober.Hold("10.10.10.10");
  auto window = Open(dir.path());
  // Open sets timings of its own, so these have to follow it, and they must be in place before the
  // scan starts.
  window->Engine().SetTimings(timings);
  dialogs.noRouteAnswer = false;
  // The report comes while the question is open and waits for it to close.
  dialogs.onNoRoute = [&] { prober.Release("10.10.10.10"); };
  window->refreshButton()->click();
  // The scan gives up on the held probe after 50 ms and asks the question, and the answer script
  // releases the probe. Its report must then replace the "No device found" row, which is why a
  // single row is expected below.
  ASSERT_TRUE(WaitFor([&] { return dialogs.noRouteShown == 1 && Cell(*window, 0, 0) == "AX320"; }));
  EXPECT_EQ(window->list()->rowCount(), 1);
  EXPECT_FALSE(window->IsScanning());
}

}  // namespace
