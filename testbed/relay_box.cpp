/*
 * Simulates a relay box on a pseudo-terminal or on TCP, in either of two frame formats. One thread
 * polls the descriptors, gathers bytes into frames of fixed length, checks line settings and
 * checksum, updates the outputs, answers and records each frame. Everything that changes while it
 * runs is guarded by one mutex, which the thread releases while it waits in poll and while it
 * reports output changes to the power callback. Descriptors are opened before the thread starts
 * and the remaining ones closed after it has been joined.
 */
#include "testbed/relay_box.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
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

// CRC-16 as Modbus RTU uses it: start value FFFF, bits taken lowest first. For the single byte FF
// the first step gives FF00, whose eight low bits are zero, so eight plain shifts leave 00FF.
// Frames carry the low byte first, here FF 00.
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

// Reads errno when called, so it belongs directly after the failed call, before any cleanup.
std::system_error os_error(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The line a box speaks: speed and format.
struct Line {
  // Neither 0 nor the -1 given for unknown speeds equals a box's speed, so an unset or unknown
  // line makes frames unreadable.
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

// The 30-output box speaks 2400,n,8,1 and the other one 9600,n,8,1.
Line box_line(RelayBoxKind kind) { return {kind == RelayBoxKind::outputs30 ? 2400 : 9600, 'n', 8, 1}; }

// Five bytes are AA, command, two mask bytes and a sum; eight are module, function, register,
// value and CRC, the last three of two bytes each.
std::size_t frame_length(RelayBoxKind kind) { return kind == RelayBoxKind::outputs30 ? 5 : 8; }

// The B constants are codes that need not equal the speed in baud, hence the table.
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
  // The default line returned here has speed 0 and so matches no box.
  if (::tcgetattr(master, &t) != 0) return {};
  Line line;
  line.baud = speed_of(::cfgetospeed(&t));
  // PARODD has a meaning only while PARENB switches parity on.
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

// Gives text such as "AA 01 00 04 AF"; the buffer holds a space, two digits and the closing zero.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%s%02X", text.empty() ? "" : " ", b);
    text += two;
  }
  return text;
}

// An output that switched. Changes are collected under the lock and handed to the power callback
// after it is released.
struct Change {
  int output;
  bool on;
};

// Line settings of control request 16.
Line coded_line(std::uint8_t baud_code, std::uint8_t line_byte) {
  static constexpr int kBauds[] = {300,   600,   1200,  2400,   4800,   7200,  9600,
                                   19200, 38400, 57600, 115200, 230400, 460800};
  Line line;
  // The code is an index into the table: 3 is 2400 and 6 is 9600. With line byte 03 (no parity
  // bits, no second stop bit, 5 + 3 data bits), code 6 gives 9600,n,8,1.
  line.baud = baud_code < std::size(kBauds) ? kBauds[baud_code] : -1;
  switch (line_byte & 0x18) {
    case 0x00:
      line.parity = 'n';
      break;
    case 0x10:
      line.parity = 'o';
      break;
    case 0x08:
      line.parity = 'e';
      break;
    default:
      line.parity = '?';
      break;
  }
  line.data_bits = 5 + (line_byte & 0x03);
  line.stop_bits = (line_byte & 0x04) ? 2 : 1;
  return line;
}

// A listener on address:port, or the reason it cannot be.
int listen_on(const sockaddr_in& address, const std::string& text) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw os_error("socket");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    // Built before close, which could change errno.
    const auto error = os_error("listen on " + text + ":" + std::to_string(ntohs(address.sin_port)));
    ::close(fd);
    throw error;
  }
  return fd;
}

// Asks the socket for its port, which is how a configured port 0 becomes the number the system
// chose.
std::uint16_t bound_port(int fd) {
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.sin_port);
}

// One end the box hears frames from: the pseudo-terminal's master, or a data connection.
struct Source {
  // Set to -1 when the connection is gone; run() removes such entries after it has gone through
  // all events.
  int fd = -1;
  bool socket = false;
  Bytes pending;  // bytes of a frame not yet complete
  RelayClock::time_point last_byte{};
};

struct ControlConnection {
  int fd = -1;
  Bytes in;  // bytes of a request not yet complete
};

}  // namespace

// What the box and its thread share. The descriptors, paths and ports above the mutex are set
// before the thread starts; the fields from stopping on are used under mu once it runs.
struct RelayBox::State {
  RelayBoxOptions options;
  int outputs_total = 0;
  std::string slave_path;
  std::string link_path;
  int slave = -1;  // kept open, so the master never sees a hang-up between clients
  int data_listener = -1;
  int control_listener = -1;
  std::uint16_t data_port = 0;
  std::uint16_t control_port = 0;
  // An eventfd that stop() writes to, so that a poll without a time limit returns.
  int wake = -1;
  std::thread thread;

  mutable std::mutex mu;
  // Signalled for each recorded frame and control request; wait_for_frames sleeps on it.
  mutable std::condition_variable recorded;
  bool stopping = false;
  std::vector<bool> outputs;
  RelayFaultPlan plan;
  // Counts from 1 after set_fault_plan, so garbled frame 1 is the first frame that arrives under
  // the plan.
  int frames_since_plan = 0;
  std::vector<RelayFrame> frames;
  std::vector<ControlRequest> requests;
  PowerCallback power;
  std::function<void(std::string_view)> log;

  std::vector<Source> sources;  // the master first on a pseudo-terminal
  std::vector<ControlConnection> controls;
  Line net_line;                      // the network link's line, set by request 16
  std::uint8_t modem[3] = {0, 0, 0};  // DSR, CTS, DCD

  void open_pty();
  void open_listeners();
  void run();
  Line current_line() const;
  void take(Source& source, std::span<const std::uint8_t> bytes, RelayClock::time_point now,
            std::vector<Change>& changes);
  void drop_pending(Source& source);
  void serve_frame(Source& source, Bytes frame, RelayClock::time_point at, std::vector<Change>& changes);
  void read30(const Source& source, const Bytes& frame, RelayFrame& record, std::vector<bool>& next);
  void read56(const Source& source, const Bytes& frame, RelayFrame& record, std::vector<bool>& next);
  void send_to(const Source& source, RelayFrame& record, const Bytes& bytes);
  void take_control(ControlConnection& control, std::span<const std::uint8_t> bytes,
                    RelayClock::time_point now);
  void close_all();
  void keep(RelayFrame frame);
};

// Adds a record with the outputs as they are now, so serve_frame calls it after taking over the
// new ones. The log function runs with mu held and must not call methods of the box that lock it,
// or it would deadlock.
void RelayBox::State::keep(RelayFrame frame) {
  frame.outputs = outputs;
  if (log) {
    std::string line = hex(frame.bytes) + ": " + frame.remark;
    line += frame.answer.empty() ? " (no answer)" : " -> " + hex(frame.answer);
    log(line);
  }
  frames.push_back(std::move(frame));
  recorded.notify_all();
}

Line RelayBox::State::current_line() const {
  // A terminal is asked anew for each frame, so a client's change of speed counts at once. The
  // front source is the master, which is not removed while the box runs.
  return options.link == RelayLink::pty ? terminal_line(sources.front().fd) : net_line;
}

// Records the leftover bytes, dated to the last one received, and empties the buffer so that the
// next byte begins a new frame.
void RelayBox::State::drop_pending(Source& source) {
  if (source.pending.empty()) return;
  RelayFrame dropped;
  dropped.at = source.last_byte;
  dropped.bytes = std::move(source.pending);
  dropped.remark = "incomplete frame";
  source.pending.clear();
  keep(std::move(dropped));
}

// Adds bytes to the source's unfinished frame and serves each whole one. With frames of 5, a read
// of 7 bytes serves one and keeps 2; if the rest stays away for frame_gap, those 2 are dropped
// instead of shifting all later frames.
void RelayBox::State::take(Source& source, std::span<const std::uint8_t> bytes, RelayClock::time_point now,
                           std::vector<Change>& changes) {
  if (!source.pending.empty() && now - source.last_byte >= options.frame_gap) drop_pending(source);
  source.last_byte = now;
  source.pending.insert(source.pending.end(), bytes.begin(), bytes.end());
  const std::size_t length = frame_length(options.kind);
  while (source.pending.size() >= length) {
    Bytes frame(source.pending.begin(), source.pending.begin() + static_cast<std::ptrdiff_t>(length));
    source.pending.erase(source.pending.begin(),
                         source.pending.begin() + static_cast<std::ptrdiff_t>(length));
    serve_frame(source, std::move(frame), now, changes);
  }
}

void RelayBox::State::send_to(const Source& source, RelayFrame& record, const Bytes& bytes) {
  // A full input queue on the client's side loses the answer, as an overrun serial line would.
  const ssize_t written = source.socket
                              ? ::send(source.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::write(source.fd, bytes.data(), bytes.size());
  // Records just the part that was really written; after a failed write the answer stays empty.
  if (written > 0) record.answer.assign(bytes.begin(), bytes.begin() + written);
}

// Takes one frame of full length through damage, line check and decoding. The readers work on a
// copy of the outputs, so a rejected frame leaves that copy as it was, yields no changes and is
// still recorded with its remark.
void RelayBox::State::serve_frame(Source& source, Bytes frame, RelayClock::time_point at,
                                  std::vector<Change>& changes) {
  RelayFrame record;
  record.at = at;
  // The last byte belongs to the checksum, so flipping it makes an intact frame fail its check.
  if (plan.garbled_frames.count(++frames_since_plan) != 0) frame.back() ^= 0xFF;
  record.bytes = frame;
  const Line line = current_line();
  if (line != box_line(options.kind)) {
    record.remark =
        "unreadable at " + line.text() + " (the box speaks " + box_line(options.kind).text() + ")";
  } else {
    std::vector<bool> next = outputs;
    if (options.kind == RelayBoxKind::outputs30)
      read30(source, frame, record, next);
    else
      read56(source, frame, record, next);
    // Outputs going off are listed before those going on, so a move from output 3 to 12 is
    // reported as 3 off, then 12 on, and the callback never sees both on in between.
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

// Decodes AA, command, mask and sum. In AA 01 40 04 EF the sum of the first four bytes is 1EF, cut
// to EF; the top two mask bits select the group from 10 and bit 2 is set, so output 12 goes on.
// Command 3 switches everything off.
void RelayBox::State::read30(const Source& source, const Bytes& frame, RelayFrame& record,
                             std::vector<bool>& next) {
  const unsigned sum = (frame[0] + frame[1] + frame[2] + frame[3]) & 0xFFu;
  if (frame[0] != 0xAA || frame[4] != sum) {
    record.remark = "bad frame " + hex(frame);
    return;
  }
  // This box has no module number in its frames and counts as module 1 in the fault plan.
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
    // Accepts exactly one bit from 0 to 9 in one of three groups. A number with a single bit set
    // has no bit in common with itself minus one; zero passes that test as well and is therefore
    // checked separately.
    if (group == 0xC000u || bits == 0 || (bits & (bits - 1)) != 0 || bit > 9) {
      record.remark = "no single output in mask " + hex(std::span(frame).subspan(2, 2));
      return;
    }
    const int output = bit + (group == 0x4000u ? 10 : group == 0x8000u ? 20 : 0);
    // Clearing first means that at most one output of this box is ever on.
    std::fill(next.begin(), next.end(), false);
    next[static_cast<std::size_t>(output)] = true;
    record.remark = "output " + std::to_string(output) + " on";
  } else {
    record.remark = "unknown command " + std::to_string(frame[1]);
    return;
  }
  // Reached by accepted commands only; the answer is the frame itself.
  record.read = true;
  send_to(source, record, frame);
}

// Decodes a register write to one of 14 modules with four outputs each. A bad CRC, an unknown
// module and a silenced one get no answer; a wrong function or register gets an exception reply.
// Each refusal returns before next is touched.
void RelayBox::State::read56(const Source& source, const Bytes& frame, RelayFrame& record,
                             std::vector<bool>& next) {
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
  // From here on the frame counts as read, even when the answer is an exception.
  record.read = true;
  // The reply repeats the module, sets the top bit of the function and adds the code and a new
  // CRC: function 3 on module 1 gives 01 83 01 before the CRC.
  const auto exception = [&](std::uint8_t code) {
    Bytes reply{frame[0], static_cast<std::uint8_t>(frame[1] | 0x80), code};
    const std::uint16_t c = modbus_crc(reply);
    reply.push_back(static_cast<std::uint8_t>(c & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(c >> 8));
    send_to(source, record, reply);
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
  // Each output has two bits of the value, and only 3 means on. Value 000C for module 2 has 3 in
  // the second pair, so output 5 goes on and 4, 6 and 7 go off. Outputs of other modules keep
  // their state.
  for (int r = 0; r < 4; ++r) {
    const bool on = ((value >> (2 * r)) & 3u) == 3u;
    next[static_cast<std::size_t>(first + r)] = on;
    record.remark += " " + std::to_string(first + r) + (on ? " on" : " off");
  }
  send_to(source, record, frame);
}

// Cuts the stream into requests of command, length and payload, keeping an unfinished one for the
// next read. 10 02 06 03 sets the line to 9600,n,8,1 and is answered with 10 4F 4B.
void RelayBox::State::take_control(ControlConnection& control, std::span<const std::uint8_t> bytes,
                                   RelayClock::time_point now) {
  control.in.insert(control.in.end(), bytes.begin(), bytes.end());
  while (control.in.size() >= 2 && control.in.size() >= 2u + control.in[1]) {
    ControlRequest request;
    request.at = now;
    request.bytes.assign(control.in.begin(), control.in.begin() + 2 + control.in[1]);
    control.in.erase(control.in.begin(), control.in.begin() + 2 + control.in[1]);
    const std::uint8_t command = request.bytes[0];
    const std::span<const std::uint8_t> payload = std::span(request.bytes).subspan(2);
    // Takes effect for the next data frame served, since current_line() reads net_line each time.
    if (command == 16 && payload.size() == 2) net_line = coded_line(payload[0], payload[1]);
    // Command 19 reports the modem lines; every other command is acknowledged, known or not.
    request.answer = command == 19 ? Bytes{19, 3, modem[0], modem[1], modem[2]} : Bytes{command, 'O', 'K'};
    ::send(control.fd, request.answer.data(), request.answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (log) log("control " + hex(request.bytes) + " -> " + hex(request.answer));
    requests.push_back(std::move(request));
    recorded.notify_all();
  }
}

// The box's thread: waits, drops frames that have gone stale, serves what is readable, then
// reports switched outputs. It holds mu except in poll and during callbacks.
void RelayBox::State::run() {
  enum class What { wake, data_listener, control_listener, data, control };
  std::vector<pollfd> fds;
  std::vector<std::pair<What, std::size_t>> what;
  std::unique_lock lock(mu);
  while (!stopping) {
    fds.clear();
    what.clear();
    // Fills two lists in step, so that what[k] tells which source or connection fds[k] stands for.
    const auto watch = [&](int fd, What w, std::size_t i) {
      fds.push_back({fd, POLLIN, 0});
      what.emplace_back(w, i);
    };
    watch(wake, What::wake, 0);
    if (data_listener >= 0) watch(data_listener, What::data_listener, 0);
    if (control_listener >= 0) watch(control_listener, What::control_listener, 0);
    for (std::size_t i = 0; i < sources.size(); ++i) watch(sources[i].fd, What::data, i);
    for (std::size_t i = 0; i < controls.size(); ++i) watch(controls[i].fd, What::control, i);
    int timeout = -1;
    for (const Source& source : sources) {
      if (source.pending.empty()) continue;
      // Rounded up to whole milliseconds, because rounding down would wake the thread just before
      // the gap is over and make it spin.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(source.last_byte + options.frame_gap -
                                                                     RelayClock::now());
      const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }

    lock.unlock();
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    // Another thread may have called stop() or set new plans meanwhile, so the flag is checked
    // again first.
    lock.lock();
    if (stopping) break;
    const auto now = RelayClock::now();
    // Done after a timeout too, and before reading, so that late bytes are not added to a stale
    // frame.
    for (Source& source : sources)
      if (!source.pending.empty() && now - source.last_byte >= options.frame_gap) drop_pending(source);
    if (ready <= 0) continue;

    std::vector<Change> changes;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // The index stays valid through this loop: new connections are added at the end, and closed
      // ones are erased only afterwards.
      const auto [w, i] = what[k];
      if (w == What::data_listener || w == What::control_listener) {
        const int fd = ::accept4(fds[k].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        if (w == What::data_listener)
          sources.push_back({fd, true, {}, {}});
        else
          controls.push_back({fd, {}});
        continue;
      }
      // The event is not read back, as the loop ends once stopping is set.
      if (w == What::wake) continue;
      std::uint8_t buf[256];
      const int fd = w == What::data ? sources[i].fd : controls[i].fd;
      // Bytes beyond the buffer stay in the kernel, and the next poll reports them at once.
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0 && w == What::data)
        take(sources[i], std::span(buf, static_cast<std::size_t>(n)), now, changes);
      if (n > 0 && w == What::control)
        take_control(controls[i], std::span(buf, static_cast<std::size_t>(n)), now);
      const bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      // A terminal's master stays open whatever read returns; the box goes on waiting for the next
      // client.
      if (gone && options.link == RelayLink::network) {
        ::close(fd);
        (w == What::data ? sources[i].fd : controls[i].fd) = -1;
      }
    }
    std::erase_if(sources, [](const Source& s) { return s.fd < 0; });
    std::erase_if(controls, [](const ControlConnection& c) { return c.fd < 0; });

    if (changes.empty() || !power) continue;
    // Copied and called without the lock, so the callback may query the box or be replaced
    // meanwhile. It runs on this thread: the answer has already been sent, and the box reads
    // nothing more until it returns.
    const PowerCallback callback = power;
    lock.unlock();
    for (const Change& c : changes) callback(c.output, c.on);
    lock.lock();
  }
}

// Takes no lock, so the thread must not be running: it is called when construction fails or after
// stop().
void RelayBox::State::close_all() {
  for (Source& source : sources) ::close(source.fd);
  sources.clear();
  for (ControlConnection& control : controls) ::close(control.fd);
  controls.clear();
  for (int* fd : {&slave, &data_listener, &control_listener, &wake}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!link_path.empty()) ::unlink(link_path.c_str());
}

void RelayBox::State::open_pty() {
  int master = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw os_error("openpty");
  // Must be the first source, as current_line() asks the front one for the terminal's settings.
  sources.push_back({master, false, {}, {}});
  slave_path = name;
  // Until a client sets the line, the terminal is raw and at a speed no box speaks.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B38400);
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Without a link directory the client uses slave_path directly.
  if (options.link_dir.empty()) return;
  const std::string link = options.link_dir + "/" + options.com_name;
  if (::symlink(slave_path.c_str(), link.c_str()) != 0) throw os_error("link " + link);
  // Stored only once the link exists, so close_all() does not delete a file that was there before.
  link_path = link;
}

void RelayBox::State::open_listeners() {
  // Starts with the box's own line, so frames are readable before any request 16.
  net_line = box_line(options.kind);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Never all interfaces: loopback, or the test addresses of a private network namespace.
  if (::inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1 ||
      ((ntohl(address.sin_addr.s_addr) >> 24) != 127 && (ntohl(address.sin_addr.s_addr) >> 24) != 10)) {
    // inet_pton does not set errno for malformed text, and os_error() would report a stale one.
    errno = EINVAL;
    throw os_error("not a loopback or private test address: " + options.address);
  }
  // Port 0 lets the system choose; data_port then holds the real number.
  address.sin_port = htons(options.data_port);
  data_listener = listen_on(address, options.address);
  data_port = bound_port(data_listener);
  if (!options.control_channel) return;
  address.sin_port = htons(options.control_port);
  control_listener = listen_on(address, options.address);
  control_port = bound_port(control_listener);
}

// Opens everything before starting the thread, so a failure reaches the caller as an exception and
// the thread never sees a half-built state.
RelayBox::RelayBox(RelayBoxOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  s.outputs_total = s.options.kind == RelayBoxKind::outputs30 ? 30 : 56;
  s.outputs.assign(static_cast<std::size_t>(s.outputs_total), false);
  try {
    s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake < 0) throw os_error("eventfd");
    if (s.options.link == RelayLink::pty)
      s.open_pty();
    else
      s.open_listeners();
  } catch (const std::system_error&) {
    // The destructor does not run when a constructor throws, so the descriptors opened so far are
    // closed here.
    s.close_all();
    throw;
  }
  s.thread = std::thread([&s] { s.run(); });
}

RelayBox::~RelayBox() {
  stop();
  state_->close_all();
}

// These getters need no lock: what they return is fixed before the thread starts.
RelayBoxKind RelayBox::kind() const { return state_->options.kind; }
int RelayBox::output_count() const { return state_->outputs_total; }
const std::string& RelayBox::slave_path() const { return state_->slave_path; }
const std::string& RelayBox::link_path() const { return state_->link_path; }
std::uint16_t RelayBox::data_port() const { return state_->data_port; }
std::uint16_t RelayBox::control_port() const { return state_->control_port; }

// Ends serving but leaves the descriptors open until destruction; records can still be read. A
// second call returns at once.
void RelayBox::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.stopping) return;
    s.stopping = true;
    const std::uint64_t one = 1;
    (void)::write(s.wake, &one, sizeof one);  // cannot fail short of a full counter
  }
  // Joined with mu released, because the thread needs it to leave poll and see the flag.
  if (s.thread.joinable()) s.thread.join();
}

// Starts the frame count anew, so the plan's frame numbers count from this call.
void RelayBox::set_fault_plan(RelayFaultPlan plan) {
  std::lock_guard lock(state_->mu);
  state_->plan = std::move(plan);
  state_->frames_since_plan = 0;
}

// An empty callback switches reporting off; outputs are still tracked and recorded.
void RelayBox::set_power_callback(PowerCallback callback) {
  std::lock_guard lock(state_->mu);
  state_->power = std::move(callback);
}

// Kept as bytes 0 or 1, which the next answer to request 19 carries unchanged.
void RelayBox::set_modem_lines(bool dsr, bool cts, bool dcd) {
  std::lock_guard lock(state_->mu);
  state_->modem[0] = dsr ? 1 : 0;
  state_->modem[1] = cts ? 1 : 0;
  state_->modem[2] = dcd ? 1 : 0;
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

// Leaves the outputs, the control requests and the fault plan's frame count untouched.
void RelayBox::clear_frames() {
  std::lock_guard lock(state_->mu);
  state_->frames.clear();
}

std::vector<ControlRequest> RelayBox::control_requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

std::string RelayBox::line() const {
  std::lock_guard lock(state_->mu);
  return state_->current_line().text();
}

// Counts all records since the last clear_frames(), including unreadable and incomplete frames.
// Returns true at once if there are enough already, and false when the time runs out first.
bool RelayBox::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->recorded.wait_for(lock, timeout, [&] { return state_->frames.size() >= count; });
}

}  // namespace testbed
