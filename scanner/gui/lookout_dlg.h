#pragma once
// CLookoutDlg, Lookout's one window: the device list, the status label and progress bar,
// scans started and stopped, web pages of devices and the hand-over to the firmware
// update. What it decides lives in the rules beside the core (device_list.h, scan_view.h,
// settings_form.h, firmware_handover.h); the engine's reports reach it on its own thread only.
#include <QDialog>

#include <array>
#include <functional>
#include <string>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"
#include "platform/qt/frame_fit.h"
#include "scanner/device_list.h"
#include "scanner/firmhand_package.h"
#include "scanner/gui/lookout_dialogs.h"
#include "scanner/scan_engine.h"
#include "scanner/scan_settings.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// What the window uses of the world around it; the program gives the real ones, tests
// their own.
struct LookoutPeers {
  platform::DesktopShell& shell;
  platform::MessageBoxes& boxes;
  LookoutDialogs& dialogs;
  std::string programDir;                                  // where Firmhand and its package are looked for
  LookoutConfig config;                                    // default login, update and web hosts
  std::function<bool()> isAdmin;                           // may this user add routes?
  std::function<void()> addRoute;                          // the route to 10.10.10.10
  std::function<std::vector<std::string>()> localSubnets;  // "a.b.c.*" of this PC
};

class CLookoutDlg : public QDialog {
 public:
  // app: the stored settings of the run; the window reads them at start and writes them
  // back when it ends (noRouteOff too).
  CLookoutDlg(LookoutSettings& app, LookoutPeers peers, QWidget* parent = nullptr);
  ~CLookoutDlg() override;

  // The handlers of the window's buttons and list.
  void OnBnClickedRefresh();
  void OnBnClickedSettings();
  void OnBnClickedVisit();
  void OnBnClickedUpdate();
  void OnColumnClicked(int column);
  void UpdateButtons(int index);
  void ShowAbout();

  // Exit and Escape: the scan is stopped first.
  void accept() override;
  void reject() override;

  // The engine's report of one host or of the scan's end, on the window thread.
  void HandleScanResult(const DeviceRecord& record);
  // The engine, for tests that set its prober and waits.
  CScanThread& Engine() { return scan_; }

  const DeviceList& Devices() const { return devices_; }
  const ScanSettings& Settings() const { return scanSettings_; }
  bool IsScanning() const { return scanning_; }
  const std::string& User() const { return scanSettings_.user; }
  const FirmhandLocation& Firmhand() const { return firmhand_; }

  QTableWidget* list() const { return list_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* settingsButton() const { return settings_; }
  QPushButton* visitButton() const { return visit_; }
  QPushButton* updateButton() const { return update_; }
  QPushButton* exitButton() const { return exit_; }

 protected:
  // The whole window, frame included, on the screen's free area: at each show, and again
  // when the window manager makes the frame known (by a move or a resize).
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildWindow();
  // Fits the window and its frame into the screen's free area when the frame's size is new.
  void KeepFrameOnScreen();
  // Shares the list's width out among the columns (ColumnWidths).
  void FitColumns();
  void OnFirstStart();
  void StartScan();
  // StopScan with the wait cursor: probes and the scan thread end, the window keeps
  // serving their last reports meanwhile. True when the window must finish the scan.
  bool StopScan();
  void FinishScan();
  void SetIdle();
  void AddDeviceRow(const DeviceRecord& record);
  void ShowRows();
  void ShowSelection();
  // The header's sort arrow, on the column the rows are sorted by; none while unsorted.
  void ShowSortOrder();
  void RefreshStatusLabel(const std::string& suffix = std::string());
  // Ends the window; a close asked for while a stop pumps events waits for its end.
  void Close(int result);
  void OnDestroy();

  LookoutSettings& app_;
  LookoutPeers peers_;
  ScanSettings scanSettings_;
  CScanThread scan_;
  DeviceList devices_;
  FirmhandLocation firmhand_;
  bool found10_ = false;
  bool scanning_ = false;
  bool busy_ = false;  // a start or stop of the engine is pumping events
  bool ended_ = false;
  int closeAfterStop_ = -1;  // a close asked for while busy
  bool showingRows_ = false;
  platform::FrameTracker frame_;                 // the frame the window was last fitted with
  std::array<int, kColumnCount> columnLeast_{};  // LeastColumnWidths, measured once

  QTableWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* exit_ = nullptr;
  QPushButton* settings_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* configure_ = nullptr;
  QPushButton* visit_ = nullptr;
  QPushButton* update_ = nullptr;
};

// The ScanResultProc of the window: hands the record to the window's thread and waits
// until the window has taken it.
int OnScanResult(const DeviceRecord& record, void* dialog);
