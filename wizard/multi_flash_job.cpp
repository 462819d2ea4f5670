/*
 * Flashes a row of devices through a relay box that powers them one after another. A run switches
 * all outputs off, builds the image, then powers, pings, flashes and switches off each device;
 * after a common wait for the restarts it powers the flashed ones again to read their MAC address
 * and status page. The box classes turn switching commands into frames and judge the answers,
 * where 0 bytes means no valid answer. The job keeps the powered output in powered_ and each
 * result in the device's slot. Waiting goes through the host, which serves the window, so stop_
 * can change during a wait and running_ marks the box as busy.
 */
#include "wizard/multi_flash_job.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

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
constexpr int kReadSliceMs = 25;          // the window is served at least this often during a read
constexpr int kSilentModulesGivenUp = 2;  // silent modules before a box that never answered is given up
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

// Both flags describe the current opening only, so a box that was lost gets a fresh judgement when
// its port is opened again.
bool RelayBox::OpenPort(const std::string& portText) {
  answered_ = false;
  lost_ = false;
  return port_.Open(portText);
}

// Returns the number of answer bytes. 0 stands both for a frame that was not written and for
// silence; Lost() tells the two apart. One answer sets answered_ for the rest of the opening,
// whatever later frames bring.
int RelayBox::Exchange(int command, int device) {
  const std::vector<std::uint8_t> frame = BuildFrame(command, device);
  if (Write(frame) != static_cast<int>(frame.size())) {
    lost_ = true;  // a frame that did not go out gets no answer
    return 0;
  }
  const int answer = ReadAnswer();
  if (answer > 0) answered_ = true;
  return answer;
}

bool RelayBox::ReadByte(std::uint8_t* byte) {
  // Short reads with the window served between them: a silent box must not freeze it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.answerByteMs);
  for (;;) {
    // With 60 ms allowed, the reads last about 25, 25 and 10 ms, with the idle call after the
    // first two. If the idle call itself overruns the deadline, the clamp turns the negative rest
    // into 0 and one last read is made without waiting.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int slice =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kReadSliceMs));
    if (port_.ReadByte(byte, slice)) return true;
    if (left.count() <= kReadSliceMs) return false;
    if (idle_) idle_();
  }
}

int RelayBox::SwitchOn(int device) { return Exchange(kRelaySwitchOn, device); }

// Reports no answer, so a box class that does not override this can never confirm an output as
// off.
int RelayBox::SwitchOff(int) { return 0; }

int RelayBox::Switch(int device) { return SwitchOn(device); }

// Any answer from 1 to 7 bytes counts. The loop ends at the first byte that does not come in time,
// so a shorter answer costs one more byte timeout.
int RelayBox30::ReadAnswer() {
  int count = 0;
  std::uint8_t byte = 0;
  while (count < kAnswer30Bytes && ReadByte(&byte)) ++count;
  return count;
}

// The box is treated as a single module: no answer reports module 1 as silent and none as untried.
AllOffReport RelayBox30::AllOff() {
  if (Exchange(kRelayAllOff, 0) > 0) return {};
  return {{1}, 0};
}

// The device number is ignored because the frame switches the whole box off.
int RelayBox30::SwitchOff(int) { return Exchange(kRelayAllOff, 0); }

// Only a complete answer counts here: 7 of the 8 bytes followed by silence give 0, the same as no
// answer.
int RelayBox56::ReadAnswer() {
  std::uint8_t byte = 0;
  for (int i = 0; i < kAnswer56Bytes; ++i)
    if (!ReadByte(&byte)) return 0;
  return kAnswer56Bytes;
}

AllOffReport RelayBox56::AllOff() {
  // Every module gets its frame: one that is silent must not leave the later ones powered. A
  // box that has answered nothing at all is most likely not there, and each silent module
  // costs the wait for an answer.
  AllOffReport report;
  for (int device = 0; device < MaxDevices() && !Lost(); device += kOutputsPerModule) {
    if (Exchange(kRelayAllOff, device) == kAnswer56Bytes) continue;
    report.silentModules.push_back(module56(device));
    // Giving up needs a box without a single answer since the port was opened. If modules 1 and 2
    // are silent, the report names 3 as the first untried one. When the second silent module is
    // also the last, nothing is left untried and untriedFrom stays unset.
    if (!Answered() && static_cast<int>(report.silentModules.size()) >= kSilentModulesGivenUp &&
        device + kOutputsPerModule < MaxDevices()) {
      report.untriedFrom = module56(device + kOutputsPerModule);
      break;
    }
  }
  return report;
}

int RelayBox56::SwitchOff(int device) { return Exchange(kRelaySwitchOff, device); }

int RelayBox56::Switch(int device) { return Exchange(kRelaySwitch, device); }

// The order of the tests matters: an abort by the user is reported as such even when the outcome
// is also marked as stopped, and the general failure is what remains.
Result flash_job_result(const std::optional<FlashOutcome>& outcome) {
  if (!outcome) return Result::Failure("flash job did not start");
  if (outcome->ok) return Result::Success();
  if (outcome->userAbort) return Result::Failure("flash job cancelled by the user");
  if (outcome->stopped) return Result::Failure("flash job stopped");
  return Result::Failure("flash job failed");
}

std::string outcome_message(MultiFlashOutcome outcome, const std::string& portText) {
  switch (outcome) {
    case MultiFlashOutcome::PortFailed:
      return text_of(firmhand::IDS_PORT_OPEN_FAILED);
    case MultiFlashOutcome::Done:
      return text_of(firmhand::IDS_FLASHING_DONE);
    case MultiFlashOutcome::Stopped:
      return text_of(firmhand::IDS_STOPPED_BY_USER);
    case MultiFlashOutcome::BoxSilent:
      return platform::FormatText(text_of(firmhand::IDS_RELAY_BOX_SILENT), portText);
    case MultiFlashOutcome::PortLost:
      return platform::FormatText(text_of(firmhand::IDS_RELAY_BOX_LOST), portText);
    case MultiFlashOutcome::ImageFailed:
      // Gives an empty text, since Run has already put the image error on the status line.
      break;
  }
  return {};
}

MultiFlashJob::MultiFlashJob(std::unique_ptr<RelayBox> box, MultiFlashHost& host, DeviceLink& link,
                             const MultiFlashTiming& timing)
    : box_(std::move(box)),
      host_(host),
      link_(link),
      timing_(timing),
      slots_(kDeviceSlots),
      deviceCount_(box_->MaxDevices()),
      portText_(box_->DefaultPortText()) {
  // Serves the window between the short reads of a silent box. The callback holds this, so the job
  // must stay at its address as long as the box can call it.
  box_->SetIdle([this] { host_.Wait(0); });
}

// Goes through all outputs of the box and not only the deviceCount_ in use, so nothing remains on
// display from a run with more devices.
void MultiFlashJob::ResetDeviceList() {
  for (int device = 0; device < MaxDevices(); ++device) {
    slot(device) = DeviceSlot{};
    slot(device).info = device_info_start(device);
    host_.ShowDevice(device);
    if (const auto look = device_button(device, DEV_IDLE)) host_.SetDeviceButton(device, *look);
  }
  // With no current device, NoteJobStatus has no slot to write to until a flash begins.
  currentDevice_ = -1;
}

MultiFlashOutcome MultiFlashJob::AllDevicesOff() {
  if (!box_->OpenPort(portText_)) return MultiFlashOutcome::PortFailed;
  running_ = true;  // the window is served meanwhile: nothing else may use the box
  AllOff();
  const MultiFlashOutcome outcome = BoxOutcome();
  box_->ClosePort();
  running_ = false;
  return outcome;
}

MultiFlashOutcome MultiFlashJob::BoxOutcome() const {
  // A lost port outranks earlier answers: a box that answered its first module and then no longer
  // took a frame is not reported as done.
  if (box_->Lost()) return MultiFlashOutcome::PortLost;
  return box_->Answered() ? MultiFlashOutcome::Done : MultiFlashOutcome::BoxSilent;
}

void MultiFlashJob::AllOff() {
  const AllOffReport report = box_->AllOff();
  // Forgotten even when modules stayed silent, so a later PowerOff sends nothing for the old
  // device; the log lines below name what may still be on.
  powered_ = -1;
  for (const int module : report.silentModules)
    host_.Log(box_->HasModules()
                  ? "Relay module " + std::to_string(module) + " did not answer: its outputs may still be on"
                  : std::string("Relay box did not answer: its outputs may still be on"));
  if (report.untriedFrom > 0)
    host_.Log("Relay box answers nothing: modules " + std::to_string(report.untriedFrom) + " to " +
              std::to_string(module56(MaxDevices() - 1)) + " were not switched off");
}

// Makes sure that another powered device goes off first, unless the box does this by itself when
// it switches. If that PowerOff gets no answer, the new device is not switched on, so two devices
// are not powered together knowingly. powered_ changes only after the box has answered.
bool MultiFlashJob::PowerOn(int device, bool switchOn) {
  if (powered_ >= 0 && powered_ != device && !box_->SwitchingOnReplaces(powered_, device) && !PowerOff())
    return false;
  const int answer = switchOn ? box_->SwitchOn(device) : box_->Switch(device);
  if (answer == 0) return false;
  powered_ = device;
  return true;
}

// With nothing powered it sends no frame and succeeds. After a silent box powered_ stays set, so
// the next PowerOff tries the same output again.
bool MultiFlashJob::PowerOff() {
  if (powered_ < 0) return true;
  const bool answered = box_->SwitchOff(powered_) > 0;
  if (answered) powered_ = -1;
  return answered;
}

MultiFlashOutcome MultiFlashJob::Run() {
  if (!box_->OpenPort(portText_)) return MultiFlashOutcome::PortFailed;
  running_ = true;
  host_.Phase(MultiFlashPhase::Preparing);
  host_.Status("", STATUS_COLOR_NORMAL);
  host_.FirmwareSeen(packageFirmware_);
  stop_ = false;
  ResetDeviceList();
  AllOff();
  const MultiFlashOutcome box = BoxOutcome();
  // Closed here because RunDeviceStep opens and closes the port for each device, leaving it free
  // while the image is built.
  box_->ClosePort();
  // Without a box that switches, no device can be powered alone.
  if (box != MultiFlashOutcome::Done) {
    host_.Phase(MultiFlashPhase::Abandoned);
    running_ = false;
    return box;
  }

  if (!host_.BuildImage().ok) {
    host_.Status(text_of(firmhand::IDS_CREATING_FILESYS_ERROR), STATUS_COLOR_ERROR);
    host_.Phase(MultiFlashPhase::Abandoned);
    running_ = false;
    return MultiFlashOutcome::ImageFailed;
  }

  host_.Phase(MultiFlashPhase::Flashing);
  bool portLost = false;
  for (int device = 0; device < deviceCount_ && !stop_ && !portLost; ++device) {
    const DeviceRun run = RunDeviceStep(device);
    // If the port does not open for device 3, the marking starts at 3. If device 3 was flashed and
    // only its switching off failed, its result stands and the marking starts at 4.
    portLost = run == DeviceRun::PortFailed || run == DeviceRun::Lost;
    // A device whose output could not be switched was not worked on.
    if (portLost)
      MarkLeftOut((run == DeviceRun::PortFailed || slot(device).state == DEV_IDLE) ? device : device + 1);
  }
  if (!portLost) WaitForRestarts();

  host_.Status("", STATUS_COLOR_NORMAL);
  host_.Phase(MultiFlashPhase::Reading);
  // Unlike the flashing, the reading keeps the port open over all devices, so an output may stay
  // on from one device to the next.
  if (!portLost) portLost = !box_->OpenPort(portText_) || !ReadDevices();
  UpdateDeviceButtons();
  // A finished run left on only the device read last; a stopped run or a lost box may have
  // left any.
  if (!portLost && !stop_) portLost = !PowerOff();
  if (portLost) {
    // A last attempt with a fresh opening, which clears the lost flag that would otherwise keep a
    // box with modules from trying any of them.
    if (box_->OpenPort(portText_)) AllOff();
  } else if (stop_) {
    AllOff();
  }
  box_->ClosePort();
  running_ = false;
  host_.Phase(MultiFlashPhase::Finished);
  host_.Status("", STATUS_COLOR_NORMAL);
  // A lost box outranks a stop, since outputs may still be on.
  if (portLost) return MultiFlashOutcome::PortLost;
  return stop_ ? MultiFlashOutcome::Stopped : MultiFlashOutcome::Done;
}

void MultiFlashJob::MarkLeftOut(int first) {
  for (int device = first; device < deviceCount_; ++device) {
    DeviceSlot& s = slot(device);
    s.leftOut = true;
    // The text is added to the info and the state is kept; leftOut alone tells UpdateDeviceButtons
    // that the run did not reach this device.
    s.info += text_of(firmhand::IDS_DEVICE_NOT_SWITCHED);
    host_.ShowDevice(device);
  }
}

void MultiFlashJob::WaitForRestarts() {
  bool anyFlashed = false;
  for (int device = 0; device < deviceCount_; ++device) anyFlashed |= slot(device).state == DEV_FLASHED;
  if (stop_ || !anyFlashed) return;
  host_.Status(text_of(firmhand::IDS_WAITING_FOR_REBOOTS), STATUS_COLOR_NORMAL);
  // Waits one second at a time so that the countdown stays current and a stop takes effect within
  // about a second.
  for (int left = reboot_wait_seconds(deviceCount_); left > 0 && !stop_; --left) {
    host_.Status(text_of(firmhand::IDS_WAITING_FOR_REBOOTS_LEFT, left), STATUS_COLOR_NORMAL);
    host_.Wait(timing_.secondMs);
  }
}

bool MultiFlashJob::ReadDevices() {
  for (int device = 0; device < deviceCount_ && !stop_; ++device) {
    if (slot(device).state != DEV_FLASHED) continue;
    host_.Status(text_of(firmhand::IDS_GETTING_MAC, device + 1), STATUS_COLOR_NORMAL);
    // A device that could not be switched on is not read: another one may still answer.
    if (!PowerOn(device, false)) return false;
    host_.Wait(timing_.switchForMacMs);
    DetectDeviceMac(device);
    host_.ShowDevice(device);
    if (stop_) break;
    host_.Status(text_of(firmhand::IDS_HTTP_CONNECTING, device + 1), STATUS_COLOR_NORMAL);
    CheckDeviceFirmware(device);
    // Switches off explicitly after the last output of a module. If that device was skipped as not
    // flashed, PowerOn deals with the change of module when the next device is switched on.
    if ((device + 1) % kOutputsPerModule == 0 && !PowerOff()) return false;
    host_.Wait(timing_.breathMs);
  }
  // A stop also ends here with true: false is kept for a box that no longer switches.
  return true;
}

// True whenever the port could be opened for a device in use, even if the box was lost on the way.
bool MultiFlashJob::RunDevice(int device) {
  const DeviceRun run = RunDeviceStep(device);
  return run == DeviceRun::Run || run == DeviceRun::Lost;
}

// Handles one device from opening the port to closing it. PortFailed means that nothing was sent;
// Lost means that switching on or off got no answer, and the slot's state tells which: it is
// unchanged when the device was never powered.
MultiFlashJob::DeviceRun MultiFlashJob::RunDeviceStep(int device) {
  if (!InUse(device)) return DeviceRun::Skipped;
  if (!box_->OpenPort(portText_)) return DeviceRun::PortFailed;
  if (!PowerOn(device, true)) {
    box_->ClosePort();
    return DeviceRun::Lost;
  }
  host_.Wait(timing_.switchOnMs);
  const std::string checking = text_of(firmhand::IDS_CHECKING_DEVICE, device + 1);
  host_.Status(checking, STATUS_COLOR_NORMAL);
  host_.Log(checking);
  // The devices answer one after another at the same address, so a remembered hardware address
  // would still point to the device before this one.
  link_.ForgetNeighbour();

  int answers = 0;
  // Ends early at 3 answers, but a single one out of 8 is enough to flash; the remaining requests
  // give a slow device time to come up.
  for (int i = 0; i < kEchoRequests && answers < kEchoAnswersEnough; ++i) {
    if (link_.Ping(timing_.pingTimeoutMs)) ++answers;
    host_.Wait(timing_.breathMs);
  }

  if (answers > 0) {
    // Set before the flash job starts, since NoteJobStatus adds the job's messages to the current
    // device's info.
    currentDevice_ = device;
    SetState(device, DEV_FLASHING);
    if (host_.RunFlashJob(device).ok) {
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
  // Switched off whatever the flash gave. The result is already in the slot, so a lost box does
  // not erase it.
  const bool off = PowerOff();
  box_->ClosePort();
  return off ? DeviceRun::Run : DeviceRun::Lost;
}

MultiFlashOutcome MultiFlashJob::DeviceButton(int device) {
  if (!InUse(device)) return MultiFlashOutcome::Done;
  currentDevice_ = device;
  for (int d = 0; d < deviceCount_; ++d) host_.EnableDeviceButton(d, false);
  running_ = true;
  stop_ = false;  // a stop of the run before does not cut this device's reading short
  const int state = slot(device).state;
  MultiFlashOutcome outcome = MultiFlashOutcome::Done;
  // A device that was flashed, or whose page could not be read, is only read again; in the other
  // states the button runs the whole flash step.
  if (state == DEV_FLASHED || state == DEV_CHECK_FAILED) {
    if (!box_->OpenPort(portText_)) {
      outcome = MultiFlashOutcome::PortFailed;
    } else {
      bool switched = PowerOn(device, false);
      if (switched) {
        host_.Wait(timing_.switchOnMs);
        DetectDeviceMac(device);
        host_.ShowDevice(device);
        CheckDeviceFirmware(device);
        switched = PowerOff();
      }
      if (!switched) outcome = MultiFlashOutcome::PortLost;
      box_->ClosePort();
    }
  } else {
    const DeviceRun run = RunDeviceStep(device);  // a port that does not open leaves the device as it was
    if (run == DeviceRun::PortFailed) outcome = MultiFlashOutcome::PortFailed;
    if (run == DeviceRun::Lost) outcome = MultiFlashOutcome::PortLost;
  }
  running_ = false;
  host_.Status("", STATUS_COLOR_NORMAL);
  // Comes last because all device buttons were disabled at the start; each gets the look that fits
  // its state now.
  UpdateDeviceButtons();
  return outcome;
}

void MultiFlashJob::DetectDeviceMac(int device) {
  std::string mac;
  bool found = false;
  for (int i = 0; i < kMacTries && !stop_ && !found; ++i) {
    mac.clear();
    found = link_.ReadMac(&mac).ok;
    if (!found) host_.Wait(timing_.retryGapMs);
  }
  // A failed detection stores an empty text, so the MAC address of an earlier reading does not
  // stay in the slot.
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
    // stop_ is tested again because the user can stop the run during the wait just above; no
    // request is sent then.
    fetched = !stop_ && link_.FetchStatusPage(&page).ok;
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
  // The first and second failure leave DEV_CHECK_FAILED, where the device button only reads again.
  // The third gives DEV_FAILED, and the button then flashes the device anew.
  SetState(device, s.httpFailures <= 2 ? DEV_CHECK_FAILED : DEV_FAILED);
}

void MultiFlashJob::NoteJobStatus(const std::string& text) {
  if (InUse(currentDevice_)) slot(currentDevice_).info += text + "\n";
}

void MultiFlashJob::UpdateDeviceButtons() {
  for (int device = 0; device < deviceCount_; ++device)
    if (const auto look = device_button(device, slot(device).state, slot(device).leftOut))
      host_.SetDeviceButton(device, *look);
}

void MultiFlashJob::SetState(int device, int state) {
  slot(device).state = static_cast<std::int16_t>(state);
  // A state set here means that the device was worked on, so an earlier left-out mark no longer
  // applies.
  slot(device).leftOut = false;
  host_.ShowDevice(device);
}

// Closes a port that is still open first, so opening again does not leak the handle; handle_ is 0
// whenever no port is open.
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

// The purge before each frame keeps late bytes of an earlier answer from being counted as the
// answer to this one.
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
  // inet_pton returns 1 only for a valid dotted IPv4 text; any other leaves number_ at 0. ntohl
  // brings the number into host byte order.
  number_ = inet_pton(AF_INET, address_.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

void NetDeviceLink::ForgetNeighbour() { (void)arp_delete(number_); }  // always true

bool NetDeviceLink::Ping(int timeoutMs) {
  PingReply reply;
  // The leading :: is needed: inside the class the member Ping hides the free function of that
  // name.
  return ::Ping(address_.c_str(), &reply, kEchoTtl, timeoutMs, kEchoPayload, 0, false);
}

Result NetDeviceLink::ReadMac(std::string* mac) {
  int foreign = 0;  // every MAC counts here: the run only shows what the device says
  if (get_mac_address(mac, exeDir_, number_, udpPort_, &foreign)) return Result::Success();
  return Result::Failure("show syspar at " + address_ + ": no MAC address");
}

Result NetDeviceLink::FetchStatusPage(std::string* page) {
  const std::string url = "http://" + address_ + "/net.shtml";
  HttpClient client(http, {});
  // The body is handed to page before the result is looked at, so page can be filled on failure
  // too; only the returned Result tells whether it counts.
  HttpResponse response = client.Get(url);
  *page = std::move(response.body);
  if (response.result.ok) return Result::Success();
  return Result::Failure("GET " + url + ": " + response.result.failed, {}, std::move(response.result.reply));
}
