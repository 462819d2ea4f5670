// The whole update road, shown: simulated adapters in a private network namespace (status
// pages, a REST API, and at 10.10.10.10 the adapter's UDP text protocol with its FTP server),
// the maker's update server and download host; Lookout scans them and lists their update
// states, hands 10.10.10.10 over to Firmhand, which updates it keeping its configuration, and
// a second scan lists it with the new version.
//
// Without --interactive the road runs by itself on the offscreen platform: the real windows,
// driven like a user, each step printed as it happens and every window saved as a picture in
// the output folder. With --interactive (and a display) the peers serve and the real programs
// open for the user to click through. Exit code 0 when the road reached its end.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scanner/gui/lookout_dlg.h"
#include "scanner/scanner_texts.h"
#include "testbed/clock_commands.h"
#include "testbed/flashdisk_reader.h"
#include "testbed/http_peer.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/adapter_versions.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/lookout_window_fakes.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/scrambled_file.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/color_progress_ctrl.h"
#include "wizard/gui/finish_page.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/gui/flash_page.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessera::testkit::kNewVersionText;
using tessera::testkit::kOldVersionText;
using tessera::testkit::TempDir;
using tessera::testkit::WaitFor;

constexpr const char* kUpdated = "10.10.10.10";
constexpr std::uint16_t kUdpPort = 4000;
constexpr const char* kSubnet = "127.0.9.*";
constexpr const char* kUpdateHost = "127.0.9.250";
constexpr const char* kDownloadHost = "127.0.9.251";
// The build's own, so that the programs run by the user read the model databases too.
constexpr unsigned char kScrambleTable[8] = {TESSERA_PROFILE_SCRAMBLE_TABLE};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Step(const std::string& text) { std::cout << "\n=== " << text << std::endl; }
// Indented, every line of it.
void Say(const std::string& text) {
  std::string indented = "    ";
  for (const char c : text) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
  std::cout << indented << std::endl;
}
void Require(bool holds, const std::string& what) {
  if (!holds) throw Failure(what);
}

// The package folder Lookout and Firmhand run from: the suite's tools, and firmware 4.30 for
// the adapter type 7 (AX320) with its boot loader, UPS model database and default configuration.
void MakePackage(const TempDir& package) {
  for (const char* program : {"firmhand", "tessflash", "tessdisk", "tessmonLight", "lookout"}) {
    const std::string built = std::string(TESSERA_PACKAGE_DIR) + "/" + program;
    if (!fs::exists(built)) throw Failure(built + " is not built");
    fs::copy_file(built, package.file(program));
  }
  package.write(
      "firmhand.ini",
      "[Settings]\r\nVendorMacPrefix=00-11-22\r\nUDPWait=10\r\n"
      "Warning=Do not switch the UPS off while its adapter is being updated!|128,0,0\r\n"
      "[AdapterTypes]\r\nadap00=7|ax320|AX 320|The network adapter of the Volta series\r\n"
      "[ax320]\r\nfiles=fw\\ax320\r\nhecfile=hec.bin|hec.bin\r\neboot=eboot.nb0\r\n"
      "voltkeepcfg=defaults\\ax320.cfg\r\nconfigfiles=snmp.cfg\r\ndisksize=1280\r\nsettime=1|0\r\n");
  package.write("fw/ax320/version.txt", "4.30\r\n");
  package.write("fw/ax320/web/index.htm", "<html>4.30</html>");
  package.write("fw/ax320/snmp.cfg", "; SNMP defaults\r\ncommunity=public\r\n");
  package.write(
      "defaults/ax320.cfg",
      "DeviceType=7\r\nUpsModel=\r\nSystemName=Adapter\r\nNewFeature=on\r\nBattInstDate=01.01.2000\r\n");
  package.write("hec.bin", "hec");
  std::string eboot = kNewVersionText;
  eboot.resize(65536, '\0');
  package.write("eboot.nb0", eboot);
  const std::string database = tessera::testkit::scramble_lines(
      tessera::testkit::read_source_file("wizard/tests/data/firmware.ups.txt"), kScrambleTable);
  gzFile packed = gzopen(package.file("fw/ax320/upstyp.ups.gz").c_str(), "wb");
  Require(packed != nullptr &&
              gzwrite(packed, database.data(), static_cast<unsigned>(database.size())) ==
                  static_cast<int>(database.size()) &&
              gzclose(packed) == Z_OK,
          "cannot write the package's model database");
  WriteLogo(package, 60, 40);
}

// The FTP tree of the adapter at 10.10.10.10: firmware 4.26 with its configuration.
void MakeDeviceTree(const TempDir& device) {
  device.write("flash/version.txt", "4.26\r\n");
  device.write(
      "flash/voltkeep.cfg",
      "DeviceType=7\r\nUpsModel=Volta 3000\r\nSystemName=Server room 3\r\nBattInstDate=05.03.2020\r\n"
      "Event3=mains\r\nEventDisabled3=1\r\n");
  device.write("flash/ftp_accounts.txt", "service;operator\r\n");
  device.write("flash/upstyp.ups",
               tessera::testkit::scramble_lines(
                   tessera::testkit::read_source_file("wizard/tests/data/device.ups.txt"), kScrambleTable));
  device.write("flash/snmp.cfg", "; the device's SNMP settings\r\ncommunity=server-room\r\n");
  device.write("flash/web/old.htm", "<html>4.26</html>");
}

// Every peer of the road, serving from construction to destruction.
struct World {
  World(const tessera::testkit::PrivateNetwork& network, const TempDir& device, const TempDir& certificates) {
    network.add_address(kUpdated);
    const auto tls = testbed::make_self_signed_certificate(certificates.path());
    Require(tls.has_value(), "cannot make a certificate with openssl");
    restPassword = tessera::testkit::make_ftp_password();

    testbed::AdapterConfig config;
    config.version_text = kOldVersionText;
    config.updated_version_text = kNewVersionText;
    config.update_silence = 1500ms;  // each update restarts the adapter
    config.reset_silence = 1500ms;
    adapter = std::make_unique<testbed::SimAdapter>(kUpdated, kUdpPort, config);
    testbed::add_clock_commands(*adapter, clock);
    ftp = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{kUpdated, device.path(), {}, 21, "admin"});
    // Its web server shows the firmware the adapter runs now.
    page = std::make_unique<testbed::HttpPeer>(kUpdated, 80);
    page->route("GET", "/net.shtml", [this](const testbed::PeerRequest&) {
      testbed::StatusPageFields fields;
      fields.mac = "00-11-22-33-44-55";
      fields.location = "Server room 3";
      fields.firmware =
          adapter->config().version_text == kNewVersionText ? "AX310 v 4.30.02 (DE)" : "AX310 v 4.26.11 (DE)";
      testbed::PeerResponse answer;
      answer.body = testbed::make_status_page(fields);
      return answer;
    });

    testbed::StatusPageFields current;
    current.firmware = "AX310 v 4.30.02 (DE)";
    current.mac = "00-11-22-00-00-02";
    current.location = "Office";
    others.push_back(
        std::make_shared<testbed::StatusPageAdapter>("127.0.9.2", testbed::make_status_page(current)));
    testbed::StatusPageFields old = current;
    old.hardware = "AX310e";
    old.firmware = "AX310 v 3.99.07 (DE)";
    old.mac = "00-11-22-00-00-03";
    old.location = "Basement";
    others.push_back(
        std::make_shared<testbed::StatusPageAdapter>("127.0.9.3", testbed::make_status_page(old)));
    testbed::RestAdapterConfig rest;
    rest.password = restPassword;
    others.push_back(std::make_shared<testbed::RestAdapter>("127.0.9.4", rest, tls));

    updates = std::make_unique<testbed::UpdateServer>(
        kUpdateHost, std::map<std::string, std::string>{{"7", "4.30"}, {"14", "4.26"}, {"AX330", "4.10"}},
        80);
    downloads = std::make_unique<testbed::HttpPeer>(kDownloadHost, 443, tls);
    downloads->route("GET", "/firmhand/update7.zip", [](const testbed::PeerRequest&) {
      testbed::PeerResponse answer;
      answer.body = "PK\x05\x06" + std::string(18, '\0');  // an empty archive
      answer.content_type = "application/zip";
      return answer;
    });
  }

  LookoutConfig Config() const {
    return LookoutConfig{"admin", restPassword, updates->host(), kDownloadHost};
  }

  std::string restPassword;
  std::shared_ptr<testbed::DeviceClock> clock = std::make_shared<testbed::DeviceClock>();
  std::unique_ptr<testbed::SimAdapter> adapter;
  std::unique_ptr<tessera::testkit::FtpPeer> ftp;
  std::unique_ptr<testbed::HttpPeer> page;
  std::vector<std::shared_ptr<void>> others;
  std::unique_ptr<testbed::UpdateServer> updates;
  std::unique_ptr<testbed::HttpPeer> downloads;
};

void Describe(const World& world) {
  Step("Simulated adapters in a private network namespace");
  Say(std::string(kUpdated) + "   AX320 4.26: UDP text protocol on port " + std::to_string(kUdpPort) +
      ", FTP server (user admin) and status page");
  Say("127.0.9.2     AX320 4.30, status page");
  Say("127.0.9.3     AX310e 3.99, status page");
  Say("127.0.9.4     AX330, REST API over HTTPS");
  Say("update server " + world.updates->host() + ", download host https://" + kDownloadHost);
}

// The waits the product makes on this road however fast the adapter is: each of the two reboot
// waits probes first one timer period after the restart command, and each of the two tessflash
// runs listens about a second (20 x 50 ms) for a second adapter on the address.
constexpr double kMandatedWaitSeconds = 2 * RebootWait::Timing{}.periodMs / 1000.0 + 2 * 1.0;

class Road {
 public:
  Road(World& world, const TempDir& package) : world_(world), package_(package) {}

  // Lookout's scan of the subnet and 10.10.10.10; the rows as shown.
  void Scan(CLookoutDlg& window, const std::string& picture) {
    window.refreshButton()->click();
    Require(WaitFor([&] { return !window.IsScanning(); }), "the scan did not end");
    for (const auto& row : window.Devices().Rows()) {
      std::string line;
      for (const std::string& cell : row.cells) line += (line.empty() ? "" : " | ") + cell;
      Say(line);
    }
    Picture(window, picture);
  }

  std::string UpdateStateOf(const CLookoutDlg& window, const std::string& ip) const {
    for (const auto& row : window.Devices().Rows())
      if (row.device && row.device->ip == ip) return row.cells.at(2);
    return "(not listed)";
  }

  // The configuration in the image the adapter wrote to its flash disk, read back: the device's
  // settings merged into the new firmware's defaults.
  void ShowFlashedConfiguration() {
    const flashdisk_reader::Image image =
        flashdisk_reader::read_image(world_.adapter->uploaded("<FORMATDISK>"));
    Require(image.problems.empty(), "the flashed image is broken");
    const auto config = image.tree.find("/voltkeep.cfg");
    Require(config != image.tree.end(), "the flashed image has no voltkeep.cfg");
    Say("voltkeep.cfg as flashed:");
    std::string line;
    for (const char c : config->second.content) {
      if (c == '\r') continue;
      if (c != '\n') {
        line += c;
        continue;
      }
      Say("  " + line);
      line.clear();
    }
  }

  void Run() {
    const auto begun = std::chrono::steady_clock::now();
    LookoutSettings app = SubnetScan(kSubnet, 1, 6);
    CLookoutDlg lookout(
        app, LookoutPeers{shell_, boxes_, dialogs_, package_.path(), world_.Config(), [] { return false; },
                          [] {}, [] { return std::vector<std::string>(); }});
    tessera::testkit::ShowWindow(lookout);

    Step("Lookout scans " + std::string(kSubnet) + " (hosts 1 to 6) and " + kUpdated);
    Scan(lookout, "lookout_first_scan");
    Require(UpdateStateOf(lookout, kUpdated) == ScannerTextWith(IDS_UPDATE_AVAILABLE, "4.30"),
            "10.10.10.10 is not offered 4.30");

    Step("Lookout hands " + std::string(kUpdated) + " over to Firmhand");
    for (int r = 0; r < lookout.list()->rowCount(); ++r)
      if (lookout.list()->item(r, kIpColumn)->text().toStdString() == kUpdated) lookout.list()->selectRow(r);
    Picture(lookout, "lookout_selected");
    dialogs_.firmwareAnswer = FirmwareChoice::Update;
    lookout.updateButton()->click();
    Require(dialogs_.requests.size() == 1 && shell_.starts.size() == 1, "Lookout did not start Firmhand");
    Say("asked: " + dialogs_.requests[0].bodyText);
    Say("chosen: " + dialogs_.requests[0].updateText);
    std::string command = shell_.starts[0].program;
    for (const std::string& arg : shell_.starts[0].args) command += " " + arg;
    Say("started: " + command);

    Step("Firmhand updates " + std::string(kUpdated) + ", keeping its configuration");
    RunFirmhand(package_, shell_.starts[0].args, firmhand_, [&](CFirmhandDlg& sheet) { Drive(sheet); });
    Require(finished_, "Firmhand did not reach its end");
    fs::copy_file(package_.file("flash.log"), fs::current_path() / "flash.log",
                  fs::copy_options::overwrite_existing);
    Say("Firmhand's log: " + (fs::current_path() / "flash.log").string());
    ShowFlashedConfiguration();

    Step("Lookout scans again");
    Scan(lookout, "lookout_second_scan");
    const std::string state = UpdateStateOf(lookout, kUpdated);
    Require(state == ScannerText(IDS_UPDATE_UP_TO_DATE),
            "10.10.10.10 is listed as \"" + state + "\" after the update");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "the road took %.1f s; the waits the product must make on it: %.1f s", took,
                  kMandatedWaitSeconds);
    Say(summary);
    lookout.exitButton()->click();
  }

 private:
  template <class Widget>
  static Widget* Control(CTooltipPropertyPageEx* page, int id) {
    return qobject_cast<Widget*>(page->Control(id));
  }
  static int ActiveTemplate(const CWizardSheet& sheet) {
    return sheet.GetActivePage() ? sheet.GetActivePage()->TemplateId() : 0;
  }
  static std::string Text(CTooltipPropertyPageEx* page, int id) {
    return Control<QLineEdit>(page, id)->text().toStdString();
  }
  void Picture(QWidget& window, const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d_", ++pictures_);
    tessera::testkit::SaveScreenshot(window, number + name);
  }
  static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  void Drive(CFirmhandDlg& sheet) {
    auto* connection = sheet.GetPage(0);
    Require(ActiveTemplate(sheet) == kConnectionTemplate, "Firmhand did not open on its connection page");
    Say("connection: device " + Text(connection, 1022) + ", UDP port " + Text(connection, 1023) +
        ", FTP user " + Text(connection, 1010) + "; the user types the FTP password");
    auto* password = Control<QLineEdit>(connection, 1011);
    password->selectAll();
    QTest::keyClicks(password, QString::fromStdString(world_.ftp->password()));
    Picture(sheet, "firmhand_connection");
    Press(sheet.nextButton());
    Require(WaitFor([&] { return ActiveTemplate(sheet) == kInfoTemplate; }),
            "the connection check did not pass");

    auto* info = sheet.GetActivePage();
    Say("information: MAC " + Text(info, 1027) + ", firmware " + Text(info, 1006) + ", boot loader " +
        Text(info, 1009));
    Picture(sheet, "firmhand_information");
    Press(sheet.nextButton());
    Require(ActiveTemplate(sheet) == kConfigTemplate, "no configuration page");

    auto* config = sheet.GetActivePage();
    Say("configuration: type " + Control<QComboBox>(config, 1014)->currentText().toStdString() + ", keep " +
        (Control<QCheckBox>(config, 1016)->isChecked() ? "on" : "off"));
    Picture(sheet, "firmhand_configuration");
    Press(sheet.nextButton());  // fetches the device's configuration over FTP and merges it
    Require(ActiveTemplate(sheet) == kFlashTemplate, "no flash page");

    auto* flash = dynamic_cast<CFlashPage*>(sheet.GetActivePage());
    Require(flash != nullptr, "no flash page");
    Say("flash: " + Text(flash, 1006) + " Configuration kept: " + Text(flash, 1005));
    Picture(sheet, "firmhand_flash_ready");
    // Each step's time as it runs (the page's gauge only shows that something happens), on a
    // line of its own that is rewritten on a terminal and written once at the step's end else.
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    std::string step;
    auto begun = std::chrono::steady_clock::now();
    const auto seconds = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
                 .count() /
             1000.0;
    };
    const auto endStep = [&] {
      if (step.empty()) return;
      char line[64];
      std::snprintf(line, sizeof line, "%s      done after %.1f s", terminal ? "\r" : "", seconds());
      std::cout << line << std::endl;
    };
    const QMetaObject::Connection statusWatch =
        QObject::connect(flash->statusLine(), &QPlainTextEdit::textChanged, flash, [&] {
          const std::string now = flash->statusLine()->toPlainText().toStdString();
          if (now == step) return;
          endStep();
          step = now;
          begun = std::chrono::steady_clock::now();
          std::cout << "    " << now << std::endl;
          QTimer::singleShot(0, flash, [this, &sheet, now] {
            Picture(sheet, "firmhand_flash_" + tessera::testkit::ScreenshotSlug(now));
          });
        });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, flash, [&] {
      char line[64];
      std::snprintf(line, sizeof line, "\r      %.1f s", seconds());
      std::cout << line << std::flush;
    });
    if (terminal) progress.start(100);
    Press(sheet.nextButton());  // runs the whole job; its steps come as status lines
    progress.stop();
    QObject::disconnect(statusWatch);
    endStep();
    Require(ActiveTemplate(sheet) == kFinishTemplate,
            "the update failed: " + flash->statusLine()->toPlainText().toStdString());

    auto* finish = dynamic_cast<CFinishPage*>(sheet.GetActivePage());
    Require(finish != nullptr, "no finish page");
    const std::string result = finish->resultLabel()->text().toStdString();
    Say("finish: " + result);
    Say("the adapter's clock: " + world_.clock->date() + " " + world_.clock->time());
    finish->configureBox()->setChecked(false);  // no browser in this run
    Picture(sheet, "firmhand_finish");
    Press(sheet.finishButton());
    finished_ = result == "Device successfully updated!" && firmhand_.boxes.texts.empty();
    for (const std::string& text : firmhand_.boxes.texts) Say("message: " + text);
  }

  World& world_;
  const TempDir& package_;
  RecordingShell shell_;
  ScriptedBoxes boxes_;
  ScriptedDialogs dialogs_;
  FakePeers firmhand_;
  bool finished_ = false;
  int pictures_ = 0;
};

// The real programs for the user: Lookout from the package folder, with its settings and site
// configuration beside it; its Update button starts Firmhand there.
int RunInteractive(World& world, const TempDir& package) {
  const LookoutConfig config = world.Config();
  package.write("lookout-config.ini",
                "[Config]\r\nRestUser=" + config.restUser + "\r\nRestPassword=" + config.restPassword +
                    "\r\nUpdateHost=" + config.updateHost + "\r\nWebHost=" + config.webHost + "\r\n");
  LookoutSettings app = SubnetScan(kSubnet, 1, 6);
  app.autoscan = true;
  (void)SaveSettings(package.path(), app);  // without it Lookout asks for the range first
  Step("Lookout opens and scans; the adapters serve until it is closed");
  Say("select " + std::string(kUpdated) + " and click \"Update Firmware\", then \"Update\"");
  Say("Firmhand's FTP password for " + std::string(kUpdated) + ": " + world.ftp->password());
  Say(std::string("when Firmhand is done, \"Start search\" lists ") + kUpdated +
      " with 4.30 and \"Up to date\"");
  tessera::testkit::ChildOptions options;
  options.cwd = package.path();
  tessera::testkit::ChildProcess lookout(package.file("lookout"), {}, options);
  const std::optional<int> code = lookout.wait_exit(std::chrono::hours(24));
  std::cerr << lookout.errors();
  Step("Lookout is closed");
  Say("status pages read at " + std::string(kUpdated) + ": " + std::to_string(world.page->requests().size()) +
      ", update checks: " + std::to_string(world.updates->peer().requests().size()));
  Say(std::string(kUpdated) + " runs " + world.adapter->config().version_text);
  return code.value_or(1);
}

}  // namespace

int main(int argc, char** argv) {
  bool interactive = false;
  std::string out = "road-" + std::to_string(::getpid());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--interactive") {
      interactive = true;
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::cerr << "usage: road_driver [--out <folder for the pictures>] [--interactive]\n";
      return 2;
    }
  }
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (interactive && !display) {
    std::cerr << "road_driver: --interactive needs a display (DISPLAY or WAYLAND_DISPLAY)\n";
    return 2;
  }
  try {
    // The namespace comes before any thread starts.
    const tessera::testkit::PrivateNetwork network;
    TempDir package, device, certificates;
    MakePackage(package);
    MakeDeviceTree(device);
    World world(network, device, certificates);
    Describe(world);
    if (interactive) return RunInteractive(world, package);

    fs::remove_all(fs::path(out) / "screenshots");  // a former run's
    fs::create_directories(out);
    out = fs::canonical(out).string();
    fs::current_path(out);  // the pictures go to screenshots/ here
    tessera::testkit::EnsureQtApplication();
    Road(world, package).Run();
    Step("The road is done: " + std::string(kUpdated) + " runs 4.30 and is up to date");
    Say("pictures of every window: " + out + "/screenshots");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "\nroad_driver: " << e.what() << std::endl;
    return 1;
  }
}
