#include "testbed/relay_box.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace testbed {

std::uint16_t modbus_crc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

namespace {

using Bytes = std::vector<std::uint8_t>;

std::system_error os_error(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The line a box speaks: speed and format.
struct Line {
  int baud = 0;
  char parity = 'n';
  int data_bits = 8;
  int stop_bits = 1;
  bool operator==(const Line&) const = default;
  std::string text() const {
    return std::to_string(baud) + "," + parity + "," + std::to_string(data_bits) + "," +
           std::to_string(stop_bits);
  }
};

Line box_line(RelayBoxKind kind) { return {kind == RelayBoxKind::outputs30 ? 2400 : 9600, 'n', 8, 1}; }

std::size_t frame_length(RelayBoxKind kind) { return kind == RelayBoxKind::outputs30 ? 5 : 8; }

int speed_of(speed_t speed) {
  switch (speed) {
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return -1;
  }
}

// The line as the client of a pseudo-terminal set it (termios requests on the master side
// reach the slave's settings).
Line terminal_line(int master) {
  termios t{};
  if (::tcgetattr(master, &t) != 0) return {};
  Line line;
  line.baud = speed_of(::cfgetospeed(&t));
  line.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'o' : 'e') : 'n';
  switch (t.c_cflag & CSIZE) {
    case CS5:
      line.data_bits = 5;
      break;
    case CS6:
      line.data_bits = 6;
      break;
    case CS7:
      line.data_bits = 7;
      break;
    default:
      line.data_bits = 8;
      break;
  }
  line.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%s%02X", text.empty() ? "" : " ", b);
    text += two;
  }
  return text;
}

struct Change {
  int output;
  bool on;
};

}  // namespace

struct RelayBox::State {
  RelayBoxOptions options;
  int outputs_total = 0;
  std::string slave_path;
  std::string link_path;
  int master = -1;
  int slave = -1;  // kept open, so the master never sees a hang-up between clients
  int wake = -1;
  std::thread thread;

  mutable std::mutex mu;
  mutable std::condition_variable recorded;
  bool stopping = false;
  std::vector<bool> outputs;
  RelayFaultPlan plan;
  int frames_since_plan = 0;
  std::vector<RelayFrame> frames;
  PowerCallback power;
  std::function<void(std::string_view)> log;

  Bytes pending;  // bytes of a frame not yet complete
  RelayClock::time_point last_byte{};

  void run();
  void take(std::span<const std::uint8_t> bytes, RelayClock::time_point now, std::vector<Change>& changes);
  void drop_pending(const char* why, RelayClock::time_point at);
  void serve_frame(Bytes frame, RelayClock::time_point at, std::vector<Change>& changes);
  void read30(const Bytes& frame, RelayFrame& record, std::vector<bool>& next);
  void read56(const Bytes& frame, RelayFrame& record, std::vector<bool>& next);
  void answer(RelayFrame& record, Bytes bytes);
  void close_all();
  void keep(RelayFrame frame);
};

void RelayBox::State::keep(RelayFrame frame) {
  if (log) {
    std::string line = hex(frame.bytes) + ": " + frame.remark;
    line += frame.answer.empty() ? " (no answer)" : " -> " + hex(frame.answer);
    log(line);
  }
  frames.push_back(std::move(frame));
  recorded.notify_all();
}

void RelayBox::State::drop_pending(const char* why, RelayClock::time_point at) {
  if (pending.empty()) return;
  RelayFrame dropped;
  dropped.at = at;
  dropped.bytes = std::move(pending);
  dropped.remark = why;
  pending.clear();
  keep(std::move(dropped));
}

void RelayBox::State::take(std::span<const std::uint8_t> bytes, RelayClock::time_point now,
                           std::vector<Change>& changes) {
  if (!pending.empty() && now - last_byte >= options.frame_gap) drop_pending("incomplete frame", last_byte);
  last_byte = now;
  pending.insert(pending.end(), bytes.begin(), bytes.end());
  const std::size_t length = frame_length(options.kind);
  while (pending.size() >= length) {
    Bytes frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    serve_frame(std::move(frame), now, changes);
  }
}

void RelayBox::State::answer(RelayFrame& record, Bytes bytes) {
  // A full input queue on the client's side loses the answer, as an overrun serial line would.
  const ssize_t written = ::write(master, bytes.data(), bytes.size());
  if (written > 0) record.answer.assign(bytes.begin(), bytes.begin() + written);
}

void RelayBox::State::serve_frame(Bytes frame, RelayClock::time_point at, std::vector<Change>& changes) {
  RelayFrame record;
  record.at = at;
  if (plan.garbled_frames.count(++frames_since_plan) != 0) frame.back() ^= 0xFF;
  record.bytes = frame;
  const Line line = terminal_line(master);
  if (line != box_line(options.kind)) {
    record.remark =
        "unreadable at " + line.text() + " (the box speaks " + box_line(options.kind).text() + ")";
  } else {
    std::vector<bool> next = outputs;
    if (options.kind == RelayBoxKind::outputs30)
      read30(frame, record, next);
    else
      read56(frame, record, next);
    for (int i = 0; i < outputs_total; ++i)
      if (outputs[static_cast<std::size_t>(i)] && !next[static_cast<std::size_t>(i)])
        changes.push_back({i, false});
    for (int i = 0; i < outputs_total; ++i)
      if (!outputs[static_cast<std::size_t>(i)] && next[static_cast<std::size_t>(i)])
        changes.push_back({i, true});
    outputs = std::move(next);
  }
  keep(std::move(record));
}

void RelayBox::State::read30(const Bytes& frame, RelayFrame& record, std::vector<bool>& next) {
  const unsigned sum = (frame[0] + frame[1] + frame[2] + frame[3]) & 0xFFu;
  if (frame[0] != 0xAA || frame[4] != sum) {
    record.remark = "bad frame " + hex(frame);
    return;
  }
  if (plan.silent_modules.count(1) != 0) {
    record.remark = "module 1 silent";
    return;
  }
  const unsigned mask = (unsigned{frame[2]} << 8) | frame[3];
  if (frame[1] == 3) {
    std::fill(next.begin(), next.end(), false);
    record.remark = "all off";
  } else if (frame[1] == 1) {
    const unsigned group = mask & 0xC000u;
    const unsigned bits = mask & 0x3FFFu;
    const int bit = std::countr_zero(bits);
    if (group == 0xC000u || bits == 0 || (bits & (bits - 1)) != 0 || bit > 9) {
      record.remark = "no single output in mask " + hex(std::span(frame).subspan(2, 2));
      return;
    }
    const int output = bit + (group == 0x4000u ? 10 : group == 0x8000u ? 20 : 0);
    std::fill(next.begin(), next.end(), false);
    next[static_cast<std::size_t>(output)] = true;
    record.remark = "output " + std::to_string(output) + " on";
  } else {
    record.remark = "unknown command " + std::to_string(frame[1]);
    return;
  }
  record.read = true;
  answer(record, frame);
}

void RelayBox::State::read56(const Bytes& frame, RelayFrame& record, std::vector<bool>& next) {
  const std::uint16_t crc = modbus_crc(std::span(frame).first(6));
  if (frame[6] != (crc & 0xFF) || frame[7] != (crc >> 8)) {
    record.remark = "bad CRC in " + hex(frame);
    return;
  }
  const int module = frame[0];
  if (module < 1 || module > 14) {
    record.remark = "no module " + std::to_string(module);
    return;
  }
  if (plan.silent_modules.count(module) != 0) {
    record.remark = "module " + std::to_string(module) + " silent";
    return;
  }
  record.read = true;
  const auto exception = [&](std::uint8_t code) {
    Bytes reply{frame[0], static_cast<std::uint8_t>(frame[1] | 0x80), code};
    const std::uint16_t c = modbus_crc(reply);
    reply.push_back(static_cast<std::uint8_t>(c & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(c >> 8));
    answer(record, reply);
  };
  if (frame[1] != 6) {
    record.remark = "exception 1: function " + std::to_string(frame[1]);
    exception(1);
    return;
  }
  const unsigned reg = (unsigned{frame[2]} << 8) | frame[3];
  if (reg != 0x0023) {
    record.remark = "exception 2: register " + std::to_string(reg);
    exception(2);
    return;
  }
  const unsigned value = (unsigned{frame[4]} << 8) | frame[5];
  const int first = (module - 1) * 4;
  record.remark = "module " + std::to_string(module) + ":";
  for (int r = 0; r < 4; ++r) {
    const bool on = ((value >> (2 * r)) & 3u) == 3u;
    next[static_cast<std::size_t>(first + r)] = on;
    record.remark += " " + std::to_string(first + r) + (on ? " on" : " off");
  }
  answer(record, frame);
}

void RelayBox::State::run() {
  std::unique_lock lock(mu);
  while (!stopping) {
    int timeout = -1;
    if (!pending.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(last_byte + options.frame_gap - RelayClock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
    lock.unlock();
    const int ready = ::poll(fds, 2, timeout);
    lock.lock();
    if (stopping) break;
    const auto now = RelayClock::now();
    if (ready == 0) {
      drop_pending("incomplete frame", last_byte);
      continue;
    }
    if (ready < 0 || !(fds[1].revents & POLLIN)) continue;
    std::uint8_t buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) continue;
    std::vector<Change> changes;
    take(std::span(buf, static_cast<std::size_t>(n)), now, changes);
    if (changes.empty() || !power) continue;
    const PowerCallback callback = power;
    lock.unlock();
    for (const Change& c : changes) callback(c.output, c.on);
    lock.lock();
  }
}

void RelayBox::State::close_all() {
  for (int* fd : {&master, &slave, &wake}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!link_path.empty()) ::unlink(link_path.c_str());
}

RelayBox::RelayBox(RelayBoxOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  s.outputs_total = s.options.kind == RelayBoxKind::outputs30 ? 30 : 56;
  s.outputs.assign(static_cast<std::size_t>(s.outputs_total), false);
  char name[256] = {};
  if (::openpty(&s.master, &s.slave, name, nullptr, nullptr) != 0) throw os_error("openpty");
  s.slave_path = name;
  // Until a client sets the line, the terminal is raw and at the speed no box speaks.
  termios t{};
  ::tcgetattr(s.slave, &t);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B38400);
  ::tcsetattr(s.slave, TCSANOW, &t);
  ::fcntl(s.master, F_SETFL, ::fcntl(s.master, F_GETFL) | O_NONBLOCK);
  ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(s.slave, F_SETFD, FD_CLOEXEC);
  s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wake < 0) {
    const auto error = os_error("eventfd");
    s.close_all();
    throw error;
  }
  if (!s.options.link_dir.empty()) {
    const std::string link = s.options.link_dir + "/" + s.options.com_name;
    if (::symlink(s.slave_path.c_str(), link.c_str()) != 0) {
      const auto error = os_error("link " + link);
      s.close_all();
      throw error;
    }
    s.link_path = link;
  }
  s.thread = std::thread([&s] { s.run(); });
}

RelayBox::~RelayBox() {
  stop();
  state_->close_all();
}

RelayBoxKind RelayBox::kind() const { return state_->options.kind; }
int RelayBox::output_count() const { return state_->outputs_total; }
const std::string& RelayBox::slave_path() const { return state_->slave_path; }
const std::string& RelayBox::link_path() const { return state_->link_path; }

void RelayBox::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.stopping) return;
    s.stopping = true;
    const std::uint64_t one = 1;
    (void)::write(s.wake, &one, sizeof one);  // cannot fail short of a full counter
  }
  if (s.thread.joinable()) s.thread.join();
}

void RelayBox::set_fault_plan(RelayFaultPlan plan) {
  std::lock_guard lock(state_->mu);
  state_->plan = std::move(plan);
  state_->frames_since_plan = 0;
}

void RelayBox::set_power_callback(PowerCallback callback) {
  std::lock_guard lock(state_->mu);
  state_->power = std::move(callback);
}

void RelayBox::set_log(std::function<void(std::string_view line)> log) {
  std::lock_guard lock(state_->mu);
  state_->log = std::move(log);
}

std::vector<bool> RelayBox::outputs() const {
  std::lock_guard lock(state_->mu);
  return state_->outputs;
}

std::vector<RelayFrame> RelayBox::frames() const {
  std::lock_guard lock(state_->mu);
  return state_->frames;
}

void RelayBox::clear_frames() {
  std::lock_guard lock(state_->mu);
  state_->frames.clear();
}

bool RelayBox::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->recorded.wait_for(lock, timeout, [&] { return state_->frames.size() >= count; });
}

}  // namespace testbed
