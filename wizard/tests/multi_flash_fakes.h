#pragma once
// Stand-ins for a relay-box run's surroundings: a relay port that keeps every frame and
// answers like a box (with modules that can be made silent), a page that keeps what it was
// told, and devices that answer or not by which output is on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wizard/multi_flash_job.h"

namespace multiflash_fakes {

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// Keeps "open <text>", "close" and each frame (as hex) in order.
class FakeRelayPort : public RelayPort {
 public:
  explicit FakeRelayPort(bool box56) : box56_(box56) {}

  bool Open(const std::string& portText) override {
    events.push_back("open " + portText);
    if (failOpen) return false;
    open_ = true;
    return true;
  }
  void Close() override {
    events.push_back("close");
    open_ = false;
  }
  int Write(const std::vector<std::uint8_t>& bytes) override {
    pending_.clear();
    if (!open_ || failWrite) return 0;
    events.push_back(hex(bytes));
    Apply(bytes);
    const bool silent = box56_ && silentModules.count(bytes[0]) != 0;
    if (!silent) pending_.assign(box56_ ? 8 : answer30Bytes, 0x55);
    return static_cast<int>(bytes.size());
  }
  bool ReadByte(std::uint8_t* byte, int ms) override {
    if (pending_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // as long as a line would stay silent
      return false;
    }
    *byte = pending_.back();
    pending_.pop_back();
    return true;
  }

  // The frames written, without the opens and closes.
  std::vector<std::string> Frames() const {
    std::vector<std::string> frames;
    for (const auto& event : events)
      if (event != "close" && event.rfind("open ", 0) != 0) frames.push_back(event);
    return frames;
  }

  std::vector<std::string> events;
  std::set<int> silentModules;  // 56-output box: modules (from 1) that never answer
  int answer30Bytes = 4;
  bool failOpen = false;
  bool failWrite = false;  // the port is gone: nothing goes out
  int powered = -1;
  std::set<int> on;        // the outputs on, as the box's frames set them
  std::size_t mostOn = 0;  // the most outputs that were ever on at once  // the device the box switched on
                           // last; -1 after all off

 private:
  // The outputs the frame switches, and the device it powers.
  void Apply(const std::vector<std::uint8_t>& frame) {
    ApplyPower(frame);
    if (!box56_ && powered >= 0) on = {powered};
    if (!box56_ && powered < 0) on.clear();
    if (box56_ && silentModules.count(frame[0]) == 0) {  // a silent module does not switch
      const int value = frame[4] << 8 | frame[5];
      for (int r = 0; r < 4; ++r) {
        const int output = (frame[0] - 1) * 4 + r;
        if (((value >> (2 * r)) & 3) == 3)
          on.insert(output);
        else
          on.erase(output);
      }
    }
    mostOn = std::max(mostOn, on.size());
  }
  // Which device the frame powers, for the devices' answers.
  void ApplyPower(const std::vector<std::uint8_t>& frame) {
    if (!box56_) {
      const int mask = frame[2] << 8 | frame[3];
      if (frame[1] == kRelayAllOff) powered = -1;
      if (frame[1] != kRelaySwitchOn) return;
      const int group = (mask & 0x8000) != 0 ? 2 : (mask & 0x4000) != 0 ? 1 : 0;
      for (int bit = 0; bit < 10; ++bit)
        if ((mask & (1 << bit)) != 0) powered = group * 10 + bit;
      return;
    }
    const int value = frame[4] << 8 | frame[5];
    const int first = (frame[0] - 1) * 4;
    static const std::map<int, int> kOnOutput = {{0x03, 0}, {0x0E, 1}, {0x3A, 2}, {0xEA, 3},
                                                 {0xAB, 0}, {0xAE, 1}, {0xBA, 2}};
    if (const auto it = kOnOutput.find(value); it != kOnOutput.end())
      powered = first + it->second;
    else if (powered >= first && powered < first + 4)
      powered = -1;
  }

  bool box56_;
  bool open_ = false;
  std::vector<std::uint8_t> pending_;
};

// Devices at the one address: only the powered one answers, unless told otherwise.
class FakeDevices : public DeviceLink {
 public:
  explicit FakeDevices(const FakeRelayPort& port) : port_(port) {}

  void ForgetNeighbour() override { ++neighbourDrops; }
  bool Ping(int) override {
    ++pings;
    return port_.powered >= 0 && noPing.count(port_.powered) == 0;
  }
  Result ReadMac(std::string* mac) override {
    macReadsOf.push_back(port_.powered);
    if (onReadMac) onReadMac(port_.powered);
    if (port_.powered < 0) return Result::Failure("show syspar: no device powered");
    char text[32];
    std::snprintf(text, sizeof text, "00-50-C2-00-00-%02d", port_.powered);
    *mac = text;
    return Result::Success();
  }
  Result FetchStatusPage(std::string* page) override {
    pageFetchesOf.push_back(port_.powered);
    if (port_.powered < 0 || noStatusPage.count(port_.powered) != 0)
      return Result::Failure("GET /net.shtml: no answer");
    *page = "<html><tr><td>AX310&nbsp;Firmware</td><td class=\"mainb\">AX310 v 4.26." +
            std::to_string(port_.powered) + "</td></tr></html>";
    return Result::Success();
  }

  std::set<int> noPing;
  std::set<int> noStatusPage;
  std::function<void(int device)> onReadMac;
  int neighbourDrops = 0;
  int pings = 0;
  std::vector<int> macReadsOf;
  std::vector<int> pageFetchesOf;

 private:
  const FakeRelayPort& port_;
};

// The window side: keeps the status lines, flash.log's lines, the phases and the waits.
class FakeHost : public MultiFlashHost {
 public:
  void Status(const std::string& text, ColorRef colour) override {
    statuses.push_back(text);
    statusColours.push_back(colour);
  }
  void Log(const std::string& line) override { log.push_back(line); }
  void ShowDevice(int device) override { shown.insert(device); }
  void SetDeviceButton(int device, const DeviceButtonLook& look) override { buttons[device] = look; }
  void EnableDeviceButton(int device, bool enable) override { buttons[device].enabled = enable; }
  void Phase(MultiFlashPhase phase) override { phases.push_back(phase); }
  void FirmwareSeen(const std::string& version) override { firmware = version; }
  void Wait(int ms) override {
    waits.push_back(ms);
    if (onWait) onWait(ms);
  }
  Result BuildImage() override {
    return imageBuilt ? Result::Success() : Result::Failure("building the devices' file system");
  }
  Result RunFlashJob(int device) override {
    flashed.push_back(device);
    if (onFlash) onFlash(device);
    return failFlash.count(device) == 0 ? Result::Success() : Result::Failure("flash job failed");
  }

  // How many waits of ms there were.
  int WaitsOf(int ms) const {
    int n = 0;
    for (const int wait : waits) n += wait == ms;
    return n;
  }
  bool Logged(const std::string& line) const {
    for (const auto& entry : log)
      if (entry == line) return true;
    return false;
  }
  bool Showed(const std::string& status) const {
    for (const auto& entry : statuses)
      if (entry == status) return true;
    return false;
  }

  std::vector<std::string> statuses;
  std::vector<ColorRef> statusColours;
  std::vector<std::string> log;
  std::set<int> shown;
  std::map<int, DeviceButtonLook> buttons;
  std::vector<MultiFlashPhase> phases;
  std::string firmware;
  std::vector<int> waits;
  std::function<void(int ms)> onWait;
  std::function<void(int device)> onFlash;
  std::set<int> failFlash;
  std::vector<int> flashed;
  bool imageBuilt = true;
};

}  // namespace multiflash_fakes
