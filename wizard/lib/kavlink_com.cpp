// kavlink's serial ports over termios, with the thread that watches the modem lines.
#include "wizard/lib/kavlink_com.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "support/debug_report.h"
#include "support/thread.h"
#include "wizard/lib/kavlink_detail.h"

namespace {

// Holds no state, so one instance serves all ports. TIOCMBIS and TIOCMBIC change just the named
// line and leave the others as they are.
class IoctlModemLines : public KvlModemLines {
 public:
  bool Get(int fd, int* tiocm_bits) override { return ::ioctl(fd, TIOCMGET, tiocm_bits) == 0; }
  bool Set(int fd, int tiocm_bit, bool on) override { return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &tiocm_bit) == 0; }
};

IoctlModemLines g_ioctl_lines;
std::atomic<KvlModemLines*> g_lines{&g_ioctl_lines};

struct BaudRate {
  long baud;
  speed_t speed;
};
// termios takes speed codes instead of numbers, so a rate missing here, such as 7200, cannot be
// opened.
constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool speed_of(long baud, speed_t* speed) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.baud == baud) {
      *speed = rate.speed;
      return true;
    }
  }
  return false;
}

// The port's line settings in raw mode: reads return at once with what is there.
bool apply_line_settings(int fd, const KVL_PORT_CONFIG& config) {
  termios tio{};
  // Starts from the device's present settings, so that fields not set below keep their values.
  if (::tcgetattr(fd, &tio) != 0) return false;
  speed_t speed = 0;
  if (!speed_of(config.baud, &speed)) {
    // speed_of leaves errno alone, and kvl_open_com traces errno after a failure.
    errno = EINVAL;
    return false;
  }
  ::cfmakeraw(&tio);
  // CLOCAL makes the port work without a carrier signal; CREAD turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // Cleared first because the size is a multi-bit field: OR-ing a new size onto an old one would
  // mix the two.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // data_bits must be 5 to 8; 8 picks index 3, CS8.
  tio.c_cflag |= kSizes[config.data_bits - 5];
  if (config.stop_bits == 2) tio.c_cflag |= CSTOPB;
  switch (std::toupper(config.parity)) {
    case 'O':
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      tio.c_cflag |= PARENB;
      break;
    default:
      break;
  }
  // This handshake gets only a trace line and the open goes on; the flag still keeps kvl_open_com
  // from lowering DTR.
  if ((config.flow & KVL_FLOW_DTRDSR) != 0) YDbgTrace("kvlCOM: Unsupported flowctrl(dtr/dsr)\n");
  if ((config.flow & KVL_FLOW_RTSCTS) != 0) tio.c_cflag |= CRTSCTS;
  if ((config.flow & KVL_FLOW_XONXOFF) != 0) {
    // Must follow cfmakeraw, which clears IXON. The driver now consumes received 0x11 and 0x13
    // bytes, so they do not reach the reader.
    tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
  }
  // With both at 0, a read with nothing waiting returns at once, which pull_input relies on to end
  // its loop.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// The KVL_MS_ bits of TIOCM_ line bits.
int modem_bits(int tiocm) {
  return ((tiocm & TIOCM_CTS) != 0 ? KVL_MS_CTS : 0) | ((tiocm & TIOCM_DSR) != 0 ? KVL_MS_DSR : 0) |
         ((tiocm & TIOCM_RNG) != 0 ? KVL_MS_RING : 0) | ((tiocm & TIOCM_CAR) != 0 ? KVL_MS_RLSD : 0);
}

// The change bits of the lines that differ between two KVL_MS_ values.
int change_bits(int before, int now) { return ((before ^ now) >> 4) & 0x0F; }

// Owns the descriptor from construction on. Callers use it from their own thread while the modem
// thread collects line changes; the two meet under modem_mutex_.
class ComTransport : public KvlTransport {
 public:
  ComTransport(int fd, KvlModemLines* lines, int poll_ms, int write_timeout_ms)
      : fd_(fd), lines_(lines), poll_ms_(poll_ms), write_timeout_ms_(write_timeout_ms) {}

  ~ComTransport() override {
    (void)modem_thread_.Stop();  // waits without limit, so it cannot fail
    ::close(fd_);
  }

  // Records the lines before the thread starts; otherwise a CTS that was already on would be
  // reported as a change.
  bool StartModemThread() {
    {
      std::lock_guard<std::mutex> lock(modem_mutex_);
      int tiocm = 0;
      previous_ = lines_->Get(fd_, &tiocm) ? modem_bits(tiocm) : 0;
    }
    return modem_thread_.Start(vwin::kInfinite, false);
  }

  // No input and a failed device both give false.
  bool ReadByte(unsigned char* byte) override { return ::read(fd_, byte, 1) == 1; }

  int Write(const unsigned char* bytes, int n) override {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, however many partial writes it takes. On a timeout or
    // error the count so far is returned.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(write_timeout_ms_);
    int written = 0;
    while (written < n) {
      const ssize_t sent = ::write(fd_, bytes + written, static_cast<std::size_t>(n - written));
      if (sent > 0) {
        written += static_cast<int>(sent);
        continue;
      }
      // A full output buffer (EAGAIN) or a signal (EINTR) is worth another try; other errors end
      // the write.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) break;
      // Rounded up: 0.4 ms left becomes 1, where cutting it to 0 would end the write early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd ready{fd_, POLLOUT, 0};
      (void)::poll(&ready, 1, static_cast<int>(left));  // the deadline is checked on the next pass
    }
    return written;
  }

  // Drops received input only; output still on its way is sent.
  bool Purge() override { return ::tcflush(fd_, TCIFLUSH) == 0; }

  bool SetLines(int flags) override {
    bool ok = true;
    // Set stands before "&& ok", so each requested line is tried even after a failure. Clearing
    // comes after setting, so a line with both flags ends low.
    if ((flags & KVL_SET_RTS) != 0) ok = lines_->Set(fd_, TIOCM_RTS, true) && ok;
    if ((flags & KVL_CLR_RTS) != 0) ok = lines_->Set(fd_, TIOCM_RTS, false) && ok;
    if ((flags & KVL_SET_DTR) != 0) ok = lines_->Set(fd_, TIOCM_DTR, true) && ok;
    if ((flags & KVL_CLR_DTR) != 0) ok = lines_->Set(fd_, TIOCM_DTR, false) && ok;
    return ok;
  }

  // The line bits are read now, while the change bits come from the modem thread alone and stay 0
  // on a port opened without it. previous_ is left untouched, so the thread still notices a change
  // this query saw first.
  bool GetModemStatus(int* bits) override {
    std::lock_guard<std::mutex> lock(modem_mutex_);
    int tiocm = 0;
    if (!lines_->Get(fd_, &tiocm)) return false;
    *bits = modem_bits(tiocm) | changes_;
    // Reached only after a successful read, so a failed query loses no change bits.
    changes_ = 0;
    return true;
  }

 private:
  static unsigned ModemThread(void* argument) {
    auto* self = static_cast<ComTransport*>(argument);
    self->modem_thread_.SignalStarted();
    while (self->modem_thread_.IsRunning()) {
      // Sleeps in slices, so that a close does not wait for a whole interval.
      const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(self->poll_ms_);
      while (self->modem_thread_.IsRunning() && std::chrono::steady_clock::now() < wake)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(self->poll_ms_, 10)));
      if (!self->modem_thread_.IsRunning()) break;
      // Locked only after the sleep, so that a status query does not wait out the interval.
      std::lock_guard<std::mutex> lock(self->modem_mutex_);
      int tiocm = 0;
      if (!self->lines_->Get(self->fd_, &tiocm)) continue;
      const int now = modem_bits(tiocm);
      // CTS switching gives 0x10 in the XOR, shifted to 0x01, KVL_MS_CTS_CHANGED. OR-ing keeps a
      // change that is undone before the next query.
      self->changes_ |= change_bits(self->previous_, now);
      self->previous_ = now;
    }
    return 0;
  }

  int fd_;
  // Not owned.
  KvlModemLines* lines_;
  int poll_ms_;
  int write_timeout_ms_;
  // The thread and callers both read the lines and the change bits.
  std::mutex modem_mutex_;
  int previous_ = 0;  // guarded by modem_mutex_
  int changes_ = 0;   // guarded by modem_mutex_
  // Declared last, so that it is destroyed before the mutex and the fields its function uses.
  vwin::CVThread modem_thread_{&ComTransport::ModemThread, this};
};

}  // namespace

void kvl_set_modem_lines(KvlModemLines* lines) { g_lines.store(lines != nullptr ? lines : &g_ioctl_lines); }

std::string kvl_com_device(const KVL_PORT_CONFIG& config, const std::string& link_dir) {
  const std::string name(config.name);
  // "/dev/ttyUSB0:9600,n,8,1" gives "/dev/ttyUSB0"; without a colon the whole name is the path.
  if (!name.empty() && name[0] == '/') return name.substr(0, name.find(':'));
  if (!link_dir.empty()) return link_dir + "/COM" + std::to_string(config.port);
  return "/dev/ttyS" + std::to_string(config.port - 1);
}

std::unique_ptr<KvlTransport> kvl_open_com(const KVL_PORT_CONFIG& config, unsigned* input_queue,
                                           bool with_thread) {
  const KvlSettings settings = KVLGetSettings();
  const std::string device = kvl_com_device(config, settings.com_link_dir);
  // O_NONBLOCK keeps the open from waiting for a carrier and lets Write time out instead of
  // blocking. O_NOCTTY keeps the device from becoming the controlling terminal.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    YDbgTrace("KVLOpenEx: lastErr: %x\n", static_cast<unsigned>(errno));
    return nullptr;
  }
  // From here on the transport owns fd, so the failing returns below close the device through its
  // destructor.
  auto port = std::make_unique<ComTransport>(fd, g_lines.load(), settings.modem_poll_ms,
                                             settings.com_write_timeout_ms);
  // Nobody else opens the device while we hold it (root excepted, as the kernel rules).
  (void)::ioctl(fd, TIOCEXCL);  // a device that refuses exclusive use still works
  serial_struct serial{};
  // A device that refuses this query keeps the requested queue size.
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0)
    *input_queue = kvl_queue_size(*input_queue, static_cast<unsigned>(serial.xmit_fifo_size));
  if (!apply_line_settings(fd, config)) {
    YDbgTrace("KVLOpenEx: lastErr: %x\n", static_cast<unsigned>(errno));
    return nullptr;
  }
  // DTR and RTS stay low unless their handshake is asked for. Pseudo-terminals have no lines,
  // so a refusal here is no failure of the open.
  KvlModemLines* lines = g_lines.load();
  if ((config.flow & KVL_FLOW_DTRDSR) == 0) (void)lines->Set(fd, TIOCM_DTR, false);
  if ((config.flow & KVL_FLOW_RTSCTS) == 0) (void)lines->Set(fd, TIOCM_RTS, false);
  if (with_thread && !port->StartModemThread()) return nullptr;
  return port;
}
