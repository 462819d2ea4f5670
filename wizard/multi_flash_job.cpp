#include "wizard/multi_flash_job.h"

#include <arpa/inet.h>

#include "platform/status_page.h"
#include "platform/text_table.h"
#include "wizard/firmhand_strings.h"
#include "wizard/icmp_echo.h"
#include "wizard/lib/kavlink.h"
#include "wizard/net_ops.h"
#include "wizard/udp_requests.h"

namespace {

constexpr int kAnswer30Bytes = 7;  // the most a 30-output box's answer is read for
constexpr int kAnswer56Bytes = 8;
constexpr int kEchoRequests = 8;
constexpr int kEchoAnswersEnough = 3;
constexpr int kMacTries = 10;
constexpr int kStatusPageTries = 10;
constexpr int kOutputsPerModule = 4;
constexpr unsigned kPortQueueBytes = 255;
constexpr int kEchoTtl = 128;
constexpr std::size_t kEchoPayload = 32;

std::string text_of(int id) { return firmhand::LoadString(id); }

std::string text_of(int id, int number) { return platform::FormatText(firmhand::LoadString(id), number); }

// A text of the info kept for the status line and flash.log, which end their lines themselves.
std::string one_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

int RelayBox::Exchange(int command, int device) {
  (void)Write(BuildFrame(command, device));  // a frame that did not go out gets no answer
  return ReadAnswer();
}

int RelayBox::SwitchOn(int device) { return Exchange(kRelaySwitchOn, device); }

int RelayBox::SwitchOff(int) { return 0; }

int RelayBox::Switch(int device) { return SwitchOn(device); }

int RelayBox30::ReadAnswer() {
  int count = 0;
  std::uint8_t byte = 0;
  while (count < kAnswer30Bytes && port_.ReadByte(&byte, timing_.answerByteMs)) ++count;
  return count;
}

std::vector<int> RelayBox30::AllOff() {
  if (Exchange(kRelayAllOff, 0) > 0) return {};
  return {1};
}

int RelayBox56::ReadAnswer() {
  std::uint8_t byte = 0;
  for (int i = 0; i < kAnswer56Bytes; ++i)
    if (!port_.ReadByte(&byte, timing_.answerByteMs)) return 0;
  return kAnswer56Bytes;
}

std::vector<int> RelayBox56::AllOff() {
  // Every module gets its frame: one that is silent must not leave the later ones powered.
  std::vector<int> silent;
  for (int device = 0; device < MaxDevices(); device += kOutputsPerModule)
    if (Exchange(kRelayAllOff, device) != kAnswer56Bytes) silent.push_back(module56(device));
  return silent;
}

int RelayBox56::SwitchOff(int device) { return Exchange(kRelaySwitchOff, device); }

int RelayBox56::Switch(int device) { return Exchange(kRelaySwitch, device); }

MultiFlashJob::MultiFlashJob(std::unique_ptr<RelayBox> box, MultiFlashHost& host, DeviceLink& link,
                             const MultiFlashTiming& timing)
    : box_(std::move(box)),
      host_(host),
      link_(link),
      timing_(timing),
      slots_(kDeviceSlots),
      deviceCount_(box_->MaxDevices()),
      portText_(box_->DefaultPortText()) {}

void MultiFlashJob::ResetDeviceList() {
  for (int device = 0; device < MaxDevices(); ++device) {
    slot(device) = DeviceSlot{};
    slot(device).info = device_info_start(device);
    host_.ShowDevice(device);
    if (const auto look = device_button(device, DEV_IDLE)) host_.SetDeviceButton(device, *look);
  }
  currentDevice_ = -1;
}

bool MultiFlashJob::AllDevicesOff() {
  if (!box_->OpenPort(portText_)) return false;
  AllOff();
  box_->ClosePort();
  return true;
}

void MultiFlashJob::AllOff() {
  for (const int module : box_->AllOff())
    host_.Log("Relay module " + std::to_string(module) + " did not answer: its outputs may still be on");
}

MultiFlashOutcome MultiFlashJob::Run() {
  if (!box_->OpenPort(portText_)) return MultiFlashOutcome::PortFailed;
  running_ = true;
  host_.Phase(MultiFlashPhase::Preparing);
  host_.Status("", STATUS_COLOR_NORMAL);
  stop_ = false;
  ResetDeviceList();
  AllOff();
  box_->ClosePort();

  if (!host_.BuildImage()) {
    host_.Status(text_of(firmhand::IDS_CREATING_FILESYS_ERROR), STATUS_COLOR_ERROR);
    host_.Phase(MultiFlashPhase::ImageFailed);
    running_ = false;
    return MultiFlashOutcome::ImageFailed;
  }

  host_.Phase(MultiFlashPhase::Flashing);
  for (int device = 0; device < deviceCount_ && !stop_; ++device)
    (void)RunDevice(device);  // skipped when its port fails
  WaitForRestarts();

  host_.Status("", STATUS_COLOR_NORMAL);
  host_.Phase(MultiFlashPhase::Reading);
  // A port that does not open lets the exchanges below go unanswered; the devices are read all the same.
  (void)box_->OpenPort(portText_);
  ReadDevices();
  UpdateDeviceButtons();
  // A stopped run may have left any device on; a finished one only the last.
  if (stop_)
    AllOff();
  else if (deviceCount_ > 0)
    (void)box_->SwitchOff(deviceCount_ - 1);  // what the box answers changes nothing
  box_->ClosePort();
  running_ = false;
  host_.Phase(MultiFlashPhase::Finished);
  host_.Status("", STATUS_COLOR_NORMAL);
  return stop_ ? MultiFlashOutcome::Stopped : MultiFlashOutcome::Done;
}

void MultiFlashJob::WaitForRestarts() {
  bool anyFlashed = false;
  for (int device = 0; device < deviceCount_; ++device) anyFlashed |= slot(device).state == DEV_FLASHED;
  if (stop_ || !anyFlashed) return;
  host_.Status(text_of(firmhand::IDS_WAITING_FOR_REBOOTS), STATUS_COLOR_NORMAL);
  for (int left = reboot_wait_seconds(deviceCount_); left > 0 && !stop_; --left) {
    host_.Status(text_of(firmhand::IDS_WAITING_FOR_REBOOTS_LEFT, left), STATUS_COLOR_NORMAL);
    host_.Wait(timing_.secondMs);
  }
}

void MultiFlashJob::ReadDevices() {
  for (int device = 0; device < deviceCount_ && !stop_; ++device) {
    if (slot(device).state != DEV_FLASHED) continue;
    host_.Status(text_of(firmhand::IDS_GETTING_MAC, device + 1), STATUS_COLOR_NORMAL);
    (void)box_->Switch(device);  // the answer's content means nothing
    host_.Wait(timing_.switchForMacMs);
    DetectDeviceMac(device);
    host_.ShowDevice(device);
    if (stop_) break;
    host_.Status(text_of(firmhand::IDS_HTTP_CONNECTING, device + 1), STATUS_COLOR_NORMAL);
    CheckDeviceFirmware(device);
    if ((device + 1) % kOutputsPerModule == 0) (void)box_->SwitchOff(device);
    host_.Wait(timing_.breathMs);
  }
}

bool MultiFlashJob::RunDevice(int device) {
  if (!InUse(device) || !box_->OpenPort(portText_)) return false;
  (void)box_->SwitchOn(device);
  host_.Wait(timing_.switchOnMs);
  const std::string checking = text_of(firmhand::IDS_CHECKING_DEVICE, device + 1);
  host_.Status(checking, STATUS_COLOR_NORMAL);
  host_.Log(checking);
  link_.ForgetNeighbour();

  int answers = 0;
  for (int i = 0; i < kEchoRequests && answers < kEchoAnswersEnough; ++i) {
    if (link_.Ping(timing_.pingTimeoutMs)) ++answers;
    host_.Wait(timing_.breathMs);
  }

  if (answers > 0) {
    currentDevice_ = device;
    SetState(device, DEV_FLASHING);
    if (host_.RunFlashJob(device)) {
      SetState(device, DEV_FLASHED);
      host_.EnableDeviceButton(device, false);
      slot(device).info += text_of(firmhand::IDS_DEVICE_SUCCESS);
    } else {
      SetState(device, DEV_FAILED);
    }
  } else {
    const std::string noPing = text_of(firmhand::IDS_NO_PING);
    slot(device).info += noPing;
    SetState(device, DEV_NO_PING);
    host_.Status(one_line(noPing), STATUS_COLOR_ERROR);
    host_.Log(one_line(noPing));
  }
  (void)box_->SwitchOff(device);
  box_->ClosePort();
  return true;
}

void MultiFlashJob::DeviceButton(int device) {
  if (!InUse(device)) return;
  currentDevice_ = device;
  for (int d = 0; d < deviceCount_; ++d) host_.EnableDeviceButton(d, false);
  running_ = true;
  const int state = slot(device).state;
  if (state == DEV_FLASHED || state == DEV_CHECK_FAILED) {
    if (box_->OpenPort(portText_)) {
      (void)box_->Switch(device);
      host_.Wait(timing_.switchOnMs);
      DetectDeviceMac(device);
      host_.ShowDevice(device);
      CheckDeviceFirmware(device);
      (void)box_->SwitchOff(device);
      box_->ClosePort();
    }
  } else {
    (void)RunDevice(device);  // a port that does not open leaves the device as it was
  }
  running_ = false;
  host_.Status("", STATUS_COLOR_NORMAL);
  UpdateDeviceButtons();
}

void MultiFlashJob::DetectDeviceMac(int device) {
  std::string mac;
  bool found = false;
  for (int i = 0; i < kMacTries && !stop_ && !found; ++i) {
    mac.clear();
    found = link_.ReadMac(&mac);
    if (!found) host_.Wait(timing_.retryGapMs);
  }
  slot(device).mac = found ? mac : std::string();
  const std::string number = std::to_string(device + 1);
  host_.Log(found ? "Detected MAC-Address of device " + number + ": " + mac
                  : "Unable to detect MAC-Address of device " + number + ":");
}

void MultiFlashJob::CheckDeviceFirmware(int device) {
  std::string page;
  bool fetched = false;
  for (int i = 0; i < kStatusPageTries && !stop_ && !fetched; ++i) {
    if (i > 0) host_.Wait(timing_.retryGapMs);
    page.clear();
    fetched = !stop_ && link_.FetchStatusPage(&page);
  }
  const std::string number = std::to_string(device + 1);
  host_.Log("HTTP connect to device " + number + ":");
  // A check the user stopped says nothing about the device.
  if (!fetched && stop_) return;
  DeviceSlot& s = slot(device);
  if (fetched) {
    const std::string firmware = ReadStatusLabel(StatusLabel::Firmware, page, EmptyCell::Skipped);
    if (!firmware.empty()) host_.FirmwareSeen(firmware);
    s.info += "HTTP connect successful!\n";
    SetState(device, DEV_FLASHED);
    return;
  }
  host_.Log("Unable to HTTP connect to device " + number);
  ++s.httpFailures;
  s.info += "Failed to HTTP connect!\n";
  SetState(device, s.httpFailures <= 2 ? DEV_CHECK_FAILED : DEV_FAILED);
}

void MultiFlashJob::NoteJobStatus(const std::string& text) {
  if (InUse(currentDevice_)) slot(currentDevice_).info += text + "\n";
}

void MultiFlashJob::UpdateDeviceButtons() {
  for (int device = 0; device < deviceCount_; ++device)
    if (const auto look = device_button(device, slot(device).state)) host_.SetDeviceButton(device, *look);
}

void MultiFlashJob::SetState(int device, int state) {
  slot(device).state = static_cast<std::int16_t>(state);
  host_.ShowDevice(device);
}

bool KavlinkRelayPort::Open(const std::string& portText) {
  Close();
  KVL_PORT_CONFIG defaults{};
  // The text is its own defaults: the parse below only fills what the text leaves out.
  (void)KVLParsePortString(portText.c_str(), &defaults, nullptr);
  KVL_PORT_CONFIG config{};
  (void)KVLParsePortString(portText.c_str(), &config, &defaults);  // the open judges what is left
  handle_ = KVLOpen(&config, kPortQueueBytes, kPortQueueBytes);
  return handle_ != 0;
}

void KavlinkRelayPort::Close() {
  if (handle_ != 0) (void)KVLClose(handle_);  // nothing is left to do when it fails
  handle_ = 0;
}

int KavlinkRelayPort::Write(const std::vector<std::uint8_t>& bytes) {
  (void)KVLPurge(handle_);  // a closed port fails the write below as well
  return KVLWrite(handle_, bytes.data(), static_cast<int>(bytes.size()));
}

bool KavlinkRelayPort::ReadByte(std::uint8_t* byte, int ms) { return KVLReadCharMs(handle_, byte, ms) != 0; }

void NetDeviceLink::Aim(const std::string& address, std::uint16_t udpPort, const std::string& exeDir) {
  address_ = address;
  udpPort_ = udpPort;
  exeDir_ = exeDir;
  in_addr parsed{};
  number_ = inet_pton(AF_INET, address_.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

void NetDeviceLink::ForgetNeighbour() { (void)arp_delete(number_); }  // always true

bool NetDeviceLink::Ping(int timeoutMs) {
  PingReply reply;
  return ::Ping(address_.c_str(), &reply, kEchoTtl, timeoutMs, kEchoPayload, 0, false);
}

bool NetDeviceLink::ReadMac(std::string* mac) {
  int foreign = 0;  // every MAC counts here: the run only shows what the device says
  return get_mac_address(mac, exeDir_, number_, udpPort_, &foreign);
}

bool NetDeviceLink::FetchStatusPage(std::string* page) {
  HttpClient client(http, {});
  HttpResponse response = client.Get("http://" + address_ + "/net.shtml");
  *page = std::move(response.body);
  return response.result.ok;
}
