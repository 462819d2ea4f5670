// The relay-box run without a window: the sequence over the devices with fakes for the port,
// the devices and the page, and the rules of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"
#include "wizard/multi_flash_job.h"
#include "wizard/multi_flash_rules.h"
#include "multi_flash_fakes.h"

namespace {

using multiflash_fakes::FakeDevices;
using multiflash_fakes::FakeHost;
using multiflash_fakes::FakeRelayPort;
using multiflash_fakes::hex;

// Each wait has its own length, so the test can tell them apart.
MultiFlashTiming FastTiming() {
  // The tests count waits by these lengths: 11 after a switch-on, 5 before a reading, 13 between
  // tries and 17 for one second of the reboot wait. Two equal values would merge their counts, and
  // a changed value has to be changed in the WaitsOf calls too.
  MultiFlashTiming timing;
  // FakeRelayPort::ReadByte sleeps for the time it is given when nothing is pending, so zero keeps
  // silent modules from slowing the tests.
  timing.answerByteMs = 0;
  timing.switchOnMs = 11;
  timing.switchForMacMs = 5;
  timing.pingTimeoutMs = 0;
  timing.retryGapMs = 13;
  timing.secondMs = 17;
  timing.breathMs = 1;
  return timing;
}

// One page's run: the box of the kind on the fake port, the fake devices and page.
struct Bench {
  // The fake devices keep a reference to the port and answer by its powered output, so a frame the
  // job writes decides which device replies next.
  explicit Bench(bool box56, int deviceCount) : port(box56), devices(port) {
    std::unique_ptr<RelayBox> box;
    if (box56)
      box = std::make_unique<RelayBox56>(port, timing);
    else
      box = std::make_unique<RelayBox30>(port, timing);
    job = std::make_unique<MultiFlashJob>(std::move(box), host, devices, timing);
    // The count is limited by the kind of box: 56 devices asked of the 30-output box become 30.
    job->SetDeviceCount(deviceCount);
  }

  // The order of these members matters. The port must exist before the devices that refer to it,
  // and the job comes last so that it is destroyed before the port, devices and host it was built
  // on.
  MultiFlashTiming timing = FastTiming();
  FakeRelayPort port;
  FakeDevices devices;
  FakeHost host;
  std::unique_ptr<MultiFlashJob> job;
};

// Modules count from 1 and outputs from 0, four to a module, so module 3 is addressed by its first
// output, (3 - 1) * 4 = 8.
std::string Off56(int module) { return hex(frame56(kRelayAllOff, (module - 1) * 4)); }

TEST(RelayBoxes, TheThirtyOutputBoxCountsUpToSevenAnswerBytes) {
  MultiFlashTiming timing = FastTiming();
  // With 9 bytes sent the box takes 7 and leaves 2 in the port. Each Write of the fake drops what
  // is pending, so the leftovers do not count towards the next answer.
  for (const int sent : {0, 3, 7, 9}) {
    FakeRelayPort port(false);
    port.answer30Bytes = sent;
    RelayBox30 box(port, timing);
    ASSERT_TRUE(box.OpenPort("COM1:2400,n,8,1"));
    EXPECT_EQ(box.SwitchOn(3), std::min(sent, 7)) << sent;
    EXPECT_EQ(box.Switch(3), std::min(sent, 7)) << sent;
    // The box switches no single output off: every output goes off.
    EXPECT_EQ(box.SwitchOff(3), std::min(sent, 7)) << sent;
    // Output 3 is bit 3 of the mask, 0x08, and the last byte is the sum of those before it: AA +
    // 01 + 00 + 08 = B3.
    EXPECT_EQ(port.Frames(),
              (std::vector<std::string>{"AA 01 00 08 B3", "AA 01 00 08 B3", "AA 03 00 00 AD"}));
  }
}

TEST(RelayBoxes, TheFiftySixOutputBoxCountsOnlyAWholeAnswer) {
  MultiFlashTiming timing = FastTiming();
  FakeRelayPort port(true);
  port.silentModules = {2};
  RelayBox56 box(port, timing);
  ASSERT_TRUE(box.OpenPort("COM1:9600,n,8,1"));
  EXPECT_EQ(box.SwitchOn(3), 8);
  // Output 4 is the first one of module 2, the silent module, while output 3 is the last one of
  // module 1.
  EXPECT_EQ(box.SwitchOn(4), 0);
  EXPECT_EQ(box.SwitchOff(3), 8);
  EXPECT_EQ(box.Switch(3), 8);
}

TEST(RelayBoxes, AllOffReachesEveryModuleAndNamesTheSilentOnes) {
  MultiFlashTiming timing = FastTiming();
  FakeRelayPort port(true);
  // Module 1 answers, so the box is not taken for dead and the all-off goes on past both silent
  // modules. When modules 1 and 2 are both silent it ends after them, as
  // ASilentBoxIsNamedAndNoDeviceIsRun shows.
  port.silentModules = {2, 9};
  RelayBox56 box(port, timing);
  ASSERT_TRUE(box.OpenPort("COM1:9600,n,8,1"));
  const AllOffReport report = box.AllOff();
  EXPECT_EQ(report.silentModules, (std::vector<int>{2, 9}));
  // Zero stands for no module left untried: all 14 got their frame.
  EXPECT_EQ(report.untriedFrom, 0);
  std::vector<std::string> expected;
  for (int module = 1; module <= 14; ++module) expected.push_back(Off56(module));
  EXPECT_EQ(port.Frames(), expected);
}

TEST(RelayBoxes, AllDevicesOffReportsSilentModulesInTheLog) {
  Bench run(true, 56);
  run.port.silentModules = {3};
  // A single silent module does not make the outcome a failure. It is only logged, and the other
  // 13 modules still get their frames.
  ASSERT_EQ(run.job->AllDevicesOff(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.port.Frames().size(), 14u);
  EXPECT_EQ(run.port.events.back(), "close");
  EXPECT_TRUE(run.host.Logged("Relay module 3 did not answer: its outputs may still be on"));

  run.port.failOpen = true;
  EXPECT_EQ(run.job->AllDevicesOff(), MultiFlashOutcome::PortFailed);
}

TEST(MultiFlashRun, TenDevicesOnTheFiftySixOutputBox) {
  Bench run(true, 10);
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);

  std::set<int> modulesSwitchedOn;
  for (int device = 0; device < 10; ++device) {
    EXPECT_EQ(run.job->Slot(device).state, DEV_FLASHED) << device;
    EXPECT_EQ(run.job->Slot(device).mac, "00-50-C2-00-00-0" + std::to_string(device));
  }
  // In the hex text each byte takes three characters, so position 12 is byte 4 and five characters
  // cover the two value bytes. An all-off frame has "00 00" there and is passed over, which leaves
  // the modules that had an output addressed.
  for (const auto& frame : run.port.Frames())
    if (frame.substr(12, 5) != "00 00") modulesSwitchedOn.insert(std::stoi(frame.substr(0, 2), nullptr, 16));
  // Devices 0 to 3 are on module 1, 4 to 7 on module 2, and 8 and 9 on module 3.
  EXPECT_EQ(modulesSwitchedOn, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(run.host.flashed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // The last frame before the port closes switches device 9 off (module 3, 0x0A).
  ASSERT_GE(run.port.events.size(), 2u);
  EXPECT_EQ(run.port.events.back(), "close");
  // Each output has two bits of the value, the lowest pair for the module's first output, and 11
  // means on. 0x0A is 00 00 10 10, so no output of module 3 stays on.
  EXPECT_EQ(run.port.events[run.port.events.size() - 2], "03 06 00 23 00 0A F9 E5");
  // Every device read replaces the version shown, so the last one, device 9, is what remains.
  EXPECT_EQ(run.host.firmware, "AX310 v 4.26.9");
  EXPECT_EQ(run.host.buttons[9].caption, "10: Get MAC");
  EXPECT_TRUE(run.host.buttons[9].enabled);
}

TEST(MultiFlashRun, ADeviceRunSwitchesOnPingsFlashesAndSwitchesOff) {
  Bench run(true, 4);
  run.devices.noPing = {1};
  run.host.failFlash = {2};
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);

  EXPECT_EQ(run.host.flashed, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(run.job->Slot(0).state, DEV_FLASHED);
  EXPECT_EQ(run.job->Slot(1).state, DEV_NO_PING);
  EXPECT_EQ(run.job->Slot(2).state, DEV_FAILED);
  EXPECT_EQ(run.job->Slot(1).info, "Info for Device 2:\n\nUnable to PING device!\n");
  // The lines come from two stages: "Success!" from the flash job, and the HTTP line from the
  // status page read after the reboot wait.
  EXPECT_EQ(run.job->Slot(0).info, "Info for Device 1:\n\nSuccess!\nHTTP connect successful!\n");
  EXPECT_TRUE(run.host.Logged("Checking device 2 ..."));
  EXPECT_TRUE(run.host.Logged("Unable to PING device!"));
  EXPECT_TRUE(run.host.Logged("Detected MAC-Address of device 4: 00-50-C2-00-00-03"));
  // The total equals the number of devices run, the silent one included. All devices share one
  // address, so a remembered hardware address of the device before would be wrong for the next.
  EXPECT_EQ(run.devices.neighbourDrops, 4);
  // Three answers are enough; a silent device gets eight requests.
  EXPECT_EQ(run.devices.pings, 3 + 8 + 3 + 3);
  // Only the flashed devices are read after the run.
  EXPECT_EQ(run.devices.macReadsOf, (std::vector<int>{0, 3}));
  EXPECT_EQ(run.host.buttons[1].caption, "2: Flash");
  EXPECT_TRUE(run.host.buttons[1].enabled);
  EXPECT_EQ(run.host.buttons[2].caption, "3: Flash");
  EXPECT_EQ(run.host.WaitsOf(11), 4);  // each device settles after it was switched on
  EXPECT_EQ(run.host.WaitsOf(5), 2);   // and before it is read

  // After the all-off of 14 modules, each device: open, on, off, close.
  const std::vector<std::string> firstDevice(run.port.events.begin() + 16, run.port.events.begin() + 20);
  // Event 0 is the first open, 1 to 14 are the all-off frames and 15 is the close, so the first
  // device has events 16 to 19. The value 0x03 sets only the lowest pair of bits to 11, which is
  // output 0.
  EXPECT_EQ(firstDevice, (std::vector<std::string>{"open COM1:9600,n,8,1", "01 06 00 23 00 03 38 01",
                                                   hex(frame56(kRelaySwitchOff, 0)), "close"}));
}

TEST(MultiFlashRun, TheJobsStatusTextsGoToTheCurrentDevicesInfo) {
  Bench run(false, 3);
  run.host.failFlash = {1};
  run.host.onFlash = [&](int device) {
    if (device == 1) run.job->NoteJobStatus("An error occured while updating the device.");
  };
  // The text must not turn up later in the first device's info, which is compared as a whole
  // below.
  run.job->NoteJobStatus("before any device");  // no device is current yet
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.job->Slot(0).info, "Info for Device 1:\n\nSuccess!\nHTTP connect successful!\n");
  // A failed job adds no line of its own here: the info holds just what the job reported through
  // NoteJobStatus.
  EXPECT_EQ(run.job->Slot(1).info, "Info for Device 2:\n\nAn error occured while updating the device.\n");
}

TEST(MultiFlashRun, RebootWaitsByTheNumberOfDevices) {
  struct Row {
    int deviceCount;
    int seconds;
  } rows[] = {{15, 120}, {16, 90}, {31, 90}, {32, 60}, {56, 60}};
  // The counts sit on both sides of each limit: up to 15 devices wait 120 seconds, 16 to 31 wait
  // 90, and 32 or more wait 60.
  for (const Row& row : rows) {
    EXPECT_EQ(reboot_wait_seconds(row.deviceCount), row.seconds);
    Bench run(true, row.deviceCount);
    // Only device 0 answers and is flashed, so the length of the wait must come from the number of
    // devices set and not from how many were flashed.
    for (int device = 1; device < row.deviceCount; ++device) run.devices.noPing.insert(device);
    ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
    EXPECT_EQ(run.host.WaitsOf(17), row.seconds) << row.deviceCount;
    EXPECT_TRUE(run.host.Showed("Waiting for reboot of all devices ..."));
    EXPECT_TRUE(
        run.host.Showed("Waiting for reboot of all devices (" + std::to_string(row.seconds) + ") ..."));
    EXPECT_TRUE(run.host.Showed("Waiting for reboot of all devices (1) ..."));
    // The countdown shows 1 as its last number and then ends.
    EXPECT_FALSE(run.host.Showed("Waiting for reboot of all devices (0) ..."));
  }
}

TEST(MultiFlashRun, NoRebootWaitWithoutAFlashedDevice) {
  Bench run(false, 5);
  // The wait and the reading are for flashed devices only. With every job failed there is nothing
  // to wait for, yet the run still counts as Done.
  run.host.failFlash = {0, 1, 2, 3, 4};
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.host.WaitsOf(17), 0);
  EXPECT_TRUE(run.devices.macReadsOf.empty());
}

TEST(MultiFlashRun, StopDuringDeviceFiveEndsTheRunWithEveryOutputOff) {
  Bench run(true, 12);
  run.host.onFlash = [&](int device) {
    // The request arrives while the job of device 4 is running. It does not break off that job,
    // but it is seen before device 5 is switched on.
    if (device == 4) run.job->RequestStop();
  };
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(run.host.flashed, (std::vector<int>{0, 1, 2, 3, 4}));  // device 5's job is finished first
  EXPECT_EQ(run.job->Slot(4).state, DEV_FLASHED);
  EXPECT_EQ(run.job->Slot(5).state, DEV_IDLE);
  EXPECT_EQ(run.host.WaitsOf(17), 0);
  EXPECT_TRUE(run.devices.macReadsOf.empty());
  // After the last device: the port again, every module off, closed.
  std::vector<std::string> tail(run.port.events.end() - 16, run.port.events.end());
  std::vector<std::string> expected{"open COM1:9600,n,8,1"};
  for (int module = 1; module <= 14; ++module) expected.push_back(Off56(module));
  expected.push_back("close");
  EXPECT_EQ(tail, expected);
  // A run stopped by the user ends in Finished. Abandoned is for a run that ends before any device
  // is tried, such as with a silent box or a failed image.
  EXPECT_EQ(run.host.phases.back(), MultiFlashPhase::Finished);
}

TEST(MultiFlashRun, StopDuringTheRebootWaitEndsItAndSkipsTheReading) {
  Bench run(false, 3);
  int seconds = 0;
  run.host.onWait = [&](int ms) {
    // The 17 ms waits are the seconds of the reboot wait. The count staying at 3 shows that the
    // request is looked at after each second, not just at the end of the wait.
    if (ms == 17 && ++seconds == 3) run.job->RequestStop();
  };
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(seconds, 3);
  EXPECT_TRUE(run.devices.macReadsOf.empty());
  EXPECT_EQ(run.port.events[run.port.events.size() - 2], "AA 03 00 00 AD");
  EXPECT_EQ(run.port.events.back(), "close");
  EXPECT_EQ(run.port.powered, -1);
}

TEST(MultiFlashRun, StopWhileMacAddressesAreReadEndsTheLoopWithEveryOutputOff) {
  Bench run(true, 8);
  run.devices.onReadMac = [&](int device) {
    // The fake still returns an address for device 1 after this request. The stop is therefore
    // seen between reading the address and fetching the page, which is why only device 0's page
    // was fetched.
    if (device == 1) run.job->RequestStop();
  };
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(run.devices.macReadsOf, (std::vector<int>{0, 1}));
  EXPECT_EQ(run.devices.pageFetchesOf, (std::vector<int>{0}));
  EXPECT_EQ(run.job->Slot(2).mac, "");
  // Device 2 keeps its state: a stopped reading says nothing about it.
  EXPECT_EQ(run.job->Slot(1).state, DEV_FLASHED);
  std::vector<std::string> tail(run.port.events.end() - 15, run.port.events.end());
  std::vector<std::string> expected;
  for (int module = 1; module <= 14; ++module) expected.push_back(Off56(module));
  expected.push_back("close");
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(run.port.powered, -1);
  EXPECT_FALSE(run.job->Running());
}

TEST(MultiFlashRun, StopWhileAStatusPageIsRetriedEndsTheTries) {
  Bench run(false, 2);
  run.devices.noStatusPage = {0};
  int gaps = 0;
  run.host.onWait = [&](int ms) {
    // The addresses are read at the first try, so every 13 ms wait here lies between two status
    // page tries. The second wait follows the second try and no third one starts.
    if (ms == 13 && ++gaps == 2) run.job->RequestStop();
  };
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(run.devices.pageFetchesOf.size(), 2u);
  EXPECT_EQ(run.job->Slot(0).state, DEV_FLASHED);
  // A reading cut short by a stop is not counted as a failure, so it brings the device no closer
  // to being offered the flash again.
  EXPECT_EQ(run.job->Slot(0).httpFailures, 0);
  EXPECT_EQ(run.port.events[run.port.events.size() - 2], "AA 03 00 00 AD");
}

TEST(MultiFlashRun, AStatusPageThatFailsThreeTimesOffersTheFlashAgain) {
  Bench run(true, 2);
  run.devices.noStatusPage = {1};
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.job->Slot(1).state, DEV_CHECK_FAILED);
  EXPECT_EQ(run.host.buttons[1].caption, "2: Get MAC");
  // Device 0 needs one fetch and device 1 uses up its ten tries. Those ten tries together count as
  // one HTTP failure.
  EXPECT_EQ(run.devices.pageFetchesOf.size(), 1u + 10u);
  EXPECT_EQ(run.host.WaitsOf(13), 9);  // ten tries, nine gaps

  // The run made the first failure. Each press of "Get MAC" reads the device again and adds one,
  // and the third failure turns the state into DEV_FAILED and the button into "Flash".
  run.job->DeviceButton(1);
  EXPECT_EQ(run.job->Slot(1).state, DEV_CHECK_FAILED);
  run.job->DeviceButton(1);
  EXPECT_EQ(run.job->Slot(1).state, DEV_FAILED);
  EXPECT_EQ(run.job->Slot(1).httpFailures, 3);
  EXPECT_EQ(run.host.buttons[1].caption, "2: Flash");
  EXPECT_TRUE(run.host.buttons[1].enabled);
  EXPECT_EQ(run.job->Slot(1).info,
            "Info for Device 2:\n\nSuccess!\nFailed to HTTP connect!\nFailed to HTTP connect!\n"
            "Failed to HTTP connect!\n");
  EXPECT_TRUE(run.host.Logged("Unable to HTTP connect to device 2"));

  // "Flash" runs the device again.
  run.job->DeviceButton(1);
  EXPECT_EQ(run.host.flashed.back(), 1);
  // The status page is still set to fail, so this state shows that a flash by the button does not
  // go on to read the page.
  EXPECT_EQ(run.job->Slot(1).state, DEV_FLASHED);
}

TEST(MultiFlashRun, TheOutputOnBeforeGoesOffBeforeOneOnAnotherModule) {
  // Device 4 failed: the reading skips it, and its module's switch-off with it.
  Bench run(true, 5);
  run.host.failFlash = {3};
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  // Two devices powered together would both answer at the shared address, so the most outputs ever
  // on at once has to be one.
  EXPECT_EQ(run.port.mostOn, 1u);
  const auto frames = run.port.Frames();
  // The flashing switches output 4 on with another value, 0x03, so this frame is found only in the
  // reading. 0xAB is 10 10 10 11: the first output of module 2 on and its other three off.
  const auto device5 = std::find(frames.begin(), frames.end(), "02 06 00 23 00 AB 39 8C");
  ASSERT_NE(device5, frames.end());
  // Within a module the next switch-on also puts the others off: 0xBA is 10 11 10 10, on for
  // output 2 alone. It cannot reach another module, so output 2 needs a frame of its own before
  // output 4 goes on.
  EXPECT_EQ(std::vector<std::string>(device5 - 2, device5 + 2),
            (std::vector<std::string>{"01 06 00 23 00 BA F9 B3", hex(frame56(kRelaySwitchOff, 2)),
                                      "02 06 00 23 00 AB 39 8C", "02 06 00 23 00 02 F9 F2"}));
  EXPECT_EQ(run.job->Slot(4).mac, "00-50-C2-00-00-04");
  EXPECT_TRUE(run.port.on.empty());
}

TEST(MultiFlashRun, TheThirtyOutputBoxEndsARunAndAReadingWithEveryOutputOff) {
  Bench run(false, 3);
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.port.events[run.port.events.size() - 2], "AA 03 00 00 AD");
  EXPECT_EQ(run.port.powered, -1);
  EXPECT_EQ(run.port.mostOn, 1u);

  // A single reading by the button must clean up like a whole run, with all outputs off as the
  // last frame before the close.
  ASSERT_EQ(run.job->DeviceButton(1), MultiFlashOutcome::Done);
  EXPECT_EQ(run.job->Slot(1).mac, "00-50-C2-00-00-01");
  EXPECT_EQ(run.port.events[run.port.events.size() - 2], "AA 03 00 00 AD");
  EXPECT_EQ(run.port.powered, -1);
}

TEST(MultiFlashRun, APortLostDuringARunEndsItAndOffersTheDevicesLeftOut) {
  struct Row {
    bool box56;
    bool openFails;  // else the writes fail
  } rows[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.box56 ? "56" : "30") + (row.openFails ? " open" : " write"));
    Bench run(row.box56, 5);
    run.host.onFlash = [&](int device) {
      // Device 1 is already on and its job finishes in either case. A failing open shows when the
      // port is opened for the next device, while a failing write already stops the switch-off of
      // device 1.
      if (device != 1) return;
      (row.openFails ? run.port.failOpen : run.port.failWrite) = true;
    };
    ASSERT_EQ(run.job->Run(), MultiFlashOutcome::PortLost);
    EXPECT_EQ(run.host.flashed, (std::vector<int>{0, 1}));
    EXPECT_EQ(run.job->Slot(1).state, DEV_FLASHED);
    // No device is read: the box switches none of them on.
    EXPECT_TRUE(run.devices.macReadsOf.empty());
    // Two devices were flashed, but without the box none can be switched on for reading, so the
    // reboot wait is skipped as well.
    EXPECT_EQ(run.host.WaitsOf(17), 0);
    for (int device = 2; device < 5; ++device) {
      EXPECT_EQ(run.job->Slot(device).state, DEV_IDLE) << device;
      // The state stays DEV_IDLE, whose button is normally disabled. This flag is what makes the
      // button available.
      EXPECT_TRUE(run.job->Slot(device).leftOut) << device;
      EXPECT_EQ(run.host.buttons[device].caption, std::to_string(device + 1) + ": Flash");
      EXPECT_TRUE(run.host.buttons[device].enabled) << device;
      EXPECT_NE(run.job->Slot(device).info.find("Not switched on: the relay box was lost!\n"),
                std::string::npos);
    }
    EXPECT_EQ(outcome_message(MultiFlashOutcome::PortLost, run.job->PortText()),
              "The relay box on " + run.job->PortText() +
                  " cannot be reached any more. The devices that were not updated can be flashed with their "
                  "buttons.");
    EXPECT_FALSE(run.job->Running());
    EXPECT_EQ(run.host.phases.back(), MultiFlashPhase::Finished);

    // Once the port is back, a device left out is flashed by its button.
    run.port.failOpen = run.port.failWrite = false;
    ASSERT_EQ(run.job->DeviceButton(3), MultiFlashOutcome::Done);
    EXPECT_EQ(run.job->Slot(3).state, DEV_FLASHED);
    // Flashing the device clears the flag, so its button follows the state again.
    EXPECT_FALSE(run.job->Slot(3).leftOut);
  }
}

TEST(MultiFlashRun, AButtonWhosePortIsGoneSaysSo) {
  Bench run(true, 2);
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  run.port.failWrite = true;
  // The port opens but takes no bytes, which is PortLost. A port that does not even open is
  // PortFailed.
  EXPECT_EQ(run.job->DeviceButton(0), MultiFlashOutcome::PortLost);
  EXPECT_EQ(run.devices.macReadsOf.size(), 2u);  // those of the run only
  run.port.failOpen = true;
  EXPECT_EQ(run.job->DeviceButton(0), MultiFlashOutcome::PortFailed);
  EXPECT_EQ(run.job->AllDevicesOff(), MultiFlashOutcome::PortFailed);
  // Writes still fail, so the outcome changes from PortFailed back to PortLost.
  run.port.failOpen = false;
  EXPECT_EQ(run.job->AllDevicesOff(), MultiFlashOutcome::PortLost);
}

TEST(MultiFlashRun, ASilentBoxIsNamedAndNoDeviceIsRun) {
  struct Row {
    bool box56;
    std::vector<std::string> frames;
    std::vector<std::string> log;
    const char* message;
  } rows[] = {
      {false,
       {"AA 03 00 00 AD"},
       {"Relay box did not answer: its outputs may still be on"},
       "The relay box on COM1:2400,n,8,1 does not answer. Check the port setting and the cable."},
      {true,
       {Off56(1), Off56(2)},
       {"Relay module 1 did not answer: its outputs may still be on",
        "Relay module 2 did not answer: its outputs may still be on",
        "Relay box answers nothing: modules 3 to 14 were not switched off"},
       "The relay box on COM1:9600,n,8,1 does not answer. Check the port setting and the cable."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.box56 ? "56" : "30");
    // Fourteen devices need only modules 1 to 4, but the all-off is for the whole box, so the log
    // names modules up to 14.
    Bench run(row.box56, 14);
    // A longer wait for the answer gives the box time to serve the window, which is counted by the
    // waits of 0 ms below.
    run.timing.answerByteMs = 120;
    // Both kinds of silence are set for either box: the fake uses the byte count for the 30-output
    // box and the silent modules for the 56-output box.
    run.port.answer30Bytes = 0;
    for (int module = 1; module <= 14; ++module) run.port.silentModules.insert(module);
    ASSERT_EQ(run.job->Run(), MultiFlashOutcome::BoxSilent);
    EXPECT_EQ(outcome_message(MultiFlashOutcome::BoxSilent, run.job->PortText()), row.message);
    EXPECT_EQ(run.port.Frames(), row.frames);
    EXPECT_EQ(run.host.log, row.log);
    EXPECT_TRUE(run.host.flashed.empty());
    EXPECT_EQ(run.devices.pings, 0);
    EXPECT_EQ(run.host.phases,
              (std::vector<MultiFlashPhase>{MultiFlashPhase::Preparing, MultiFlashPhase::Abandoned}));
    EXPECT_FALSE(run.job->Running());
    // The window was served while each answer was awaited.
    EXPECT_GE(run.host.WaitsOf(0), 2 * static_cast<int>(row.frames.size()));

    // Cleared so that the all-off by itself can be compared with the same frames and log lines as
    // the run.
    run.host.log.clear();
    run.port.events.clear();
    EXPECT_EQ(run.job->AllDevicesOff(), MultiFlashOutcome::BoxSilent);
    EXPECT_EQ(run.port.Frames(), row.frames);
    EXPECT_EQ(run.host.log, row.log);
  }
}

TEST(MultiFlashRun, ARunShowsThePackagesFirmwareUntilADeviceTellsItsOwn) {
  Bench run(true, 2);
  run.job->SetPackageFirmware("4.30");
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.host.firmware, "AX310 v 4.26.1");
  // The second run stops in its first job, so no device is read and the package's version, shown
  // again at the start, remains.
  run.host.onFlash = [&](int) { run.job->RequestStop(); };
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(run.host.firmware, "4.30");
}

TEST(MultiFlashRun, GetMacAfterAStoppedRunReadsTheDevice) {
  Bench run(false, 3);
  run.host.onFlash = [&](int device) {
    if (device == 1) run.job->RequestStop();
  };
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Stopped);
  EXPECT_EQ(run.job->Slot(0).mac, "");
  ASSERT_EQ(run.job->DeviceButton(0), MultiFlashOutcome::Done);
  EXPECT_EQ(run.job->Slot(0).mac, "00-50-C2-00-00-00");
  EXPECT_EQ(run.job->Slot(0).state, DEV_FLASHED);
}

TEST(MultiFlashRun, AMacAddressIsTriedTenTimes) {
  Bench run(false, 1);
  // The hook runs before the fake looks at the powered output, so even the first read fails.
  run.devices.onReadMac = [&](int) { run.port.powered = -1; };  // the device never answers
  ASSERT_EQ(run.job->Run(), MultiFlashOutcome::Done);
  EXPECT_EQ(run.devices.macReadsOf.size(), 10u);
  // Ten waits belong to the address, one after each failed try. The other nine lie between the ten
  // status page tries, which fail too because no device is powered any more.
  EXPECT_EQ(run.host.WaitsOf(13), 10 + 9);
  EXPECT_TRUE(run.host.Logged("Unable to detect MAC-Address of device 1:"));
}

TEST(MultiFlashRun, APortThatDoesNotOpenStopsBeforeAnything) {
  Bench run(true, 4);
  run.port.failOpen = true;
  EXPECT_EQ(run.job->Run(), MultiFlashOutcome::PortFailed);
  EXPECT_TRUE(run.port.Frames().empty());
  // The port is opened before the page is told of any phase, so a failed open leaves the page as
  // it was.
  EXPECT_TRUE(run.host.phases.empty());
  EXPECT_FALSE(run.job->RunDevice(0));
}

TEST(MultiFlashRun, AnImageThatCannotBeBuiltEndsTheRun) {
  Bench run(false, 4);
  run.host.imageBuilt = false;
  EXPECT_EQ(run.job->Run(), MultiFlashOutcome::ImageFailed);
  EXPECT_TRUE(run.host.flashed.empty());
  EXPECT_EQ(run.host.statuses.back(), "Creating filesys.bin - ERROR!");
  EXPECT_EQ(run.host.statusColours.back(), STATUS_COLOR_ERROR);
  EXPECT_EQ(run.host.phases,
            (std::vector<MultiFlashPhase>{MultiFlashPhase::Preparing, MultiFlashPhase::Abandoned}));
  // The image is built after the first all-off and before any device is switched on, so a failure
  // here leaves no output to switch off.
  EXPECT_EQ(run.port.Frames(), (std::vector<std::string>{"AA 03 00 00 AD"}));
}

TEST(MultiFlashRun, TheThirtyOutputPageServesThirtyDevices) {
  Bench run(false, 56);
  EXPECT_EQ(run.job->DeviceCount(), 30);
  run.job->ResetDeviceList();
  // The set is sorted, so its last element is the highest device shown: 29, counted from 0.
  EXPECT_EQ(*run.host.shown.rbegin(), 29);
  EXPECT_EQ(run.host.buttons.size(), 30u);
  EXPECT_EQ(run.job->PortText(), "COM1:2400,n,8,1");
  EXPECT_EQ(run.job->CurrentDevice(), -1);
}

TEST(MultiFlashRules, DevicesShown) {
  struct Row {
    int device, deviceCount, maxDevices;
    bool shown;
  } rows[] = {{0, 30, 30, true},   {29, 30, 30, true},  {30, 30, 30, false},
              {30, 56, 30, false}, {55, 56, 30, false}, {55, 56, 56, true},
              {9, 10, 56, true},   {10, 10, 56, false}, {0, 0, 56, false}};
  // A device is shown when its index is below both the count set and the box's maximum. Device 30
  // of 56 is therefore hidden on a 30-output box.
  for (const Row& row : rows)
    EXPECT_EQ(device_shown(row.device, row.deviceCount, row.maxDevices), row.shown)
        << row.device << " of " << row.deviceCount << "/" << row.maxDevices;
  // A negative count becomes 0 and one above the maximum becomes the maximum.
  EXPECT_EQ(clamp_device_count(-3, 30), 0);
  EXPECT_EQ(clamp_device_count(31, 30), 30);
  EXPECT_EQ(clamp_device_count(31, 56), 31);
}

TEST(MultiFlashRules, ColoursAndButtonsOfEachState) {
  struct Row {
    int state;
    // Only DEV_FLASHING changes its colour between odd and even blinks.
    ColorRef oddBlink, evenBlink;
    const char* caption;
    bool enabled;
  } rows[] = {
      {DEV_IDLE, 0x808080, 0x808080, "7: Flash", false},
      {DEV_NO_PING, 0x00FFFF, 0x00FFFF, "7: Flash", true},
      {DEV_FLASHED, 0x00FF00, 0x00FF00, "7: Get MAC", true},
      {DEV_FAILED, 0x0000FF, 0x0000FF, "7: Flash", true},
      {DEV_FLASHING, 0x808080, 0xFFFF00, nullptr, false},
      {DEV_CHECK_FAILED, 0x0000FF, 0x0000FF, "7: Get MAC", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(device_colour(row.state, 1), row.oddBlink) << row.state;
    EXPECT_EQ(device_colour(row.state, 2), row.evenBlink) << row.state;
    const auto look = device_button(6, row.state);
    // No caption in the row means that device_button returns nothing for a device being flashed,
    // so there is no new look to set.
    ASSERT_EQ(look.has_value(), row.caption != nullptr) << row.state;
    if (!look) continue;
    EXPECT_EQ(look->caption, row.caption);
    EXPECT_EQ(look->enabled, row.enabled);
  }
  // A device a run left out because its relay box was lost offers its flash.
  const auto leftOut = device_button(6, DEV_IDLE, true);
  // The third argument makes the difference: the same idle state without it gives a disabled
  // button.
  ASSERT_TRUE(leftOut.has_value());
  EXPECT_EQ(leftOut->caption, "7: Flash");
  EXPECT_TRUE(leftOut->enabled);
}

TEST(MultiFlashRules, TheWidestMacHasTheWidestHexDigitInEveryPlace) {
  struct Row {
    const char* font;
    std::map<char, int> wider;  // the characters wider than the 7 of every other
    const char* mac;
  } rows[] = {
      {"fixed pitch", {}, "00-00-00-00-00-00"},
      {"a wide capital", {{'D', 9}, {'B', 8}}, "DD-DD-DD-DD-DD-DD"},
      {"a wide small letter", {{'e', 9}}, "ee-ee-ee-ee-ee-ee"},
      {"a wide separator and a wide digit", {{'-', 20}, {'8', 8}}, "88-88-88-88-88-88"},
      {"a wider character that is no hex digit", {{'W', 30}, {'F', 8}}, "FF-FF-FF-FF-FF-FF"},
  };
  for (const Row& row : rows) {
    // Stands in for a font's measure: 7 for a character unless the row makes it wider. In the
    // fixed pitch row all digits tie and the result keeps 0; separators and letters that are no
    // hex digits never count, however wide.
    const auto advance = [&row](char c) {
      const auto found = row.wider.find(c);
      return found == row.wider.end() ? 7 : found->second;
    };
    EXPECT_EQ(widest_mac(advance), row.mac) << row.font;
  }
}

TEST(MultiFlashRules, TheFocusStaysInTheDeviceListAfterADevicesButton) {
  struct Row {
    const char* label;
    int pressed;
    std::vector<bool> enabled;
    std::optional<int> focus;
  } rows[] = {
      {"enabled again", 1, {true, true, true}, 1},
      {"still off: the next one", 1, {true, false, false, true}, 3},
      {"the last one still off", 2, {true, true, false}, std::nullopt},
      {"none enabled", 0, {false, false}, std::nullopt},
      {"no longer in use", 4, {true, true}, std::nullopt},
  };
  // The pressed device keeps the focus if it is enabled, else the next enabled one after it gets
  // it. The search does not go back to the start: with device 2 off and 0 and 1 enabled there is
  // no result.
  for (const Row& row : rows) EXPECT_EQ(device_to_focus(row.pressed, row.enabled), row.focus) << row.label;
}

TEST(MultiFlashRules, ThePortSettingIsCutTo63Characters) {
  tessera::testkit::TempDir dir;
  EXPECT_EQ(read_port_setting(dir.path(), "COM1:2400,n,8,1"), "COM1:2400,n,8,1");  // no firmhand.ini

  // The text before the filling has 25 characters, so the cut at 63 keeps 38 of the 55 x's.
  const std::string long80 = "tcp-relaybox.example:4001" + std::string(55, 'x');
  ASSERT_EQ(long80.size(), 80u);
  dir.write("firmhand.ini", "[Settings]\r\nComstr=" + long80 + "\r\n");
  EXPECT_EQ(read_port_setting(dir.path(), "COM1:2400,n,8,1"), long80.substr(0, 63));

  dir.write("firmhand.ini", "[Settings]\r\nComstr=COM3:9600,n,8,1\r\n");
  EXPECT_EQ(read_port_setting(dir.path(), "COM1:2400,n,8,1"), "COM3:9600,n,8,1");
  // A file without the Comstr entry gives the default passed in, just as a folder without the file
  // does.
  dir.write("firmhand.ini", "[Settings]\r\nRetries=3\r\n");
  EXPECT_EQ(read_port_setting(dir.path(), "COM1:9600,n,8,1"), "COM1:9600,n,8,1");
}

TEST(MultiFlashRules, AFlashJobsResultSaysHowItEnded) {
  auto outcome = [](auto set) {
    // Each row sets only the flags it is about. The "failed" row sets none, so an outcome left as
    // created has to count as a plain failure.
    FlashOutcome o;
    set(o);
    // Wrapped in an optional because a job that did not start has no outcome at all, which is a
    // case of its own.
    return std::optional<FlashOutcome>(o);
  };
  struct Row {
    const char* label;
    std::optional<FlashOutcome> outcome;
    bool ok;
    const char* failed;
  } rows[] = {
      {"not started", std::nullopt, false, "flash job did not start"},
      {"updated", outcome([](FlashOutcome& o) { o.ok = true; }), true, ""},
      {"updated, silent after its restart",
       outcome([](FlashOutcome& o) { o.ok = o.noAnswerAfterRestart = true; }), true, ""},
      {"cancelled", outcome([](FlashOutcome& o) { o.userAbort = true; }), false,
       "flash job cancelled by the user"},
      {"stopped", outcome([](FlashOutcome& o) { o.stopped = true; }), false, "flash job stopped"},
      {"failed", outcome([](FlashOutcome&) {}), false, "flash job failed"},
  };
  for (const Row& row : rows) {
    const Result result = flash_job_result(row.outcome);
    EXPECT_EQ(result.ok, row.ok) << row.label;
    EXPECT_EQ(result.failed, row.failed) << row.label;
  }
}

}  // namespace
