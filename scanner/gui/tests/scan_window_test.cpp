// Lookout's window scanning fake adapters in a private network namespace: status-page and
// REST adapters on loopback addresses and at 10.10.10.10, the update server, a REST login
// that is refused, and hosts without an adapter.
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "scanner/gui/lookout_dlg.h"
#include "scanner/gui/tests/both_languages.h"
#include "scanner/gui/tests/list_cells.h"
#include "scanner/lookout_texts.h"
#include "testbed/http_peer.h"
#include "tests/testkit/lookout_window_fakes.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::PrivateNetwork;
using tessera::testkit::WaitFor;

class ScanWindow : public InBothLanguages {
 protected:
  static void SetUpTestSuite() {
    // The namespace comes before Qt starts any thread of its own.
    PrivateNetwork().add_address("10.10.10.10");
    SetUpQt();
  }

  // The window's world: recorded, without administrator rights, a route or subnets of its own.
  LookoutPeers Peers(const LookoutConfig& config = LookoutConfig{}) {
    return LookoutPeers{shell,   boxes,
                        dialogs, dir.path(),
                        config,  [] { return false; },
                        [] {},   [] { return std::vector<std::string>(); }};
  }

  tessera::testkit::TempDir dir;
  RecordingShell shell;
  ScriptedBoxes boxes;
  ScriptedDialogs dialogs;
  PrivateNetwork network;
};

INSTANTIATE_TEST_SUITE_P(Languages, ScanWindow, kBothLanguages, LanguageName);

TEST_P(ScanWindow, AdaptersOfEveryKindAreListedWithTheirUpdateState) {
  const auto tls = testbed::make_self_signed_certificate(dir.path());
  ASSERT_TRUE(tls);

  testbed::StatusPageFields current;
  current.firmware = "AX310 v 4.26.07 (DE)";
  current.mac = "00-20-85-00-00-02";
  testbed::StatusPageAdapter upToDate("127.0.7.2", testbed::make_status_page(current));
  testbed::StatusPageFields old = current;
  old.hardware = "AX310e";
  old.firmware = "AX310 v 3.99.07 (DE)";
  old.mac = "00-20-85-00-00-03";
  testbed::StatusPageAdapter tooOld("127.0.7.3", testbed::make_status_page(old));
  testbed::RestAdapterConfig restConfig;
  restConfig.password = "test-login";
  testbed::RestAdapter rest("127.0.7.4", restConfig, tls);
  testbed::RestAdapterConfig otherLogin = restConfig;
  otherLogin.password = "someone-else";
  testbed::RestAdapter denied("127.0.7.5", otherLogin, tls);
  testbed::StatusPageFields atDefault = current;
  atDefault.hardware = "AX310e";
  atDefault.mac = "00-20-85-00-00-10";
  testbed::StatusPageAdapter newer("10.10.10.10", testbed::make_status_page(atDefault));
  testbed::UpdateServer updates("127.0.7.250", {{"7", "4.26"}, {"14", "4.30"}, {"AX330", "4.10"}});

  LookoutSettings app = SubnetScan("127.0.7.*", 1, 6);
  LookoutConfig config;
  config.restUser = "admin";
  config.restPassword = "test-login";
  config.updateHost = updates.host();
  CLookoutDlg window(app, Peers(config));
  tessera::testkit::ShowWindow(window);
  window.refreshButton()->click();
  WaitFor([&] { return !window.IsScanning(); });
  ASSERT_FALSE(window.IsScanning());

  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& row : window.Devices().Rows()) {
    ASSERT_TRUE(row.device);
    rows[row.device->ip] = row.cells;
  }
  ASSERT_EQ(rows.size(), 5u);
  const bool de = Lang() == "de";
  EXPECT_EQ(rows["127.0.7.2"],
            (std::vector<std::string>{"AX320", "4.26", de ? "Nicht nötig" : "Up to date", "Voltra (07)",
                                      "00-20-85-00-00-02", "127.0.7.2", "Server room"}));
  EXPECT_EQ(rows["127.0.7.3"][2], de ? "Nicht möglich" : "Not possible");
  EXPECT_EQ(rows["127.0.7.4"][0], "AX330");
  EXPECT_EQ(rows["127.0.7.4"][2], de ? "Nicht nötig" : "Up to date");
  EXPECT_EQ(rows["127.0.7.5"][0], de ? "Zugriff verweigert!" : "Access denied!");
  EXPECT_EQ(rows["10.10.10.10"][2], de ? "Verfügbar (4.30)" : "Available (4.30)");
  EXPECT_EQ(dialogs.noRouteShown, 0);  // 10.10.10.10 answered
  tessera::testkit::SaveScreenshot(window, "lookout_scan_adapters." + Lang());
  // On this screen (800 px wide) the window is narrower than its template: the versions,
  // update states, MACs and addresses are still whole.
  if (tessera::testkit::kPaintWindows) {
    for (int r = 0; r < window.list()->rowCount(); ++r) {
      for (const int column : {1, 2, 4, 5}) {
        EXPECT_TRUE(ShowsWhole(*window.list(), r, column))
            << '"' << window.list()->item(r, column)->text().toStdString() << "\" in "
            << window.list()->columnWidth(column) << " px";
      }
    }
  }

  // Visit: the REST adapter over HTTPS, a status-page adapter over HTTP.
  for (int r = 0; r < window.list()->rowCount(); ++r) {
    const std::string ip = window.list()->item(r, kIpColumn)->text().toStdString();
    if (ip != "127.0.7.4" && ip != "127.0.7.2") continue;
    window.list()->selectRow(r);
    window.visitButton()->click();
  }
  std::sort(shell.urls.begin(), shell.urls.end());
  EXPECT_EQ(shell.urls, (std::vector<std::string>{"http://127.0.7.2", "https://127.0.7.4"}));
}

TEST_P(ScanWindow, NoAdapterAnywhereListsNoDeviceFound) {
  LookoutSettings app = SubnetScan("127.0.8.*", 1, 3);  // refused at once: nothing listens there
  dialogs.noRouteAnswer = false;
  CLookoutDlg window(app, Peers());
  tessera::testkit::ShowWindow(window);
  window.refreshButton()->click();
  WaitFor([&] { return !window.IsScanning(); });
  ASSERT_FALSE(window.IsScanning());
  ASSERT_EQ(window.list()->rowCount(), 1);
  EXPECT_EQ(window.list()->item(0, 0)->text().toStdString(), LookoutText(IDS_NO_DEVICE));
  EXPECT_EQ(dialogs.noRouteShown, 1);  // 10.10.10.10 was scanned and did not answer
  tessera::testkit::SaveScreenshot(window, "lookout_scan_nothing." + Lang());
}

TEST_P(ScanWindow, StopAmidSilentHostsIsImmediate) {
  network.add_silent_range("10.77.0.0/16");
  LookoutSettings app = SubnetScan("10.77.0.*", 1, 40);
  app.scan10 = false;
  CLookoutDlg window(app, Peers());
  tessera::testkit::ShowWindow(window);
  window.refreshButton()->click();
  WaitFor([&] { return window.Engine().IsProbeRunning(); });
  ASSERT_TRUE(window.IsScanning());
  const auto stop = std::chrono::steady_clock::now();
  window.refreshButton()->click();
  const auto took = std::chrono::steady_clock::now() - stop;
  EXPECT_FALSE(window.IsScanning());
  EXPECT_FALSE(window.Engine().IsProbeRunning());
  // Far below one connect time-out (3 s) even on a loaded machine; the engine's own aim is 0.5 s.
  EXPECT_LT(took, 2500ms);
  EXPECT_EQ(window.list()->item(0, 0)->text().toStdString(), LookoutText(IDS_NO_DEVICE));
  EXPECT_EQ(window.refreshButton()->text().toStdString(), LookoutText(IDS_START_SEARCH));
}

}  // namespace
