// The whole update road through Firmhand's window: the program's application object runs its
// sheet with the real pages, Qt Test's platform drives them like a user, and they update the
// simulated adapter at 10.10.10.10 (its text protocol, and the FTP test peer serving its file
// tree) in the test's private network, from a package folder with newer firmware and the real
// tessflash and tessdisk. Afterwards the image the adapter received is read back by the
// independent FlashDisk reader, the device's FTP tree and flash.log are held against what the
// road must leave, and the adapter is asked for its version. Every page is saved as a picture
// in every state it shows.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/profile.h"
#include "testbed/flashdisk_reader.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/adapter_versions.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/scrambled_file.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/ftp_client.h"
#include "wizard/ftp_ops.h"
#include "wizard/gui/finish_page.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/gui/flash_page.h"
#include "wizard/sheet_rules.h"
#include "wizard/udp_requests.h"

namespace {

namespace fs = std::filesystem;
namespace reader = flashdisk_reader;
using namespace std::chrono_literals;
using tessera::testkit::kNewVersionText;
using tessera::testkit::kOldVersionText;
using tessera::testkit::SaveScreenshot;
using tessera::testkit::TempDir;
using tessera::testkit::WaitFor;

constexpr const char* kDevice = "10.10.10.10";
// The product's own ports, free in the private network.
constexpr std::uint16_t kPort = 4000;
constexpr int kFtpPort = 21;

// The device's configuration and the new firmware's defaults. Event 3 of the device's UPS
// model is event 7 of the new firmware's.
const std::string kDeviceConfig =
    "DeviceType=7\r\nUpsModel=Volta 3000\r\nSystemName=Server room 3\r\nBattInstDate=05.03.2020\r\n"
    "Event3=mains\r\nEventDisabled3=1\r\n";
const std::string kDefaultConfig =
    "DeviceType=7\r\nUpsModel=\r\nSystemName=Adapter\r\nNewFeature=on\r\nBattInstDate=01.01.2000\r\n";
// The one configuration file of the adapter type besides voltkeep.cfg: the device's own and
// the new firmware's.
const std::string kDeviceSnmp =
    "; the device's SNMP settings\r\ncommunity=server-room\r\ntrap1=192.0.2.7\r\n";
const std::string kFirmwareSnmp = "; SNMP defaults\r\ncommunity=public\r\n";
const std::string kEbootImage = [] {
  std::string image = kNewVersionText;
  image.resize(65536, '\0');
  return image;
}();

enum class Fault {
  None,
  FirstTryFails,   // the adapter NACKs blocks of the first upload and then fails its check
  FetchBreaksOff,  // the device's FTP server breaks off a configuration file's download
};

struct RoadCase {
  const char* name;
  bool keep;     // the user keeps the device's configuration
  bool ftpCopy;  // the user has the device flashed by copying the file tree over FTP
  Fault fault;
  const char* cut = nullptr;  // the configuration file whose download breaks off
};

// "key=value" lines, CR LF or LF, into a map.
std::map<std::string, std::string> KeysOf(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return keys;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%Y", &local);
  return text;
}

// The texts of want appear in text in this order (anything may come between them).
testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const std::string& line : want) {
    const std::size_t found = text.find(line, at);
    if (found == std::string::npos)
      return testing::AssertionFailure() << "\"" << line << "\" is missing after offset " << at << " of:\n"
                                         << text;
    at = found + line.size();
  }
  return testing::AssertionSuccess();
}

// Every file below root, by its path relative to root, with its content.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

class WholeRoad : public tessera::testkit::QtFixtureWithParam<RoadCase> {
 protected:
  static void SetUpTestSuite() { SetUpQtInPrivateNetwork(); }
  void SetUp() override {
    network.add_address(kDevice);
    profile_set_scramble_table(tessera::testkit::kTestScrambleTable);
    for (const char* tool : {"tessflash", "tessdisk"}) {
      if (!fs::exists(std::string(TESSERA_PACKAGE_DIR) + "/" + tool)) GTEST_SKIP() << tool << " is not built";
      fs::create_symlink(std::string(TESSERA_PACKAGE_DIR) + "/" + tool, package.file(tool));
    }
    MakePackage();
    if (HasFatalFailure()) return;
    MakeDeviceTree();
    // The run's temporary tree is made and removed where the test can see it.
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", temps.path().c_str(), 1);
    savedTimeouts_ = ftp_timeouts();
    ftp_timeouts() = FtpTimeouts{5000, 10, 10, 10};

    testbed::AdapterConfig config;
    config.version_text = kOldVersionText;
    config.updated_version_text = kNewVersionText;
    config.update_silence = 300ms;  // each update restarts the adapter
    config.reset_silence = 300ms;
    adapter = std::make_unique<testbed::SimAdapter>(kDevice, kPort, config);
    std::vector<std::string> faults;
    if (GetParam().cut) faults.push_back(std::string("cut-download=") + GetParam().cut + ":8");
    // The adapter's FTP server where the connection page looks for it: port 21, user admin.
    ftp = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{kDevice, device.path(), faults, kFtpPort, "admin"});
    before = FilesBelow(device.path());
  }
  void TearDown() override {
    ftp.reset();
    adapter.reset();
    ftp_timeouts() = savedTimeouts_;
    setenv("TMPDIR", savedTmp_.c_str(), 1);
  }

  // A package folder with one adapter type whose new firmware, 4.30, brings a boot loader
  // newer than the device's, its UPS model database and its default configuration.
  void MakePackage() {
    package.write("firmhand.ini",
                  "[Settings]\r\nVendorMacPrefix=00-11-22\r\nUDPWait=10\r\n"
                  "Warning=Do not switch the UPS off while its adapter is being updated!|128,0,0\r\n"
                  "[AdapterTypes]\r\nadap00=7|ax320|AX 320|The network adapter of the Volta series\r\n"
                  "adap01=8|ax330|AX 330|\r\n"
                  "[ax320]\r\nfiles=fw\\ax320\r\nhecfile=hec.bin|hec.bin\r\neboot=eboot.nb0\r\n"
                  "voltkeepcfg=defaults\\ax320.cfg\r\nconfigfiles=snmp.cfg\r\ndisksize=1280\r\n");
    package.write("fw/ax320/version.txt", "4.30\r\n");
    package.write("fw/ax320/web/index.htm", "<html>4.30</html>");
    package.write("fw/ax320/snmp.cfg", kFirmwareSnmp);
    package.write("defaults/ax320.cfg", kDefaultConfig);
    package.write("hec.bin", "hec");
    package.write("eboot.nb0", kEbootImage);
    const std::string database = tessera::testkit::scramble_lines(
        tessera::testkit::read_source_file("wizard/tests/data/firmware.ups.txt"));
    gzFile packed = gzopen(package.file("fw/ax320/upstyp.ups.gz").c_str(), "wb");
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(gzwrite(packed, database.data(), static_cast<unsigned>(database.size())),
              static_cast<int>(database.size()));
    ASSERT_EQ(gzclose(packed), Z_OK);
    WriteLogo(package, 60, 40);
  }

  // The device's FTP tree: firmware 4.26 with its configuration in /flash, files the mirror
  // of the FTP-copy order must remove, and files it must leave.
  void MakeDeviceTree() {
    device.write("flash/version.txt", "4.26\r\n");
    device.write("flash/voltkeep.cfg", kDeviceConfig);
    device.write("flash/ftp_accounts.txt", "service;operator\r\n");
    device.write("flash/upstyp.ups", tessera::testkit::scramble_lines(tessera::testkit::read_source_file(
                                         "wizard/tests/data/device.ups.txt")));
    device.write("flash/snmp.cfg", kDeviceSnmp);
    device.write("flash/web/old.htm", "<html>4.26</html>");
    device.write("flash/retired/gone.txt", "old");
    device.write("other/stale.txt", "old");
    device.write("readme.txt", "root");
    device.write("cflash/logfiles/day1.log", "log");
    device.write("ramdisk/tmp.txt", "tmp");
  }

  template <class Widget>
  static Widget* Control(CTooltipPropertyPageEx* page, int id) {
    return qobject_cast<Widget*>(page->Control(id));
  }
  static int ActiveTemplate(const CWizardSheet& sheet) {
    return sheet.GetActivePage() ? sheet.GetActivePage()->TemplateId() : 0;
  }
  void Picture(CWizardSheet& sheet, const std::string& state) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++pictures_);
    SaveScreenshot(sheet, std::string("road_") + GetParam().name + "_" + number + "_" + state);
  }
  // The user's hands.
  static void Type(CTooltipPropertyPageEx* page, int field, const std::string& text) {
    auto* edit = Control<QLineEdit>(page, field);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static void Toggle(QCheckBox* box) { QTest::keyClick(box, Qt::Key_Space); }

  // The user's way through the pages, from the connection page to Finish.
  void Drive(CFirmhandDlg& sheet) {
    const RoadCase& c = GetParam();
    auto* connection = sheet.GetPage(0);
    ASSERT_EQ(ActiveTemplate(sheet), kConnectionTemplate);
    EXPECT_EQ(Control<QLineEdit>(connection, 1022)->text().toStdString(), kDevice);  // handed over
    EXPECT_EQ(Control<QLineEdit>(connection, 1023)->text().toStdString(), std::to_string(kPort));
    EXPECT_EQ(Control<QLineEdit>(connection, 1010)->text().toStdString(), ftp->user());
    EXPECT_EQ(Control<QLineEdit>(connection, 1012)->text().toStdString(), std::to_string(ftp->port()));
    Type(connection, 1011, ftp->password());
    Picture(sheet, "connection");
    Press(sheet.nextButton());
    ASSERT_TRUE(WaitFor([&] { return ActiveTemplate(sheet) == kInfoTemplate; }));

    auto* info = sheet.GetActivePage();
    EXPECT_EQ(Control<QLineEdit>(info, 1027)->text().toStdString(), "00-11-22-33-44-55");
    EXPECT_EQ(Control<QLineEdit>(info, 1009)->text().toStdString(), "1.23");
    EXPECT_EQ(Control<QLineEdit>(info, 1006)->text().toStdString().substr(0, 4), "4.26");
    Picture(sheet, "information");
    Press(sheet.nextButton());
    ASSERT_EQ(ActiveTemplate(sheet), kConfigTemplate);

    // The device's own type is chosen for it, and its configuration is kept unless the user
    // says otherwise.
    auto* config = sheet.GetActivePage();
    auto* types = Control<QComboBox>(config, 1014);
    EXPECT_EQ(types->currentText().toStdString(), "AX 320");
    EXPECT_FALSE(types->isEnabled());
    auto* keep = Control<QCheckBox>(config, 1016);
    auto* ftpCopy = Control<QCheckBox>(config, 1017);
    EXPECT_TRUE(keep->isChecked());
    EXPECT_TRUE(ftpCopy->isEnabled());
    EXPECT_FALSE(ftpCopy->isChecked());
    if (!c.keep) Toggle(keep);
    if (c.ftpCopy) Toggle(ftpCopy);
    EXPECT_EQ(keep->isChecked(), c.keep);
    EXPECT_EQ(ftpCopy->isChecked(), c.ftpCopy);
    EXPECT_EQ(RunTrees().size(), 1u) << "the configuration page's temporary tree";
    Picture(sheet, "configuration");
    if (c.fault == Fault::FetchBreaksOff) fakes.dialogs.folderAnswer = saved.path();
    Press(sheet.nextButton());
    ASSERT_EQ(ActiveTemplate(sheet), kFlashTemplate);

    auto* flash = dynamic_cast<CFlashPage*>(sheet.GetActivePage());
    ASSERT_NE(flash, nullptr);
    const bool kept = c.keep && c.fault != Fault::FetchBreaksOff;
    EXPECT_EQ(Control<QLineEdit>(flash, 1013)->text().toStdString(), "AX 320");
    EXPECT_EQ(Control<QLineEdit>(flash, 1005)->text().toStdString(), kept ? "Yes" : "No");
    EXPECT_EQ(Control<QLineEdit>(flash, 1006)->text().toStdString(), "Old version 4.26, new version 4.30.");
    EXPECT_EQ(flash->statusLine()->toPlainText().toStdString(),
              "Click on \"Next\" to begin the update process.");
    EXPECT_EQ(flash->warningLine()->text().toStdString(),
              "Do not switch the UPS off while its adapter is being updated!");
    EXPECT_TRUE(flash->warningLine()->isVisibleTo(flash));
    Picture(sheet, "flash_ready");

    // The product's reboot waits, shortened: a tick every 10 ms with 100 ms for the answer
    // outlasts the adapter's 300 ms restart; a wait ends after at most 100 ticks.
    flash->SetRebootTiming(RebootWait::Timing{10, 100, 100});
    flash->FlashThread().rebootPoll = 5ms;
    if (c.fault == Fault::FirstTryFails) {
      testbed::FaultPlan plan;
      plan.nack_block = 3;
      plan.nack_block_times = 2;
      plan.check_answer = "<CHECK_ERROR>";
      adapter->set_fault_plan(plan);
    }
    // Each status comes on the window thread while the flash thread waits for it: it is noted
    // there, its picture is taken before the job's next message is handled, and the adapter
    // is mended before the second try's upload begins.
    int bootTries = 0;
    const QMetaObject::Connection watch =
        QObject::connect(flash->statusLine(), &QPlainTextEdit::textChanged, flash, [&] {
          const std::string now = flash->statusLine()->toPlainText().toStdString();
          if (c.fault == Fault::FirstTryFails && now == "Updating BOOT-ROM ..." && ++bootTries == 2)
            adapter->set_fault_plan({});
          if (!statuses.empty() && statuses.back() == now) return;
          statuses.push_back(now);
          QTimer::singleShot(0, flash, [this, &sheet, now] {
            Picture(sheet, "flash_" + tessera::testkit::ScreenshotSlug(now));
          });
        });
    Press(sheet.nextButton());
    QObject::disconnect(watch);
    ASSERT_EQ(ActiveTemplate(sheet), kFinishTemplate) << flash->statusLine()->toPlainText().toStdString();
    EXPECT_EQ(bootTries, c.fault == Fault::FirstTryFails ? 2 : 0);
    EXPECT_FALSE(fs::exists(package.file("filesys.bin")));

    auto* finish = dynamic_cast<CFinishPage*>(sheet.GetActivePage());
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->resultLabel()->text().toStdString(), "Device successfully updated!");
    EXPECT_EQ(finish->SecondsLeft(), 150);
    EXPECT_TRUE(finish->configureBox()->isChecked());
    EXPECT_EQ(sheet.GetWizardButtons(), unsigned{PSWIZB_FINISH});
    Picture(sheet, "finish");
    Press(sheet.finishButton());
    EXPECT_EQ(fakes.shell.urls, std::vector<std::string>{std::string("http://") + kDevice});
  }

  // The run trees ("flash" and five digits) in the temporary folder.
  std::vector<std::string> RunTrees() const {
    std::vector<std::string> trees;
    for (const auto& entry : fs::directory_iterator(temps.path()))
      if (entry.path().filename().string().rfind("flash", 0) == 0) trees.push_back(entry.path().string());
    return trees;
  }

  tessera::testkit::PrivateNetwork network;  // first: every peer serves inside it
  TempDir package;
  TempDir device;
  TempDir temps;
  TempDir saved;  // where the user saves the device's configuration files when asked
  std::unique_ptr<testbed::SimAdapter> adapter;
  std::unique_ptr<tessera::testkit::FtpPeer> ftp;
  std::map<std::string, std::string> before;  // the device's FTP tree before the road
  FakePeers fakes;
  std::vector<std::string> statuses;  // the flash page's status lines during the run

 private:
  std::string savedTmp_;
  FtpTimeouts savedTimeouts_;
  int pictures_ = 0;
};

TEST_P(WholeRoad, UpdatesTheAdapter) {
  const RoadCase& c = GetParam();
  const bool kept = c.keep && c.fault != Fault::FetchBreaksOff;
  RunFirmhand(package, {"-ip", kDevice}, fakes, [&](CFirmhandDlg& sheet) { Drive(sheet); });
  if (HasFatalFailure()) return;

  // What the user was told besides the pages.
  if (c.fault == Fault::FetchBreaksOff) {
    ASSERT_EQ(fakes.boxes.texts.size(), 2u);
    EXPECT_EQ(fakes.boxes.texts[0].rfind("The device's configuration could not be fetched completely: ", 0),
              0u)
        << fakes.boxes.texts[0];
    EXPECT_NE(fakes.boxes.texts[0].find(c.cut), std::string::npos) << fakes.boxes.texts[0];
    ASSERT_EQ(fakes.dialogs.warnings.size(), 1u);
    EXPECT_EQ(fakes.dialogs.warnings[0].text.rfind("The old configuration can't be transferred.", 0), 0u);
    EXPECT_EQ(fakes.dialogs.folderTitles,
              std::vector<std::string>{"Select a folder to store configuration files:"});
    EXPECT_EQ(saved.read("voltkeep.cfg"), kDeviceConfig);  // what the user could rescue
  } else {
    EXPECT_TRUE(fakes.boxes.texts.empty()) << fakes.boxes.texts.front();
    EXPECT_TRUE(fakes.dialogs.warnings.empty()) << fakes.dialogs.warnings.front().text;
  }
  EXPECT_TRUE(RunTrees().empty()) << "the run's tree goes with the wizard";

  // The new firmware's tree as the device got it: the image's, or the FTP tree's /flash.
  std::map<std::string, std::string> flashed;
  if (c.ftpCopy) {
    EXPECT_TRUE(adapter->uploaded("<FORMATDISK>").empty());
    for (const auto& [path, content] : FilesBelow(device.path()))
      if (path.rfind("flash/", 0) == 0) flashed[path.substr(6)] = content;
  } else {
    // The image the adapter wrote to its flash disk, read back.
    const reader::Image image = reader::read_image(adapter->uploaded("<FORMATDISK>"));
    EXPECT_TRUE(image.problems.empty()) << image.problems.front();
    for (const auto& [path, node] : image.tree)
      if (!node.directory) flashed[path.substr(1)] = node.content;
    EXPECT_EQ(FilesBelow(device.path()), before) << "the image road writes nothing by FTP";
  }
  EXPECT_EQ(flashed["version.txt"], "4.30\r\n");
  EXPECT_EQ(flashed["web/index.htm"], "<html>4.30</html>");
  EXPECT_EQ(flashed["hec.bin"], "hec");
  EXPECT_EQ(flashed.count("upstyp.ups.gz"), 1u);
  EXPECT_EQ(flashed.count("upstyp.ups"), 0u);
  EXPECT_EQ(flashed.count("web/old.htm"), 0u);
  const auto keys = KeysOf(flashed["voltkeep.cfg"]);
  if (kept) {
    // The device's configuration, merged into the new firmware's.
    EXPECT_EQ(keys.at("SystemName"), "Server room 3");
    EXPECT_EQ(keys.at("UpsModel"), "Volta 3000");
    EXPECT_EQ(keys.at("BattInstDate"), "05.03.2020");
    EXPECT_EQ(keys.at("NewFeature"), "on");
    EXPECT_EQ(keys.at("Event7"), "mains");
    EXPECT_EQ(keys.at("EventDisabled7"), "1");
    EXPECT_EQ(keys.count("Event3"), 0u);
    EXPECT_EQ(flashed["snmp.cfg"], kDeviceSnmp);
  } else {
    // The new firmware's defaults, with the battery installed today; nothing of the device's
    // configuration, and nothing of a file that did not arrive whole.
    EXPECT_EQ(keys.at("SystemName"), "Adapter");
    EXPECT_EQ(keys.at("NewFeature"), "on");
    EXPECT_EQ(keys.at("BattInstDate"), Today());
    EXPECT_EQ(keys.count("Event7"), 0u);
    EXPECT_EQ(keys.count("Event3"), 0u);
    EXPECT_EQ(flashed["snmp.cfg"], kFirmwareSnmp);
  }
  if (c.cut) {
    const std::string whole = before["flash/" + std::string(c.cut)];
    const auto flashedCut = flashed.find(c.cut);
    EXPECT_FALSE(flashedCut != flashed.end() && flashedCut->second != whole &&
                 whole.rfind(flashedCut->second, 0) == 0)
        << c.cut << " is flashed in part: " << flashedCut->second;
  }

  // The boot loader went first in the image road, after the files in the FTP-copy road; the
  // second try of the failing road is the one that took.
  const auto uploads = adapter->uploads();
  std::vector<std::string> finished;
  for (const testbed::Upload& upload : uploads)
    if (upload.finished && upload.checksum_ok) finished.push_back(upload.request);
  if (c.ftpCopy) {
    EXPECT_EQ(finished, std::vector<std::string>{"<UPDATEROM>"});
  } else if (c.fault == Fault::FirstTryFails) {
    EXPECT_EQ(finished, (std::vector<std::string>{"<UPDATEROM>", "<UPDATEROM>", "<FORMATDISK>"}));
    ASSERT_GE(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].blocks, uploads[1].blocks + 2) << "the NACKed block is sent again";
  } else {
    EXPECT_EQ(finished, (std::vector<std::string>{"<UPDATEROM>", "<FORMATDISK>"}));
  }
  const std::vector<std::uint8_t> boot = adapter->uploaded("<UPDATEROM>");
  EXPECT_EQ(std::string(boot.begin(), boot.end()), kEbootImage);

  // The FTP-copy mirror leaves the card, the RAM disk and the root's own files; everything
  // else the new tree lacks is gone.
  if (c.ftpCopy) {
    EXPECT_EQ(device.read("cflash/logfiles/day1.log"), "log");
    EXPECT_EQ(device.read("ramdisk/tmp.txt"), "tmp");
    EXPECT_EQ(device.read("readme.txt"), "root");
    EXPECT_FALSE(fs::exists(device.file("flash/web/old.htm")));
    EXPECT_FALSE(fs::exists(device.file("flash/retired")));
    EXPECT_FALSE(fs::exists(device.file("other")));
    EXPECT_TRUE(fs::is_directory(device.file("flash")));
  }

  // flash.log, in the order of the road.
  const std::string log = package.read("flash.log");
  std::vector<std::string> lines{kOldVersionText};  // the information page's tessflash version
  if (c.cut) lines.push_back(std::string("Unable to read from input '/flash/") + c.cut + "'");
  if (c.ftpCopy) {
    lines.insert(lines.end(),
                 {"CopyFilesysToDevice, try no <1>", "<other\\stale.txt> deleted",
                  "<flash\\web\\old.htm> deleted", "<other> deleted", "<flash\\retired> deleted",
                  "</flash\\version.txt> copied", "SendFTPCommand: LIST", "SendFTPCommand SUCCESS",
                  "CopyEbootToDevice, try no <1>", "Flash memory update successful."});
  } else {
    lines.push_back("Tessera FlashDisk Builder");
    if (c.fault == Fault::FirstTryFails)
      lines.insert(lines.end(),
                   {"CopyEbootToDevice, try no <1>", "FAILED (checksum error).", "Updating BOOT-ROM - ERROR!",
                    "CopyEbootToDevice, try no <2>", "Flash memory update successful.",
                    "CopyFilesysToDevice, try no <2>", "Flash memory update successful."});
    else
      lines.insert(lines.end(), {"CopyEbootToDevice, try no <1>", "Flash memory update successful.",
                                 "CopyFilesysToDevice, try no <1>", "Flash memory update successful."});
  }
  EXPECT_TRUE(InOrder(log, lines));
  std::size_t errors = 0;
  for (std::size_t at = log.find("ERROR"); at != std::string::npos; at = log.find("ERROR", at + 1)) ++errors;
  EXPECT_EQ(errors, c.fault == Fault::FirstTryFails ? 1u : 0u) << "only the failed try's";

  // The flash page showed the job's steps as they came.
  std::vector<std::string> steps{"Creating filesys.bin ..."};
  if (c.ftpCopy)
    steps.insert(steps.end(),
                 {"Flashing device...", "Updating BOOT-ROM ...", "Wait while device reboots ..."});
  else
    steps.insert(steps.end(), {"Updating BOOT-ROM ...", "Wait while device reboots ...", "Flashing device...",
                               "Wait while device reboots ..."});
  EXPECT_EQ(statuses, steps);

  // The adapter came back with the new firmware.
  if (c.ftpCopy) {
    std::string version;
    EXPECT_TRUE(read_firmware_version(&version, kDevice, ftp->user(), ftp->password(), ftp->port()));
    EXPECT_EQ(version.substr(0, 4), "4.30");
  } else {
    char answer[256] = {};
    ASSERT_TRUE(send_udp_request(kDevice, kPort, "<VERSION>", true, 2000, answer, sizeof answer, false));
    EXPECT_EQ(std::string(answer), "<VERSION> " + kNewVersionText);
  }
}

INSTANTIATE_TEST_SUITE_P(Road, WholeRoad,
                         testing::Values(RoadCase{"keep_image", true, false, Fault::None},
                                         RoadCase{"defaults_image", false, false, Fault::None},
                                         RoadCase{"keep_ftp_copy", true, true, Fault::None},
                                         RoadCase{"defaults_ftp_copy", false, true, Fault::None},
                                         RoadCase{"first_try_fails", true, false, Fault::FirstTryFails},
                                         RoadCase{"fetch_breaks_off", true, false, Fault::FetchBreaksOff,
                                                  "snmp.cfg"},
                                         RoadCase{"accounts_fetch_breaks_off", true, false,
                                                  Fault::FetchBreaksOff, "ftp_accounts.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
