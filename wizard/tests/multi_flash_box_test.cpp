// Relay-box runs against the simulated boxes on a pseudo-terminal, through the port library,
// with the simulated adapters the box powers at 10.10.10.10 in the test's private network,
// and the real flash job (the package's tools) for every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app_log_test.h"
#include "testbed/headless_flash_page.h"
#include "testbed/relay_adapters.h"
#include "testbed/relay_box.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/wait_until.h"
#include "wizard/firmhand_strings.h"
#include "wizard/lib/kavlink.h"
#include "wizard/multi_flash_job.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPackage = TESSERA_PACKAGE_DIR;
constexpr const char* kAddress = "10.10.10.10";
constexpr std::uint16_t kUdpPort = 4000;

MultiFlashTiming BoxTiming() {
  MultiFlashTiming timing;
  timing.answerByteMs = 200;  // the simulated box answers at once; this only ends a short answer
  timing.switchOnMs = 300;    // the powered adapter's servers start after the box has answered
  timing.switchForMacMs = 300;
  timing.retryGapMs = 20;
  timing.secondMs = 1;
  return timing;
}

// The devices the test lets fail where the simulated network cannot: the test's namespace
// answers every echo, and a powered adapter always serves its status page.
class FailingDevices : public DeviceLink {
 public:
  FailingDevices(DeviceLink& real, testbed::RelayAdapters& adapters) : real_(real), adapters_(adapters) {}
  void ForgetNeighbour() override { real_.ForgetNeighbour(); }
  bool Ping(int timeoutMs) override { return !Powered(noEcho) && real_.Ping(timeoutMs); }
  Result ReadMac(std::string* mac) override {
    if (onReadMac) onReadMac();
    return real_.ReadMac(mac);
  }
  Result FetchStatusPage(std::string* page) override {
    if (Powered(noStatusPage)) return Result::Failure("GET /net.shtml: no answer");
    return real_.FetchStatusPage(page);
  }

  std::set<int> noEcho;
  std::set<int> noStatusPage;
  std::function<void()> onReadMac;

 private:
  bool Powered(const std::set<int>& devices) const {
    const auto on = adapters_.powered();
    return on && devices.count(*on) != 0;
  }
  DeviceLink& real_;
  testbed::RelayAdapters& adapters_;
};

// The page's side: the real flash job for the powered device, on a window-less page.
class JobHost : public MultiFlashHost {
 public:
  explicit JobHost(FlashData data) : data_(std::move(data)), page_(kAddress, kUdpPort, {10, 100, 10}) {
    data_.pPage = &page_;
    flash_.rebootPoll = 5ms;
    // The job's status texts go to the device's info, as the page's status handler does.
    page_.onEvent = [this](const std::string& event) {
      if (event.rfind("status ", 0) == 0 && job)
        job->NoteJobStatus(firmhand::LoadString(std::stoi(event.substr(7))));
    };
  }
  void Status(const std::string& text, ColorRef) override { statuses.push_back(text); }
  void Log(const std::string& line) override { log.push_back(line); }
  void ShowDevice(int) override {}
  void SetDeviceButton(int device, const DeviceButtonLook& look) override { buttons[device] = look; }
  void EnableDeviceButton(int device, bool enable) override { buttons[device].enabled = enable; }
  void Phase(MultiFlashPhase) override {}
  void FirmwareSeen(const std::string& version) override { firmware.push_back(version); }
  void Wait(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  Result BuildImage() override {
    flash_.SetData(data_);
    if (flash_.CreateFilesys()) return Result::Success();
    return Result::Failure("building the devices' file system");
  }
  Result RunFlashJob(int device) override {
    if (onFlash) onFlash(device);
    return flash_job_result(page_.Run(flash_, data_));
  }

  std::vector<std::string> statuses;
  std::vector<std::string> log;
  std::map<int, DeviceButtonLook> buttons;
  std::vector<std::string> firmware;
  std::function<void(int device)> onFlash;
  MultiFlashJob* job = nullptr;

 private:
  FlashData data_;
  HeadlessFlashPage page_;
  CFlashThread flash_;
};

// A package folder with the real tools and one adapter type, the relay box of the kind on a
// pseudo-terminal named COM7 for the port library, and its adapters at 10.10.10.10.
class RelayBoxRun : public AppLogTest {
 protected:
  void SetUp() override {
    AppLogTest::SetUp();
    for (const char* tool : {"tessflash", "tessdisk"}) {
      if (!fs::exists(kPackage + "/" + tool)) GTEST_SKIP() << tool << " is not built";
      fs::create_symlink(kPackage + "/" + tool, dir.file(tool));
    }
  }
  // The box on a pseudo-terminal named COM7, or behind a network serial server on loopback.
  void Start(testbed::RelayBoxKind kind, int outputs, testbed::RelayLink linkKind = testbed::RelayLink::pty) {
    dir.write("firmhand.ini",
              "[t]\r\nfiles=fw\r\nhecfile=hec.bin|hec.bin\r\neboot=eboot.nb0\r\ndisksize=1280\r\n");
    dir.write("fw/version.txt", "4.30\r\n");
    dir.write("fw/web/index.htm", "<html/>");
    dir.write("hec.bin", "hec");
    dir.write("eboot.nb0", "BOOT" + std::string(65536 - 4, '\x01'));
    fs::create_directories(dir.file("run-tree"));
    fs::create_directories(dir.file("com"));

    network.add_address(kAddress);
    KvlSettings settings = saved_;
    settings.com_link_dir = dir.file("com");
    KVLSetSettings(settings);

    testbed::RelayAdaptersOptions options;
    for (int output = 0; output < outputs; ++output)
      options.adapters.push_back(testbed::numbered_adapter(output));
    adapters = std::make_unique<testbed::RelayAdapters>(options);
    testbed::RelayBoxOptions boxOptions;
    boxOptions.kind = kind;
    boxOptions.link = linkKind;
    boxOptions.link_dir = dir.file("com");
    boxOptions.com_name = "COM7";
    box = std::make_unique<testbed::RelayBox>(boxOptions);
    const std::string line = kind == testbed::RelayBoxKind::outputs30 ? "2400,n,8,1" : "9600,n,8,1";
    const std::string portText = linkKind == testbed::RelayLink::pty
                                     ? "COM7:" + line
                                     : "tcp" + std::to_string(box->data_port()) + "+" +
                                           std::to_string(box->control_port()) + "@127.0.0.1:" + line;
    box->set_power_callback([this](int output, bool on) {
      adapters->power(output, on);
      testbed::FaultPlan plan;
      if (on && Failing(output)) plan.update_answer = "<UPDATE_ERROR> 3";
      adapters->udp().set_fault_plan(plan);
    });

    FlashData data;
    data.pAdapterType = &type;
    data.tmpDir = dir.file("run-tree");
    data.exePath = dir.path();
    data.ip = kAddress;
    data.port = kUdpPort;
    data.bMultiFlash30 = true;
    data.retries = 1;
    host = std::make_unique<JobHost>(data);
    link.Aim(kAddress, kUdpPort, dir.path());
    devices = std::make_unique<FailingDevices>(link, *adapters);
    std::unique_ptr<RelayBox> relays;
    if (kind == testbed::RelayBoxKind::outputs30)
      relays = std::make_unique<RelayBox30>(port, timing);
    else
      relays = std::make_unique<RelayBox56>(port, timing);
    job = std::make_unique<MultiFlashJob>(std::move(relays), *host, *devices, timing);
    host->job = job.get();
    job->SetPortText(portText);
    job->SetPackageFirmware("4.30");
  }
  void TearDown() override {
    job.reset();
    if (box) {
      box->stop();
      // Whatever the test did, the box never had two adapters powered at once.
      for (const auto& frame : box->frames())
        EXPECT_LE(std::count(frame.outputs.begin(), frame.outputs.end(), true), 1) << frame.remark;
    }
    KVLSetSettings(saved_);
    AppLogTest::TearDown();
  }
  std::vector<std::string> FrameTexts() const {
    std::vector<std::string> texts;
    for (const auto& frame : box->frames()) {
      std::string text;
      for (const std::uint8_t byte : frame.bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", byte);
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) at a literal + a temporary string.
        if (!text.empty()) text += ' ';
        text += part;
      }
      texts.push_back(text);
    }
    return texts;
  }
  // The run's last frame may still be on its way through the port when the job is done.
  bool AllOff() const {
    return tessera::testkit::wait_until([&] {
      for (const bool on : box->outputs())
        if (on) return false;
      return true;
    });
  }

  tessera::testkit::PrivateNetwork network;
  KvlSettings saved_ = KVLGetSettings();
  AdapterTypeEntry type{0, "Test type", "", "t", ""};
  MultiFlashTiming timing = BoxTiming();
  // The devices whose updates fail; the box's thread asks while the test may change them.
  void SetFailing(std::set<int> devices) {
    const std::lock_guard<std::mutex> lock(failingMutex_);
    failingUpdates_ = std::move(devices);
  }
  bool Failing(int device) {
    const std::lock_guard<std::mutex> lock(failingMutex_);
    return failingUpdates_.count(device) != 0;
  }
  std::mutex failingMutex_;
  std::set<int> failingUpdates_;
  KavlinkRelayPort port;
  std::unique_ptr<testbed::RelayAdapters> adapters;
  std::unique_ptr<testbed::RelayBox> box;
  std::unique_ptr<JobHost> host;
  NetDeviceLink link;
  std::unique_ptr<FailingDevices> devices;
  std::unique_ptr<MultiFlashJob> job;
};

TEST_F(RelayBoxRun, ThirtyOutputBoxWithDevicesThatFail) {
  Start(testbed::RelayBoxKind::outputs30, 30);
  job->SetDeviceCount(6);
  devices->noEcho = {2};
  SetFailing({4});
  devices->noStatusPage = {5};
  ASSERT_EQ(job->Run(), MultiFlashOutcome::Done);

  const int expected[] = {DEV_FLASHED, DEV_FLASHED, DEV_NO_PING, DEV_FLASHED, DEV_FAILED, DEV_CHECK_FAILED};
  for (int device = 0; device < 6; ++device) EXPECT_EQ(job->Slot(device).state, expected[device]) << device;
  EXPECT_EQ(job->Slot(3).mac, "00-11-22-00-00-03");
  EXPECT_EQ(job->Slot(5).mac, "00-11-22-00-00-05");
  EXPECT_EQ(job->Slot(2).mac, "");
  EXPECT_EQ(host->firmware, (std::vector<std::string>{"4.30", "AX310 v 4.26.0 (DE)", "AX310 v 4.26.1 (DE)",
                                                      "AX310 v 4.26.3 (DE)"}));
  EXPECT_NE(job->Slot(4).info.find("An error occured"), std::string::npos) << job->Slot(4).info;
  EXPECT_EQ(host->buttons[4].caption, "5: Flash");
  EXPECT_EQ(host->buttons[5].caption, "6: Get MAC");

  const auto frames = FrameTexts();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), "AA 03 00 00 AD");
  EXPECT_EQ(frames[1], "AA 01 00 01 AC");
  // Every frame was read and answered by the box.
  for (const auto& frame : box->frames()) EXPECT_TRUE(frame.read) << frame.remark;
  // The run ends with every output off; so does reading a device again.
  EXPECT_EQ(frames.back(), "AA 03 00 00 AD");
  EXPECT_TRUE(AllOff());
  ASSERT_EQ(job->DeviceButton(0), MultiFlashOutcome::Done);
  EXPECT_EQ(job->Slot(0).mac, "00-11-22-00-00-00");
  EXPECT_EQ(FrameTexts().back(), "AA 03 00 00 AD");
  EXPECT_TRUE(AllOff());
}

TEST_F(RelayBoxRun, TheReadingSwitchesADeviceOffBeforeOneOnAnotherModule) {
  // Device 4 fails: the reading passes over it, and over the switch-off of its module.
  Start(testbed::RelayBoxKind::outputs56, 56);
  job->SetDeviceCount(5);
  SetFailing({3});
  ASSERT_EQ(job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(job->Slot(3).state, DEV_FAILED);
  for (const int device : {0, 1, 2, 4}) {
    EXPECT_EQ(job->Slot(device).state, DEV_FLASHED) << device;
    EXPECT_EQ(job->Slot(device).mac, "00-11-22-00-00-0" + std::to_string(device)) << device;
  }
  const auto frames = FrameTexts();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(frames.end() - 3, frames.end()),
            (std::vector<std::string>{"01 06 00 23 00 2A F9 DF", "02 06 00 23 00 AB 39 8C",
                                      "02 06 00 23 00 02 F9 F2"}));
  EXPECT_TRUE(AllOff());
}

// A box that goes away in the middle of a run, on either link.
class LostRelayBox : public RelayBoxRun, public testing::WithParamInterface<testbed::RelayLink> {};

TEST_P(LostRelayBox, EndsTheRunNamingThePort) {
  Start(testbed::RelayBoxKind::outputs56, 56, GetParam());
  job->SetDeviceCount(4);
  host->onFlash = [this](int device) {
    if (device == 1) box->stop();
  };
  ASSERT_EQ(job->Run(), MultiFlashOutcome::PortLost);
  EXPECT_EQ(outcome_message(MultiFlashOutcome::PortLost, job->PortText())
                .rfind("The relay box on " + job->PortText() + " ", 0),
            0u);
  EXPECT_EQ(job->Slot(1).state, DEV_FLASHED);
  for (const int device : {2, 3}) {
    EXPECT_EQ(job->Slot(device).state, DEV_IDLE) << device;
    EXPECT_TRUE(host->buttons[device].enabled) << device;
  }
  // No device was read: whatever adapter the lost box left powered would answer.
  for (int device = 0; device < 4; ++device) EXPECT_EQ(job->Slot(device).mac, "") << device;
  EXPECT_EQ(std::count(host->statuses.begin(), host->statuses.end(), "Waiting for reboot of all devices ..."),
            0);
}

INSTANTIATE_TEST_SUITE_P(Links, LostRelayBox,
                         testing::Values(testbed::RelayLink::pty, testbed::RelayLink::network),
                         [](const auto& info) {
                           return info.param == testbed::RelayLink::pty ? "pty" : "network";
                         });

// A box that answers none of its frames, of each kind.
class SilentRelayBox : public RelayBoxRun, public testing::WithParamInterface<testbed::RelayBoxKind> {};

TEST_P(SilentRelayBox, IsNamedAndNoDeviceIsRun) {
  const bool box30 = GetParam() == testbed::RelayBoxKind::outputs30;
  Start(GetParam(), box30 ? 30 : 56);
  job->SetDeviceCount(14);
  testbed::RelayFaultPlan plan;
  for (int module = 1; module <= (box30 ? 1 : 14); ++module) plan.silent_modules.insert(module);
  box->set_fault_plan(plan);
  ASSERT_EQ(job->Run(), MultiFlashOutcome::BoxSilent);
  // The 56-output box is given up after its first two silent modules.
  EXPECT_EQ(box->frames().size(), box30 ? 1u : 2u);
  EXPECT_EQ(host->statuses, (std::vector<std::string>{""}));
  for (int device = 0; device < 14; ++device) EXPECT_EQ(job->Slot(device).state, DEV_IDLE) << device;
  EXPECT_EQ(
      outcome_message(MultiFlashOutcome::BoxSilent, job->PortText()),
      "The relay box on " + job->PortText() + " does not answer. Check the port setting and the cable.");
  EXPECT_TRUE(AllOff());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SilentRelayBox,
                         testing::Values(testbed::RelayBoxKind::outputs30, testbed::RelayBoxKind::outputs56),
                         [](const auto& info) {
                           return info.param == testbed::RelayBoxKind::outputs30 ? "outputs30" : "outputs56";
                         });

TEST_F(RelayBoxRun, StopDuringDeviceFiveSwitchesEveryOutputOff) {
  Start(testbed::RelayBoxKind::outputs56, 56);
  job->SetDeviceCount(8);
  host->onFlash = [this](int device) {
    if (device == 4) job->RequestStop();
  };
  ASSERT_EQ(job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(job->Slot(4).state, DEV_FLASHED);
  EXPECT_EQ(job->Slot(5).state, DEV_IDLE);
  for (const auto& status : host->statuses) EXPECT_EQ(status.find("Waiting for reboot"), std::string::npos);
  EXPECT_TRUE(AllOff());
  EXPECT_EQ(box->frames().size(), 14u + 5 * 2 + 14u);  // all off, on and off for five devices, all off
}

TEST_F(RelayBoxRun, StopWhileMacAddressesAreReadSwitchesEveryOutputOff) {
  Start(testbed::RelayBoxKind::outputs56, 56);
  job->SetDeviceCount(3);
  int reads = 0;
  devices->onReadMac = [&] {
    if (++reads == 2) job->RequestStop();
  };
  ASSERT_EQ(job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(AllOff());
  EXPECT_EQ(job->Slot(2).mac, "");
}

}  // namespace
