// What the information page reads, and the multi-flash connection page's rules, without
// their windows: against the simulated adapter, the real tessflash and the FTP test peer.
#include "wizard/info_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app_log_test.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/private_network.h"
#include "wizard/connection_rules.h"
#include "wizard/ftp_client.h"

namespace {

namespace fs = std::filesystem;
using tessera::testkit::PrivateNetwork;

constexpr const char* kHost = "127.0.0.51";
// The same address as kHost in host byte order: 0x7F is 127 and 0x33 is 51.
constexpr std::uint32_t kHostNumber = 0x7F000033;

// Joins a simulated adapter with a package folder, `dir`, which holds the settings file. FTP
// timeouts and the FTP flag are global, so each test starts from set values, and the timeouts are
// put back afterwards.
class InfoPageReads : public AppLogTest {
 protected:
  void SetUp() override {
    const PrivateNetwork network;
    AppLogTest::SetUp();
    // The MAC cases hang on this prefix: 00-11-22-33-44-55 begins with it, 0A-0B-0C-0D-0E-0F does
    // not.
    dir.write("firmhand.ini", "[Settings]\r\nVendorMacPrefix=00-11-22\r\n");
    adapter = std::make_unique<testbed::SimAdapter>(kHost, 0);
    // Saved before the next line overwrites them; TearDown writes them back through the same
    // reference.
    savedTimeouts_ = ftp_timeouts();
    ftp_timeouts() = FtpTimeouts{5000, 10, 10};
    theApp.bFtpActive = 0;
  }
  void TearDown() override {
    ftp_timeouts() = savedTimeouts_;
    AppLogTest::TearDown();
  }
  // The connection page's answers for the simulated adapter.
  InfoQuery query(bool defaultIp = false) const {
    InfoQuery q;
    q.ipAddress = kHostNumber;
    q.ipText = kHost;
    q.defaultIp = defaultIp;
    // Taken from the running adapter, since it was created with port 0 and no fixed number is
    // known here.
    q.udpPort = adapter->port();
    return q;
  }
  void reportMac(const std::string& mac) {
    // Works on a copy of the current configuration, so the adapter's other settings survive the
    // change of the MAC answer.
    auto config = adapter->config();
    config.syspar_datagrams = testbed::syspar_answer(mac);
    adapter->set_config(config);
  }

  std::unique_ptr<testbed::SimAdapter> adapter;

 private:
  FtpTimeouts savedTimeouts_;
};

// One row gives the device's answer and the address setting, then the text and colour the page
// must show.
struct MacCase {
  const char* label;
  const char* reported;  // the MAC in the device's answer; null: the device is silent
  bool defaultIp;
  const char* shown;
  bool red;
};

class MacColour : public InfoPageReads, public testing::WithParamInterface<MacCase> {};

TEST_P(MacColour, ByPrefixAndAddress) {
  const MacCase& c = GetParam();
  if (c.reported) {
    reportMac(c.reported);
  } else {
    testbed::FaultPlan plan;
    plan.silent = true;
    adapter->set_fault_plan(plan);
  }
  DeviceFacts facts;
  // Starts as the opposite of the expected colour, so the test passes only if the call really
  // writes the flag, also for a black result.
  facts.macRed = !c.red;
  ShowMacAddress(query(c.defaultIp), dir.path(), facts);
  EXPECT_EQ(facts.macAddress, c.shown);
  EXPECT_EQ(facts.macRed, c.red);
}

// Red needs both a foreign prefix and an address that is not the default: the same 0A-0B-0C MAC is
// red in the second row and black in the third. A silent device is black too.
INSTANTIATE_TEST_SUITE_P(
    Info, MacColour,
    testing::Values(MacCase{"MakersMacIsBlack", "00-11-22-33-44-55", false, "00-11-22-33-44-55", false},
                    MacCase{"ForeignMacIsRed", "0A-0B-0C-0D-0E-0F", false, "0A-0B-0C-0D-0E-0F", true},
                    MacCase{"ForeignMacAtTheDefaultAddressIsBlack", "0A-0B-0C-0D-0E-0F", true,
                            "0A-0B-0C-0D-0E-0F", false},
                    MacCase{"SilentDeviceIsNotAvailable", nullptr, false, "Not available", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InfoPageReads, UnansweredQueriesReadNothing) {
  InfoQuery q = query();
  // Without a port there is nobody to ask. The empty ROM version differs from the "Not available"
  // of the other two, and the adapter must have seen no request at all.
  q.udpPort.reset();
  DeviceFacts facts;
  ShowMacAddress(q, dir.path(), facts);
  ShowRomVersion(q, dir.path(), {}, facts);
  ShowFirmwareVersion(q, facts);
  EXPECT_EQ(facts.macAddress, "Not available");
  EXPECT_EQ(facts.romVersion, "");
  EXPECT_EQ(facts.firmwareVersion, "Not available");
  EXPECT_EQ(adapter->requests().size(), 0u);
}

TEST_F(InfoPageReads, RomVersionFromTessflash) {
  // The tool comes from the build's package folder; without it the link made below would lead
  // nowhere.
  if (!fs::exists(TESSERA_PACKAGE_DIR "/tessflash")) GTEST_SKIP() << "tessflash is not built";
  DeviceFacts facts;
  std::string shown;
  // Without the tool in the program folder the version stays empty.
  ShowRomVersion(query(), dir.path(), [&](std::string_view t) { shown.append(t); }, facts);
  EXPECT_EQ(facts.romVersion, "");
  fs::create_symlink(TESSERA_PACKAGE_DIR "/tessflash", dir.file("tessflash"));
  ShowRomVersion(query(), dir.path(), [&](std::string_view t) { shown.append(t); }, facts);
  EXPECT_EQ(facts.romVersion, "1.23");
  // The callback receives the tool's output as well, so the version must appear both in the facts
  // and in the shown text.
  EXPECT_NE(shown.find("ROM-Version: 1.23"), std::string::npos) << shown;
}

TEST_F(InfoPageReads, FirmwareVersionOnlyWithTheFtpLoginTested) {
  tessera::testkit::TempDir device;
  device.write("flash/version.txt", "4.25\r\n");
  tessera::testkit::FtpPeer peer({kHost, device.path(), {}});
  InfoQuery q = query();
  q.ftpUser = peer.user();
  q.ftpPassword = peer.password();
  q.ftpPort = peer.port();
  DeviceFacts facts;
  // The peer is running and the login is right, so only this flag holds the read back; the
  // connection count of 0 proves that no attempt was made.
  q.ftpAvailable = false;
  ShowFirmwareVersion(q, facts);
  EXPECT_EQ(facts.firmwareVersion, "Not available");
  EXPECT_FALSE(facts.firmwareRead);
  EXPECT_EQ(peer.connections(), 0);

  q.ftpAvailable = true;
  ShowFirmwareVersion(q, facts);
  // Only the first four characters are compared, which leaves open what follows the number in the
  // text.
  EXPECT_EQ(facts.firmwareVersion.substr(0, 4), "4.25");
  EXPECT_TRUE(facts.firmwareRead);

  // `facts` still holds the successful read, so the failing one has to overwrite the text and
  // clear the flag.
  fs::remove(device.file("flash/version.txt"));
  ShowFirmwareVersion(q, facts);
  EXPECT_EQ(facts.firmwareVersion, "Not available");
  EXPECT_FALSE(facts.firmwareRead);
}

TEST(MultiConnectionRules, PlaceholderInFrontOfTheTypes) {
  // The list items point into this vector, so it must outlive them and must not be changed while
  // they are in use.
  const std::vector<AdapterTypeEntry> types{{7, "AX 320", "The second one", "ax320", "ax320.pdf"},
                                            {8, "AX 330", "", "ax330", ""}};
  std::vector<TypeListItem> items = FillTypeList(types);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "AX 320");
  EXPECT_EQ(items[1].entry, &types[1]);
  InsertTypePlaceholder(items);
  // The count stays at 3, one placeholder and two types, however often the page is activated.
  InsertTypePlaceholder(items);  // a second activation finds it there
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "--- Choose your model from this list ---");
  EXPECT_EQ(items[0].entry, nullptr);

  const TypeChoice none = ChooseType(&items[0]);
  EXPECT_FALSE(none.nextEnabled);
  EXPECT_EQ(none.selectedType, nullptr);
  EXPECT_FALSE(none.showLink);
  EXPECT_FALSE(ChooseType(nullptr).nextEnabled);
  const TypeChoice withInfo = ChooseType(&items[1]);
  EXPECT_TRUE(withInfo.nextEnabled);
  // The placeholder has moved the types down by one: items[1] is now types[0], and items[2] is
  // types[1].
  EXPECT_EQ(withInfo.selectedType, &types[0]);
  EXPECT_EQ(withInfo.description, "The second one");
  EXPECT_TRUE(withInfo.showLink);
  // AX 330 has an empty description and an empty last field, unlike AX 320 with "ax320.pdf", and
  // gets no link.
  EXPECT_FALSE(ChooseType(&items[2]).showLink);
}

TEST(MultiConnectionRules, TemporaryDirectoryRenewedAndRemoved) {
  tessera::testkit::TempDir base;
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer hold the old value after setenv.
  const std::string savedValue = saved ? saved : "";
  setenv("TMPDIR", base.path().c_str(), 1);
  {
    // The inner block ends the object's life while TMPDIR still names the test's folder.
    RunTempDir temp;
    temp.Renew();
    const std::string first = temp.path();
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(base.path()));
    EXPECT_EQ(fs::path(first).filename().string().substr(0, 5), "flash");
    // Five characters follow "flash", which makes 10 in all.
    EXPECT_EQ(fs::path(first).filename().string().size(), 10u);
    ASSERT_TRUE(fs::is_directory(first));
    // A file in a subfolder makes sure that Renew removes a filled tree and not just an empty
    // folder.
    base.write(fs::path(first).filename().string() + "/sub/file.txt", "x");
    temp.Renew();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_NE(temp.path(), first);
    EXPECT_TRUE(fs::is_directory(temp.path()));
    const std::string second = temp.path();
    temp.Remove();
    EXPECT_TRUE(temp.path().empty());
    EXPECT_FALSE(fs::exists(second));
  }
  // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
  if (saved)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
