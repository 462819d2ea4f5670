#pragma once
// A relay-box run of the multi-flash pages without their window: the relay boxes on their
// port, and the run that switches each device on, pings it, has the page run the flash job
// for it, waits for every device to restart, reads each one's MAC address and firmware
// version, and switches the outputs off again. The page supplies the window side
// (MultiFlashHost) and the device's network (DeviceLink); tests supply fakes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "support/result.h"
#include "wizard/multi_flash_rules.h"
#include "wizard/relay_frames.h"

// The product's waits; tests shorten them.
struct MultiFlashTiming {
  int answerByteMs = 3000;   // for each byte of a relay box's answer
  int switchOnMs = 1000;     // after a device was switched on to be flashed or read by its button
  int switchForMacMs = 500;  // after a device was switched on to be read after the run
  int pingTimeoutMs = 1000;  // one echo request
  int retryGapMs = 1000;     // after a failed try to read the MAC address or the status page
  int secondMs = 1000;       // one second of the wait for the restarts
  int breathMs = 1;          // between steps, while the window is kept alive
};

// What an all-off reached: the modules (from 1; the 30-output box is module 1) that did not
// answer, and the first module not tried at all, when a box that answered nothing was given up.
struct AllOffReport {
  std::vector<int> silentModules;
  int untriedFrom = 0;  // 0: every module was tried
};

// The relay box's serial line (or what stands in for one).
class RelayPort {
 public:
  virtual ~RelayPort() = default;
  virtual bool Open(const std::string& portText) = 0;
  virtual void Close() = 0;
  // Drops what waits to be read, then writes; the number of bytes written.
  virtual int Write(const std::vector<std::uint8_t>& bytes) = 0;
  // One byte within ms; false when none came.
  virtual bool ReadByte(std::uint8_t* byte, int ms) = 0;
};

// The box that switches the devices' power. Each exchange writes one frame and counts the
// answer's bytes; their content means nothing to us. While an answer is awaited the window
// stays served (SetIdle).
class RelayBox {
 public:
  RelayBox(RelayPort& port, const MultiFlashTiming& timing) : port_(port), timing_(timing) {}
  virtual ~RelayBox() = default;

  virtual int MaxDevices() const = 0;
  virtual std::string DefaultPortText() const = 0;
  // Whether the outputs sit on relay modules of their own, each answering for itself.
  virtual bool HasModules() const = 0;
  virtual std::vector<std::uint8_t> BuildFrame(int command, int device) const = 0;
  // The answer to the frame just written: how many of its bytes came (the 56-output box
  // counts only a whole answer).
  virtual int ReadAnswer() = 0;
  // Switches every output off.
  virtual AllOffReport AllOff() = 0;
  int SwitchOn(int device);
  virtual int SwitchOff(int device);
  virtual int Switch(int device);
  // Whether switching on device also switches previous off, so that the two are never on
  // together.
  virtual bool SwitchingOnReplaces(int previous, int device) const = 0;

  // Opening starts a new account of what the box answered and whether the port was lost.
  bool OpenPort(const std::string& portText);
  void ClosePort() { port_.Close(); }
  int Write(const std::vector<std::uint8_t>& bytes) { return port_.Write(bytes); }
  // Whether any frame since the port was opened was answered.
  bool Answered() const { return answered_; }
  // Whether a frame since the port was opened did not go out whole: the port is gone.
  bool Lost() const { return lost_; }
  // Called while an answer is awaited, between short reads.
  void SetIdle(std::function<void()> idle) { idle_ = std::move(idle); }

 protected:
  int Exchange(int command, int device);
  // One byte of an answer within the answer's time for a byte.
  bool ReadByte(std::uint8_t* byte);

  RelayPort& port_;
  const MultiFlashTiming& timing_;

 private:
  bool answered_ = false;
  bool lost_ = false;
  std::function<void()> idle_;
};

// 30 outputs in three groups of ten, 5-byte frames, 2400 baud.
class RelayBox30 : public RelayBox {
 public:
  using RelayBox::RelayBox;
  int MaxDevices() const override { return kMaxDevices30; }
  std::string DefaultPortText() const override { return "COM1:2400,n,8,1"; }
  bool HasModules() const override { return false; }
  std::vector<std::uint8_t> BuildFrame(int command, int device) const override {
    return frame30(command, device);
  }
  int ReadAnswer() override;
  AllOffReport AllOff() override;
  // The box switches no single output off: every output goes off.
  int SwitchOff(int device) override;
  // Its switch-on leaves only the one output on.
  bool SwitchingOnReplaces(int, int) const override { return true; }
};

// 56 outputs on Modbus RTU modules of four, 9600 baud.
class RelayBox56 : public RelayBox {
 public:
  using RelayBox::RelayBox;
  int MaxDevices() const override { return kMaxDevices56; }
  std::string DefaultPortText() const override { return "COM1:9600,n,8,1"; }
  bool HasModules() const override { return true; }
  std::vector<std::uint8_t> BuildFrame(int command, int device) const override {
    return frame56(command, device);
  }
  int ReadAnswer() override;
  // A box that has answered nothing is given up after its first silent modules.
  AllOffReport AllOff() override;
  int SwitchOff(int device) override;
  int Switch(int device) override;
  // A frame sets all four outputs of its module and no other.
  bool SwitchingOnReplaces(int previous, int device) const override {
    return module56(previous) == module56(device);
  }
};

// The device's network side, at the one address every device answers at.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // Drops the address from the neighbour tables: the next device has another MAC address.
  virtual void ForgetNeighbour() = 0;
  virtual bool Ping(int timeoutMs) = 0;
  // The MAC address the device tells.
  virtual Result ReadMac(std::string* mac) = 0;
  // The device's status page: any complete answer is one.
  virtual Result FetchStatusPage(std::string* page) = 0;
};

// Where a run is, for the page's buttons.
enum class MultiFlashPhase {
  Preparing,  // the sheet's buttons and "All devices off" are off
  Abandoned,  // no device was run (no image, or no box): everything is offered again
  Flashing,   // "Stop flashing" on, the device count off
  Reading,    // Cancel, Back and Next on again
  Finished,   // "All devices off" and the device count on, "Stop flashing" off
};

// The window side of a run.
class MultiFlashHost {
 public:
  virtual ~MultiFlashHost() = default;
  virtual void Status(const std::string& text, ColorRef colour) = 0;
  virtual void Log(const std::string& line) = 0;
  // The device's label and MAC label show its slot again.
  virtual void ShowDevice(int device) = 0;
  virtual void SetDeviceButton(int device, const DeviceButtonLook& look) = 0;
  virtual void EnableDeviceButton(int device, bool enable) = 0;
  virtual void Phase(MultiFlashPhase phase) = 0;
  virtual void FirmwareSeen(const std::string& version) = 0;
  // Lets ms pass while the window stays alive (a stop can be asked meanwhile).
  virtual void Wait(int ms) = 0;
  // Builds the image every device gets.
  virtual Result BuildImage() = 0;
  // Runs the flash job on the device now powered.
  virtual Result RunFlashJob(int device) = 0;
};

// What a device's flash job came to by its outcome; a job that did not start left none.
Result flash_job_result(const std::optional<FlashOutcome>& outcome);

enum class MultiFlashOutcome {
  PortFailed,   // the port did not open
  ImageFailed,  // the image could not be built (the status line says so)
  Done,
  Stopped,    // by the user
  BoxSilent,  // the box answered none of its frames: no device was run
  PortLost,   // the port could not be opened or written any more, or the box stopped answering
              // a switch: the run ended there
};

// The message that ends a run, an "All devices off" or a device's button with outcome, for
// the relay box on portText; empty where the outcome needs none.
std::string outcome_message(MultiFlashOutcome outcome, const std::string& portText);

class MultiFlashJob {
 public:
  MultiFlashJob(std::unique_ptr<RelayBox> box, MultiFlashHost& host, DeviceLink& link,
                const MultiFlashTiming& timing);

  RelayBox& Box() { return *box_; }
  int MaxDevices() const { return box_->MaxDevices(); }
  int DeviceCount() const { return deviceCount_; }
  void SetDeviceCount(int count) { deviceCount_ = clamp_device_count(count, MaxDevices()); }
  const std::string& PortText() const { return portText_; }
  void SetPortText(std::string text) { portText_ = std::move(text); }
  // The firmware of the package, which the page shows until a device tells its own; a run
  // starts showing it again.
  void SetPackageFirmware(std::string version) { packageFirmware_ = std::move(version); }
  const DeviceSlot& Slot(int device) const { return slots_.at(static_cast<std::size_t>(device)); }
  int CurrentDevice() const { return currentDevice_; }

  // Every slot back to its start; no device is current.
  void ResetDeviceList();
  // "All devices off": every output off.
  MultiFlashOutcome AllDevicesOff();
  // The whole run over the devices in use.
  MultiFlashOutcome Run();
  // One device: switched on, pinged and flashed; false when it is not in use or the port did
  // not open.
  bool RunDevice(int device);
  // The device's button after a run: reads a flashed device again, flashes any other again.
  MultiFlashOutcome DeviceButton(int device);
  void DetectDeviceMac(int device);
  void CheckDeviceFirmware(int device);
  // A status text of the flash job, kept in the info of the device it belongs to.
  void NoteJobStatus(const std::string& text);

  // The user's stop (the button, or Cancel): takes effect between devices and ends the wait
  // for the restarts and the reading of the devices; the run then switches every output off.
  void RequestStop() { stop_ = true; }
  bool StopRequested() const { return stop_; }
  bool Running() const { return running_; }

 private:
  DeviceSlot& slot(int device) { return slots_.at(static_cast<std::size_t>(device)); }
  bool InUse(int device) const { return device >= 0 && device < deviceCount_; }
  enum class DeviceRun { Skipped, Run, PortFailed, Lost };
  DeviceRun RunDeviceStep(int device);
  // Every output off; whatever was on is off now, as far as the box answered.
  void AllOff();
  // What the box did since its port was opened: PortLost, BoxSilent when it answered nothing,
  // else Done.
  MultiFlashOutcome BoxOutcome() const;
  // Switches device on for its job (switchOn) or for reading it; the output on before goes off
  // first unless this switch-on replaces it. False when a frame went unanswered (or did not go
  // out): which outputs are on is not known then.
  bool PowerOn(int device, bool switchOn);
  // The output switched on last goes off; false as above.
  bool PowerOff();
  void WaitForRestarts();
  // Reads the flashed devices; false when one could not be switched.
  bool ReadDevices();
  // After a lost port: the devices from first that were not run are offered to be run again.
  void MarkLeftOut(int first);
  void UpdateDeviceButtons();
  void SetState(int device, int state);

  std::unique_ptr<RelayBox> box_;
  MultiFlashHost& host_;
  DeviceLink& link_;
  const MultiFlashTiming& timing_;
  std::vector<DeviceSlot> slots_;
  int deviceCount_;
  int currentDevice_ = -1;
  std::string portText_;
  std::string packageFirmware_;
  int powered_ = -1;  // the device whose output was switched on last and not off since
  std::atomic<bool> stop_{false};
  bool running_ = false;
};

// The relay box's port through the port library: the page's port text, parsed with its own
// values as the defaults, opened with queues of 255 bytes.
class KavlinkRelayPort : public RelayPort {
 public:
  ~KavlinkRelayPort() override { Close(); }
  bool Open(const std::string& portText) override;
  void Close() override;
  int Write(const std::vector<std::uint8_t>& bytes) override;
  bool ReadByte(std::uint8_t* byte, int ms) override;

 private:
  int handle_ = 0;
};

// The devices on the network: ICMP echo, the neighbour tables, "show syspar" and the status
// page, all at the one address.
class NetDeviceLink : public DeviceLink {
 public:
  // At the address of the page's run, its UDP port and the program folder (firmhand.ini).
  void Aim(const std::string& address, std::uint16_t udpPort, const std::string& exeDir);
  void ForgetNeighbour() override;
  bool Ping(int timeoutMs) override;
  Result ReadMac(std::string* mac) override;
  Result FetchStatusPage(std::string* page) override;

  HttpTimings http;

 private:
  std::string address_;
  std::uint32_t number_ = 0;  // the address with its first octet in the most significant byte
  std::uint16_t udpPort_ = 4000;
  std::string exeDir_;
};
