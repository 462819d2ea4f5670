// kavlink's network transport: a data channel and an optional control channel (kavlink_net.h).
#include "wizard/lib/kavlink_net.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <strings.h>
#include <thread>
#include <vector>

#include "support/debug_report.h"
#include "support/thread.h"
#include "wizard/lib/kavlink_detail.h"
#include "wizard/lib/netcon.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_reconnect_interval_ms{5000};
std::atomic<int> g_reconnect_attempts{0};

// Serialises opening and closing, as the connection library's own lock did.
std::mutex g_library_mutex;
bool g_installed = false;  // guarded by g_library_mutex

enum : unsigned char {
  kLineSettings = 16,
  kFlowControl = 17,
  kLines = 18,
  kModemStatus = 19,
};

// Line state of a calling side (our lines, set through the control channel).
constexpr int kOurDtr = 1;
constexpr int kOurRts = 2;
// Line state of a listening side: the peer's DTR and RTS, and our own, in the bits of the
// modem status they show up as.
constexpr int kDtrBit = 0x20;
constexpr int kRtsBit = 0x10;

struct NetForm {
  bool tls = false;
  std::string data_text;
  std::string control_text;  // empty: no control channel
  std::string settings;
  bool has_settings = false;
  std::string certificate_name;
};

bool starts_with_nocase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string connection_text(const std::string& host, int port) {
  return host.empty() ? "tcp:" + std::to_string(port) : "tcp-" + host + ":" + std::to_string(port);
}

// Splits "<port>[+<control>][@<host>][:<settings>]" (the text after "vcom" or "tcp").
void read_port_tail(const std::string& tail, int* port, int* control, std::string* host, std::string* settings,
                    bool* has_settings) {
  *port = std::atoi(tail.c_str());
  const std::size_t colon = tail.find(':');
  const std::string head = tail.substr(0, colon);
  if (colon != std::string::npos) {
    *settings = tail.substr(colon + 1);
    *has_settings = true;
  }
  const std::size_t plus = head.find('+');
  if (plus != std::string::npos) *control = std::atoi(head.c_str() + plus + 1);
  const std::size_t at = head.find('@');
  if (at != std::string::npos) *host = head.substr(at + 1);
}

bool read_form(const std::string& name, NetForm* form) {
  if (starts_with_nocase(name, "ssl2") || starts_with_nocase(name, "ssl3") || starts_with_nocase(name, "tls")) {
    form->tls = true;
    form->data_text = name;
    // The certificate name is the second ":" field of the third "," field.
    std::size_t start = 0;
    for (int field = 0; field < 2 && start != std::string::npos; ++field) {
      start = name.find(',', start);
      if (start != std::string::npos) ++start;
    }
    if (start != std::string::npos) {
      const std::string third = name.substr(start, name.find(',', start) - start);
      const std::size_t colon = third.find(':');
      if (colon != std::string::npos) form->certificate_name = third.substr(colon + 1, third.find(':', colon + 1) - colon - 1);
    }
    return true;
  }
  int port = 0;
  int control = 0;
  std::string host;
  if (starts_with_nocase(name, "vcom")) {
    read_port_tail(name.substr(4), &port, &control, &host, &form->settings, &form->has_settings);
    if (port <= 0) return false;
    control = port + 965;
    port += 949;
  } else if (starts_with_nocase(name, "tcp") && name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[3]))) {
    read_port_tail(name.substr(3), &port, &control, &host, &form->settings, &form->has_settings);
  } else if (starts_with_nocase(name, "tcp-") || starts_with_nocase(name, "tcp:")) {
    const std::size_t colon = name.find(':');
    if (name[3] == '-') host = name.substr(4, colon == std::string::npos ? 0 : colon - 4);
    if (colon == std::string::npos) return false;
    const std::string tail = name.substr(colon + 1);
    port = std::atoi(tail.c_str());
    const std::size_t plus = tail.find('+');
    if (plus != std::string::npos) control = std::atoi(tail.c_str() + plus + 1);
  } else {
    return false;
  }
  if (port <= 0) return false;
  form->data_text = connection_text(host, port);
  if (control > 0) form->control_text = connection_text(host, control);
  return true;
}

// Reads and drops n bytes of an answer or request that is not used.
bool skip_bytes(const KvlNetByteSource& next, int n) {
  unsigned char ignored = 0;
  for (int i = 0; i < n; ++i)
    if (!next(&ignored)) return false;
  return true;
}

class NetChannel {
 public:
  NetChannel() = default;
  NetChannel(const NetChannel&) = delete;
  NetChannel& operator=(const NetChannel&) = delete;
  ~NetChannel() { Close(); }

  void Close() {
    NetConClose(connection_);
    connection_ = nullptr;
  }

  // Opens with opener; the same opener serves the reconnection of a channel that names a host.
  bool Open(std::function<NetCon*()> opener, bool names_host) {
    opener_ = std::move(opener);
    server_ = !names_host;
    interval_ms_ = names_host ? g_reconnect_interval_ms.load() : 0;
    attempt_limit_ = g_reconnect_attempts.load();
    connection_ = opener_();
    return connection_ != nullptr;
  }

  bool Server() const { return server_; }
  NetCon* Connection() const { return connection_; }
  std::mutex& Lock() { return lock_; }

  // The caller holds Lock().
  bool Reconnect() {
    if (connection_ == nullptr || interval_ms_ == 0) return false;
    const Clock::time_point now = Clock::now();
    if (attempted_ && now - last_attempt_ <= std::chrono::milliseconds(interval_ms_)) return false;
    attempted_ = true;
    last_attempt_ = now;
    NetCon* fresh = opener_();
    if (fresh == nullptr) {
      ++attempts_;
      if (attempt_limit_ > 0 && attempts_ >= attempt_limit_) interval_ms_ = 0;
      return false;
    }
    NetConClose(connection_);
    connection_ = fresh;
    attempts_ = 0;
    return true;
  }

  // One byte if one waits; *broken when the connection failed. The caller holds Lock().
  bool ReadOne(unsigned char* byte, bool* broken) {
    int got = 0;
    *broken = NetConReadData(connection_, byte, 1, &got) == 0;
    return !*broken && got == 1;
  }

  // All bytes, with one retry after a reconnect. The caller holds Lock().
  int Write(const unsigned char* bytes, int n) {
    int written = 0;
    if (NetConWriteData(connection_, bytes, n, &written) != 0) return written;
    if (!Reconnect()) return written;
    (void)NetConWriteData(connection_, bytes, n, &written);  // the count tells what went out
    return written;
  }

 private:
  std::mutex lock_;  // serialises the requests on this channel
  std::function<NetCon*()> opener_;
  NetCon* connection_ = nullptr;
  bool server_ = false;
  int interval_ms_ = 0;
  bool attempted_ = false;
  Clock::time_point last_attempt_{};
  int attempt_limit_ = 0;
  int attempts_ = 0;
};

class NetTransport : public KvlTransport {
 public:
  explicit NetTransport(const KvlSettings& settings) : settings_(settings) {}

  ~NetTransport() override {
    std::lock_guard<std::mutex> library(g_library_mutex);
    (void)server_thread_.Stop();  // waits without limit, so it cannot fail
    control_.reset();
    data_.Close();
  }

  bool Open(const NetForm& form, int flow) {
    if (form.tls) return OpenTls(form);
    const bool names_host = form.data_text.rfind("tcp-", 0) == 0;
    if (!data_.Open([text = form.data_text] { return NetConOpen(text.c_str()); }, names_host)) return false;
    if (form.control_text.empty()) return true;
    control_ = std::make_unique<NetChannel>();
    if (!control_->Open([text = form.control_text] { return NetConOpen(text.c_str()); }, names_host)) return false;
    if (control_->Server()) return server_thread_.Start(settings_.net_server_start_ms, false);

    (void)Request(kLines, {0, 0}, nullptr);  // the lines start low whether or not the peer says OK
    std::vector<unsigned char> flow_bytes(4, 0);
    if ((flow & KVL_FLOW_DTRDSR) != 0) {
      YDbgTrace("kvlNET: Unsupported flowctrl(dtr/dsr)\n");
      return false;
    }
    if ((flow & KVL_FLOW_RTSCTS) != 0) flow_bytes[0] = flow_bytes[1] = 1;
    if ((flow & KVL_FLOW_XONXOFF) != 0) flow_bytes[2] = flow_bytes[3] = 1;
    // Every step must succeed: a port whose flow control the peer refused is no working port,
    // even when the line settings after it were taken.
    if (!Request(kFlowControl, flow_bytes, nullptr)) return false;
    if (!form.has_settings) return true;
    unsigned char baud_code = 0;
    unsigned char line = 0;
    return kvl_net_setup(form.settings, &baud_code, &line) && Request(kLineSettings, {baud_code, line}, nullptr);
  }

  bool ReadByte(unsigned char* byte) override {
    std::lock_guard<std::mutex> lock(data_.Lock());
    bool broken = false;
    if (data_.ReadOne(byte, &broken)) return true;
    return broken && data_.Reconnect() && data_.ReadOne(byte, &broken);
  }

  int Write(const unsigned char* bytes, int n) override {
    std::lock_guard<std::mutex> lock(data_.Lock());
    return data_.Write(bytes, n);
  }

  bool Purge() override { return true; }  // only the ring holds input

  bool SetLines(int flags) override {
    if (!control_) return false;
    if (control_->Server()) {
      std::lock_guard<std::mutex> lock(control_->Lock());
      if ((flags & KVL_SET_DTR) != 0) own_lines_ |= kDtrBit;
      if ((flags & KVL_SET_RTS) != 0) own_lines_ |= kRtsBit;
      if ((flags & KVL_CLR_DTR) != 0) own_lines_ &= ~kDtrBit;
      if ((flags & KVL_CLR_RTS) != 0) own_lines_ &= ~kRtsBit;
      return true;
    }
    const bool dtr = (flags & KVL_SET_DTR) != 0 || ((flags & KVL_CLR_DTR) == 0 && (our_lines_ & kOurDtr) != 0);
    const bool rts = (flags & KVL_SET_RTS) != 0 || ((flags & KVL_CLR_RTS) == 0 && (our_lines_ & kOurRts) != 0);
    if (!Request(kLines, {static_cast<unsigned char>(dtr), static_cast<unsigned char>(rts)}, nullptr)) return false;
    our_lines_ = (dtr ? kOurDtr : 0) | (rts ? kOurRts : 0);
    return true;
  }

  bool GetModemStatus(int* bits) override {
    if (!control_) return false;
    int now = 0;
    if (control_->Server()) {
      std::lock_guard<std::mutex> lock(control_->Lock());
      now = peer_lines_;
    } else {
      unsigned char answer[3] = {};
      if (!Request(kModemStatus, {}, answer)) return false;
      now = (answer[0] != 0 ? KVL_MS_DSR : 0) | (answer[1] != 0 ? KVL_MS_CTS : 0) | (answer[2] != 0 ? KVL_MS_RLSD : 0);
    }
    const int changed = now ^ reported_;
    reported_ = now;
    *bits = now | ((changed & KVL_MS_CTS) != 0 ? KVL_MS_CTS_CHANGED : 0) |
            ((changed & KVL_MS_DSR) != 0 ? KVL_MS_DSR_CHANGED : 0);
    return true;
  }

  int NetStatus(int a, int b) override {
    std::lock_guard<std::mutex> lock(data_.Lock());
    return NetConStatus(data_.Connection(), a, b);
  }

 private:
  bool OpenTls(const NetForm& form) {
    std::snprintf(certificate_name_, sizeof certificate_name_, "%s", form.certificate_name.c_str());
    const bool names_host = true;
    if (form.certificate_name.empty())
      return data_.Open([text = form.data_text] { return NetConOpen(text.c_str()); }, names_host);
    // A reconnection checks the certificate again.
    return data_.Open(
        [this, text = form.data_text] {
          unsigned long error = 0;
          const NetConOptions options{1, &KvlNetCertCheck, certificate_name_};
          return NetConOpen2(text.c_str(), &error, &options, 1);
        },
        names_host);
  }

  // Waits for one byte of an answer: polls of net_answer_poll_ms, reading every 10 ms; gives
  // up after net_answer_polls polls without a byte or with a broken connection. The caller
  // holds the channel's lock.
  bool AnswerByte(NetChannel& channel, unsigned char* byte) {
    for (int poll = 0; poll < settings_.net_answer_polls; ++poll) {
      const Clock::time_point end = Clock::now() + std::chrono::milliseconds(settings_.net_answer_poll_ms);
      for (;;) {
        bool broken = false;
        if (channel.ReadOne(byte, &broken)) return true;
        if (broken) {
          (void)channel.Reconnect();  // the next poll reads the new connection, if there is one
          break;
        }
        if (Clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return false;
  }

  // One request on the control channel; for 19 answer receives its three bytes.
  bool Request(unsigned char command, const std::vector<unsigned char>& payload, unsigned char* answer) {
    NetChannel& channel = *control_;
    std::lock_guard<std::mutex> lock(channel.Lock());
    std::vector<unsigned char> bytes{command, static_cast<unsigned char>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (channel.Write(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) return false;
    return kvl_net_read_answer(command, [&](unsigned char* byte) { return AnswerByte(channel, byte); }, answer);
  }

  // The listening side answers one command; the caller holds the channel's lock.
  void Answer(NetChannel& channel, unsigned char command) {
    const std::vector<unsigned char> answer = kvl_net_answer(
        command, [&](unsigned char* byte) { return AnswerByte(channel, byte); }, own_lines_, &peer_lines_);
    if (answer.empty()) return;
    (void)channel.Write(answer.data(), static_cast<int>(answer.size()));  // a lost answer fails the caller's request
  }

  static unsigned ServerThread(void* argument) {
    auto* self = static_cast<NetTransport*>(argument);
    NetChannel& channel = *self->control_;
    self->server_thread_.SignalStarted();
    while (self->server_thread_.IsRunning()) {
      {
        std::lock_guard<std::mutex> lock(channel.Lock());
        unsigned char command = 0;
        bool broken = false;
        if (channel.ReadOne(&command, &broken))
          self->Answer(channel, command);
        else if (broken)
          (void)channel.Reconnect();  // a listening channel waits for its next peer instead
      }
      if (self->server_thread_.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  KvlSettings settings_;
  NetChannel data_;
  std::unique_ptr<NetChannel> control_;
  char certificate_name_[256] = {};
  int our_lines_ = 0;   // calling side; guarded by the caller's thread
  int peer_lines_ = 0;  // listening side; guarded by the control channel's lock
  int own_lines_ = 0;   // listening side; guarded by the control channel's lock
  int reported_ = 0;    // the modem bits reported last, for the change bits
  vwin::CVThread server_thread_{&NetTransport::ServerThread, this};
};

}  // namespace

bool kvl_net_read_answer(unsigned char command, const KvlNetByteSource& next, unsigned char* answer) {
  unsigned char byte = 0;
  do {
    if (!next(&byte)) return false;
  } while (byte != command);
  if (command == kModemStatus) {
    unsigned char length = 0;
    if (!next(&length)) return false;
    if (length != 3) {
      (void)skip_bytes(next, length);  // fails anyway; the next request must not read its rest
      return false;
    }
    for (int i = 0; i < 3; ++i)
      if (!next(&answer[i])) return false;
    return true;
  }
  unsigned char ok[2] = {};
  return next(&ok[0]) && next(&ok[1]) && ok[0] == 'O' && ok[1] == 'K';
}

std::vector<unsigned char> kvl_net_answer(unsigned char command, const KvlNetByteSource& next, int own_lines,
                                          int* peer_lines) {
  std::vector<unsigned char> answer{command, 'O', 'K'};
  if (command == kLines) {
    unsigned char request[3] = {};
    if (!next(&request[0]) || !next(&request[1]) || !next(&request[2])) return {};
    if (request[0] == 2) {
      *peer_lines = (*peer_lines & ~kDtrBit) | (request[1] != 0 ? kDtrBit : 0);
      *peer_lines = (*peer_lines & ~kRtsBit) | (request[2] != 0 ? kRtsBit : 0);
    }
  } else {
    // Every other request, 19 too, carries a length byte; left unread, the 0 of a modem-status
    // request would be taken for the next command and swallow the request after it.
    unsigned char length = 0;
    if (!next(&length) || !skip_bytes(next, length)) return {};
    if (command == kModemStatus)
      answer = {kModemStatus, 3, static_cast<unsigned char>((own_lines & kDtrBit) != 0),
                static_cast<unsigned char>((own_lines & kRtsBit) != 0), 0};
  }
  return answer;
}

bool kvl_net_setup(const std::string& settings, unsigned char* baud_code, unsigned char* line) {
  long baud = 0;
  char parity = 0;
  int data_bits = 0;
  int stop_bits = 0;
  if (std::sscanf(settings.c_str(), "%ld, %c, %d, %d", &baud, &parity, &data_bits, &stop_bits) != 4) {
    YDbgTrace("kvlNET: Unsupported settings(%s)\n", settings.c_str());
    return false;
  }
  static constexpr long kBauds[] = {300, 600, 1200, 2400, 4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
  int code = -1;
  for (int i = 0; i < static_cast<int>(std::size(kBauds)); ++i)
    if (kBauds[i] == baud) code = i;
  if (code < 0) {
    YDbgTrace("kvlNET: Unsupported baudrate(%ld)\n", baud);
    return false;
  }
  unsigned char bits = 0;
  switch (std::toupper(static_cast<unsigned char>(parity))) {
    case 'N':
      break;
    case 'O':
      bits = 0x10;
      break;
    case 'E':
      bits = 0x08;
      break;
    default:
      YDbgTrace("kvlNET: Unsupported parity(%c)\n", parity);
      return false;
  }
  if (data_bits < 5 || data_bits > 8) {
    YDbgTrace("kvlNET: Unsupported databits(%d)\n", data_bits);
    return false;
  }
  bits |= static_cast<unsigned char>(data_bits - 5);
  if (stop_bits == 2) {
    bits |= 0x04;
  } else if (stop_bits != 1) {
    YDbgTrace("kvlNET: Unsupported stopbits(%d)\n", stop_bits);
    return false;
  }
  *baud_code = static_cast<unsigned char>(code);
  *line = bits;
  return true;
}

int KvlNetCertCheck(const char* field, const char* value, void* context) {
  const auto* expected = static_cast<const char*>(context);
  if (field == nullptr || value == nullptr || expected == nullptr || strcasecmp(field, "subject") != 0) return 0;
  return std::strstr(value, ("CN=" + std::string(expected)).c_str()) != nullptr ? 1 : 0;
}

int KVLNetSetReconnect(int interval_ms, int attempts) {
  g_reconnect_interval_ms.store(interval_ms);
  g_reconnect_attempts.store(attempts);
  return 1;
}

std::unique_ptr<KvlTransport> kvl_open_net(const KVL_PORT_CONFIG& config) {
  NetForm form;
  if (!read_form(config.name, &form)) return nullptr;
  auto port = std::make_unique<NetTransport>(KVLGetSettings());
  bool opened = false;
  {
    std::lock_guard<std::mutex> library(g_library_mutex);
    if (!g_installed) g_installed = NetConInstall() != 0;
    opened = g_installed && port->Open(form, config.flow);
  }
  if (!opened) return nullptr;  // the transport's destructor closes what the open made
  return port;
}
