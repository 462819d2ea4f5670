/*
 * Plays a flash adapter over UDP for tests: one thread per SimAdapter receives requests, finds a
 * handler and sends the scripted answers, with faults mixed in from a FaultPlan. State holds
 * everything, and its mutex mu is shared by that thread and the public methods, which set
 * behaviour, queue trace messages or copy out records. A datagram goes from run to on_datagram,
 * then to on_block while an upload is loading, or to serve and a handler; answers leave through
 * schedule, at once or from a time-ordered queue. An upload needs its update request first, then
 * blocks, then an end-of-load, whose checksum decides the usual answer.
 */
#include "testbed/sim_adapter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace testbed {

// Adds the bytes as big-endian 32-bit words, wrapping modulo 2^32. A short last word is filled
// with zeros on the right: 01 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304. Empty input
// gives 0.
std::uint32_t upload_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    sum += (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
           (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
  }
  std::uint32_t tail = 0;
  for (int shift = 24; i < bytes.size(); ++i, shift -= 8) tail |= std::uint32_t{bytes[i]} << shift;
  return sum + tail;
}

// The mac text is inserted as given, without a check of its form. Each element is one datagram's
// worth of text.
std::vector<std::string> syspar_answer(std::string_view mac) {
  return {
      "System parameters\r\n"
      "IP address       : 127.0.0.1\r\n",
      "Parameters stored in flash memory\r\n"
      "Mac address      : " +
          std::string(mac) + "\r\n",
      "Location         : test bench\r\n",
  };
}

namespace {

using Clock = std::chrono::steady_clock;

// More than a UDP datagram over IPv4 can carry, so a receive into a buffer of this size does not
// cut one short.
constexpr std::size_t kMaxDatagram = 65536;
constexpr std::string_view kEndLoad = "<END_LOAD>";

// The end-of-load datagram a correct sender makes for the sum: the text, a blank when the
// text's length is even, and the NUL.
std::string end_load_datagram(std::uint32_t sum) {
  // The sum is written as a signed number, so 0xFFFFFFFF becomes "-1". With the NUL the length
  // comes out even: for sum 0 the text has 12 characters, gets a blank and ends at 14 bytes; for
  // sum 10 it has 13, gets no blank and also ends at 14.
  std::string text = std::string(kEndLoad) + " " + std::to_string(static_cast<std::int32_t>(sum));
  if (text.size() % 2 == 0) text += ' ';
  text += '\0';
  return text;
}

// Log lines stay one line: control bytes are shown as escapes.
void append_escaped(std::string& line, std::string_view text) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and print
  // as more than two hex digits.
  for (unsigned char c : text) {
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      line += hex;
    } else {
      line += static_cast<char>(c);
    }
  }
}

// Reads errno, so it must be called before anything else that can change it, such as the close
// that cleans up after the failure.
std::system_error socket_error(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

// Upload buffers start with room for the largest images, so that they never move while blocks
// arrive, and ask for huge pages: the page faults of a 32 MB upload would otherwise cost more
// than the exchange itself. Untouched room costs only address space.
void reserve_upload_buffer(std::vector<std::uint8_t>& data) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  data.reserve(std::size_t{64} << 20);
  const auto start = reinterpret_cast<std::uintptr_t>(data.data());
  // The start is rounded up and the end down to 2 MB borders, so the advice covers just the whole
  // huge pages inside the buffer: a start at 0x10 gives first = 0x200000. The result of madvise is
  // ignored because it is a hint and the buffer works without it.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + data.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The upload checksum of bytes that arrive in pieces of any length.
class RunningChecksum {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // The open word must be completed first; otherwise the whole words summed below would start at
    // the wrong byte and every byte would land in the wrong position.
    for (; i < bytes.size() && filled_ != 0; ++i) take(bytes[i]);
    const std::size_t whole = (bytes.size() - i) / 4 * 4;
    sum_ += upload_checksum(bytes.subspan(i, whole));
    for (i += whole; i < bytes.size(); ++i) take(bytes[i]);
  }
  // The partial word already has its bytes in the high positions, so adding it equals zero
  // filling. The state is unchanged and more bytes may follow.
  std::uint32_t value() const { return sum_ + partial_; }

 private:
  // One byte of a word that a piece left unfinished.
  void take(std::uint8_t byte) {
    partial_ |= std::uint32_t{byte} << (24 - 8 * filled_);
    if (++filled_ < 4) return;
    sum_ += partial_;
    partial_ = 0;
    filled_ = 0;
  }

  std::uint32_t sum_ = 0;
  std::uint32_t partial_ = 0;  // the bytes of an unfinished word, in the high positions
  int filled_ = 0;             // how many bytes partial_ holds
};

// An entry of the trace queue. Only a message carries a meaningful number and stays queued until
// it is acknowledged; restart and raw entries leave the queue as soon as they are scheduled.
struct TraceItem {
  enum class Kind { message, restart, raw } kind;
  int number = 0;
  std::string text;
};

struct Handler {
  // Compared with the raw datagram, byte for byte. Without prefix, a request with a trailing NUL
  // or line end does not match.
  std::string text;
  bool prefix;
  RequestHandler fn;
  bool matches(std::string_view request) const {
    return prefix ? request.starts_with(text) : request == text;
  }
};

struct Outgoing {
  sockaddr_in to;
  std::string bytes;
};

}  // namespace

// The address fields and the waker socket are set before the thread starts and stay fixed, so they
// are read without the lock. The remaining working state is guarded by mu; after construction only
// the thread opens or closes sock, which lets it receive on the descriptor while mu is released.
struct SimAdapter::State {
  std::string address;
  sockaddr_in bound{};
  int sock = -1;
  int waker = -1;  // sends the empty datagrams that wake the thread, and answers from another port
  sockaddr_in waker_addr{};
  Millis receive_timeout{0};  // the socket's SO_RCVTIMEO; 0 waits for ever
  std::thread thread;
  std::thread::id thread_id;

  mutable std::mutex mu;
  mutable std::condition_variable recorded;
  std::condition_variable closed_wait;  // the thread's wait while the socket is closed
  bool stopping = false;

  AdapterConfig config;
  FaultPlan plan;
  // Counts requests, ignored ones included, but not data blocks; ignore_first and unreachable_at
  // are measured against it.
  int requests_since_plan = 0;
  int start_nacks = 0;
  int end_load_nacks = 0;

  std::vector<Handler> handlers;  // searched from the back
  std::function<void(std::string_view)> log;

  // Upload in progress: index into uploads while loading.
  bool loading = false;
  bool dest_query = false;
  std::size_t active = 0;
  // Blocks answered with an acknowledgement. Upload::blocks counts every block datagram received,
  // so it also includes the refused and unanswered ones.
  int blocks_taken = 0;
  int block_nacks = 0;
  std::size_t bytes_taken = 0;
  RunningChecksum checksum;  // of the bytes taken, kept or not

  std::deque<TraceItem> trace;
  // The front message has been sent and waits for its "<TR n>"; until then nothing behind it is
  // sent.
  bool front_delivered = false;
  bool trace_waiting = false;  // a "<NTR>"/"<TR n>" awaits its answer
  bool trace_running = false;
  sockaddr_in trace_peer{};
  int next_trace_number = 1;

  Clock::time_point silent_until{};
  Clock::time_point closed_until{};
  bool want_closed = false;

  // Ordered by due time. Entries with equal times keep the order in which they were added, so the
  // parts of one answer stay in sequence.
  std::multimap<Clock::time_point, Outgoing> outq;

  std::vector<std::string> requests;
  std::map<std::string, std::size_t, std::less<>> counts;
  std::vector<Upload> uploads;

  // Set while one request is served.
  sockaddr_in from{};
  Clock::time_point now{};
  std::string log_detail;  // what a handler adds to the request's log line

  void open_socket();
  void close_socket();
  void wake_thread();
  void set_receive_timeout(Millis timeout);
  void run();
  void send_now(const sockaddr_in& to, std::string_view bytes);
  void flush_due(Clock::time_point t);
  void schedule(const sockaddr_in& to, std::string bytes, Clock::time_point due);
  void on_datagram(std::string_view datagram);
  bool is_request_text(std::string_view datagram) const;
  void on_block(std::string_view datagram);
  void serve(std::string_view request, std::string_view logged);
  void note(std::string_view request, std::string_view remark);

  void register_builtins();
  bool nack_start(Replies& r);
  void send_all(Replies& r, const std::vector<std::string>& texts);
  void on_version(Replies& r);
  void on_erase(Replies& r);
  void on_update(std::string_view request, Replies& r);
  void on_end_load(std::string_view datagram, Replies& r);
  void finish_update(Replies& r);
  void on_getconfig(Replies& r);
  void on_reset();
  void on_syspar(Replies& r);
  void on_trace_request(std::string_view request);
  void pump_trace();
};

// Binds to bound; its port, once known, stays the same across re-opens. No SO_REUSEADDR: with
// it a second adapter could share the port unnoticed.
void SimAdapter::State::open_socket() {
  sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // A new socket has no receive time-out, so the remembered value must be reset, or
  // set_receive_timeout would skip a call that is needed.
  receive_timeout = Millis{0};
  if (sock < 0) throw socket_error("socket");
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    // Taken before close, which may overwrite errno.
    auto error = socket_error("bind");
    ::close(sock);
    sock = -1;
    throw error;
  }
}

void SimAdapter::State::close_socket() {
  if (sock >= 0) ::close(sock);
  sock = -1;
}

// The thread waits in a blocking receive, as a plain responder would, so that the answer to a
// data block costs no more than one receive and one send. Other threads wake it with an empty
// datagram from their own socket, or through closed_wait while the socket is closed.
void SimAdapter::State::wake_thread() {
  // The thread looks at the queue and flags again before its next wait, so it needs no wake-up
  // from itself. Callers hold mu, since sock is read here.
  if (std::this_thread::get_id() == thread_id) return;
  if (sock >= 0) {
    ::sendto(waker, "", 0, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
  } else {
    closed_wait.notify_one();
  }
}

void SimAdapter::State::set_receive_timeout(Millis timeout) {
  // Saves a system call for each block during an upload, when the time-out mostly stays as it is.
  if (timeout == receive_timeout) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  receive_timeout = timeout;
}

// Answers due now leave at once when nothing is queued before them.
void SimAdapter::State::schedule(const sockaddr_in& to, std::string bytes, Clock::time_point due) {
  const bool on_thread = std::this_thread::get_id() == thread_id;
  // With something queued, even an answer due now goes through the queue, so that it cannot
  // overtake one that is due earlier.
  if (on_thread && outq.empty() && due <= now) {
    send_now(to, bytes);
    return;
  }
  outq.emplace(due, Outgoing{to, std::move(bytes)});
  wake_thread();
}

void SimAdapter::State::send_now(const sockaddr_in& to, std::string_view bytes) {
  // Answers that fall due while the socket is closed are dropped, as flush_due removes them all
  // the same.
  if (sock < 0) return;
  const int fd = plan.answer_from_other_port ? waker : sock;
  ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void SimAdapter::State::flush_due(Clock::time_point t) {
  while (!outq.empty() && outq.begin()->first <= t) {
    send_now(outq.begin()->second.to, outq.begin()->second.bytes);
    outq.erase(outq.begin());
  }
}

// The thread's loop: apply a due close or re-open, send what is due, then wait for a datagram or
// the next deadline. The lock is held throughout except during the waits, so handlers and the log
// function run with mu held and must not call the adapter's locking methods.
void SimAdapter::State::run() {
  std::vector<char> buf(kMaxDatagram);
  std::unique_lock lock(mu);
  while (!stopping) {
    now = Clock::now();
    // Closing and binding again also covers a close_for whose time has run out before the thread
    // saw it; datagrams still unread in the old socket are lost with it.
    if (want_closed && now >= closed_until) {
      want_closed = false;
      close_socket();
      try {
        open_socket();
      } catch (const std::system_error&) {
        want_closed = true;  // the port is taken for the moment; try again shortly
        closed_until = now + Millis{10};
      }
    } else if (want_closed && sock >= 0) {
      close_socket();
      // Answers made before the close must not appear after the socket is open again.
      outq.clear();
    }
    flush_due(now);

    std::optional<Clock::time_point> next;
    if (!outq.empty()) next = outq.begin()->first;
    if (want_closed && (!next || closed_until < *next)) next = closed_until;

    if (sock < 0) {
      if (next)
        closed_wait.wait_until(lock, *next);
      else
        closed_wait.wait(lock);
      continue;
    }
    // Rounded up so that the wait does not end just before the deadline and spin: 0.4 ms left
    // becomes 1 ms. The lower bound of 1 ms matters because a time-out of 0 would wait for ever.
    set_receive_timeout(next ? std::max(std::chrono::ceil<Millis>(*next - now), Millis{1}) : Millis{0});
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    const int fd = sock;
    // A wake-up sent between this unlock and the receive is not lost, since its datagram stays in
    // the socket's buffer.
    lock.unlock();
    const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sender), &len);
    lock.lock();
    // A datagram that arrives together with a stop or close is dropped too; the loop's top then
    // acts on the flag.
    if (n < 0 || stopping || want_closed) continue;  // time-out, signal, stop or close
    // Only an empty datagram from the waker's own address and port is a wake-up; an empty one from
    // elsewhere is handled as input.
    if (n == 0 && sender.sin_port == waker_addr.sin_port &&
        sender.sin_addr.s_addr == waker_addr.sin_addr.s_addr) {
      continue;
    }
    from = sender;
    // The receive may have waited long, so the time is read again; delays and silences count from
    // the arrival.
    now = Clock::now();
    on_datagram(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  close_socket();
}

bool SimAdapter::State::is_request_text(std::string_view datagram) const {
  return std::any_of(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.matches(datagram); });
}

// During an upload, whatever matches no handler is a data block. A block whose bytes match a
// registered text is therefore served as a request, which is how the end-of-load and a repeated
// update request get through.
void SimAdapter::State::on_datagram(std::string_view datagram) {
  if (loading && !is_request_text(datagram)) {
    if (!plan.silent && now >= silent_until)
      on_block(datagram);
    else
      ++uploads[active].blocks;
    return;
  }
  // An end-of-load is a text up to its NUL; the datagram itself is kept with the upload.
  std::string_view text = datagram;
  if (datagram.starts_with(kEndLoad)) text = datagram.substr(0, datagram.find('\0'));
  requests.emplace_back(text);
  ++counts[std::string(text)];
  // Comes before the fault checks, so ignored requests are seen by wait_for_request. The waiter
  // can go on only once the thread releases mu, which is after this request has been dealt with.
  recorded.notify_all();
  ++requests_since_plan;

  // With ignore_first = 2, requests 1 and 2 after the plan was set get no answer and the third is
  // served.
  const bool ignored = plan.silent || now < silent_until || requests_since_plan <= plan.ignore_first ||
                       std::any_of(plan.ignore_prefixes.begin(), plan.ignore_prefixes.end(),
                                   [&](const std::string& p) { return text.starts_with(p); });
  if (ignored) {
    note(text, " (ignored)");
    return;
  }
  // Checked after the ignore rules, so a request they drop does not make the adapter unreachable.
  // The run loop re-opens the socket at closed_until.
  if (requests_since_plan == plan.unreachable_at) {
    want_closed = true;
    closed_until = now + plan.unreachable_for;
    close_socket();
    outq.clear();
    note(text, " (unreachable)");
    return;
  }
  serve(datagram, text);
}

void SimAdapter::State::serve(std::string_view request, std::string_view logged) {
  Replies replies;
  auto handler =
      std::find_if(handlers.rbegin(), handlers.rend(), [&](const Handler& h) { return h.matches(request); });
  if (handler != handlers.rend()) {
    handler->fn(request, replies);
  } else if (!config.unknown_reply.empty()) {
    replies.send(config.unknown_reply);
  }
  // Each reply's own delay is counted from this common base, not from the reply before it.
  const auto base = now + plan.reply_delay;
  for (const auto& reply : replies.all()) schedule(from, reply.text, base + reply.after);
  if (!log) return;
  std::string line;
  append_escaped(line, logged);
  line += log_detail;
  log_detail.clear();
  const char* separator = " -> ";
  for (const auto& reply : replies.all()) {
    line += separator;
    append_escaped(line, reply.text);
    separator = " | ";
  }
  if (replies.all().empty()) line += " (no answer)";
  log(line);
}

void SimAdapter::State::note(std::string_view request, std::string_view remark) {
  if (!log) return;
  std::string line;
  append_escaped(line, request);
  line += remark;
  log(line);
}

void SimAdapter::State::on_block(std::string_view datagram) {
  Upload& upload = uploads[active];
  ++upload.blocks;
  // The number this block will have if it is taken. A refused or unanswered block leaves
  // blocks_taken alone, so its repeat has the same number: with nack_block = 3 and
  // nack_block_times = 2, block 3 is refused twice and taken the third time.
  const int k = blocks_taken + 1;
  if (plan.ignore_from_block > 0 && k >= plan.ignore_from_block) return;
  const auto due = now + plan.reply_delay;
  if (k == plan.nack_block && block_nacks < plan.nack_block_times) {
    ++block_nacks;
    schedule(from, "<NACK>", due);
    return;
  }
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(datagram.data()), datagram.size());
  if (config.keep_upload_data) upload.data.insert(upload.data.end(), bytes.begin(), bytes.end());
  checksum.add(bytes);
  bytes_taken += bytes.size();
  ++blocks_taken;
  block_nacks = 0;
  schedule(from, "<ACK>", due);
}

bool SimAdapter::State::nack_start(Replies& r) {
  // One count serves erase, update and configuration requests together: with nack_start = 2 the
  // first two of them are refused, of whatever kind, and the third goes through.
  if (start_nacks >= plan.nack_start) return false;
  ++start_nacks;
  r.send("<NACK>");
  return true;
}

void SimAdapter::State::send_all(Replies& r, const std::vector<std::string>& texts) {
  for (const auto& text : texts) r.send(text);
}

void SimAdapter::State::on_version(Replies& r) {
  const std::string answer = plan.version_reply.value_or("<VERSION> " + config.version_text);
  // At least one answer is sent, even for a count of zero or less.
  for (int i = 0; i < std::max(plan.version_answers, 1); ++i) r.send(answer);
}

void SimAdapter::State::on_erase(Replies& r) {
  if (nack_start(r)) return;
  send_all(r, plan.start_info);
  r.send("<ERASE_START>");
  send_all(r, plan.final_info);
  r.send(plan.erase_answer.value_or("<ERASE_OK>"));
}

void SimAdapter::State::on_update(std::string_view request, Replies& r) {
  if (nack_start(r)) return;
  send_all(r, plan.start_info);
  r.send("<OK_LOAD>");
  // A new update request drops an open question, so a late "<CONTINUE>" cannot finish the upload
  // just announced.
  dest_query = false;
  // A request re-sent before the first block belongs to the upload it announced.
  if (loading && uploads[active].request == request && uploads[active].blocks == 0) return;
  // An earlier upload still loading keeps its record but stays unfinished, and its later blocks
  // would go to the new one.
  Upload upload;
  upload.request = std::string(request);
  if (config.keep_upload_data) reserve_upload_buffer(upload.data);
  uploads.push_back(std::move(upload));
  active = uploads.size() - 1;
  loading = true;
  blocks_taken = 0;
  block_nacks = 0;
  bytes_taken = 0;
  checksum = {};
}

void SimAdapter::State::on_end_load(std::string_view datagram, Replies& r) {
  if (!loading) {
    if (!config.unknown_reply.empty()) r.send(config.unknown_reply);
    return;
  }
  Upload& upload = uploads[active];
  upload.end_loads.emplace_back(datagram);
  // The upload stays in the loading state after a refusal, so the sender can repeat its
  // end-of-load.
  if (end_load_nacks < plan.nack_end_load) {
    ++end_load_nacks;
    r.send("<NACK>");
    return;
  }
  // The whole datagram is compared, so a right sum with a missing blank or NUL counts as a
  // mismatch.
  upload.checksum_ok = datagram == end_load_datagram(checksum.value());
  loading = false;
  if (log) {
    log_detail = " (" + std::to_string(bytes_taken) + " bytes in " + std::to_string(upload.blocks) +
                 " blocks, checksum " + (upload.checksum_ok ? "matches)" : "differs)");
  }
  if (plan.refuse_load) {
    r.send(*plan.refuse_load);
    upload.finished = true;
    return;
  }
  // A check answer from the plan replaces the one sent, while checksum_ok keeps the real result.
  const std::string check = plan.check_answer.value_or(upload.checksum_ok ? "<CHECK_OK>" : "<CHECK_ERROR>");
  r.send(check);
  if (check != "<CHECK_OK>") {
    upload.finished = true;
    return;
  }
  if (plan.dest_differ) {
    r.send("<DEST_DIFFER_QUERY> " + *plan.dest_differ);
    // Loading is already over, but active still names this upload, so "<CONTINUE>" can complete it
    // through finish_update. After "<BREAK>" it stays unfinished.
    dest_query = true;
    return;
  }
  finish_update(r);
}

void SimAdapter::State::finish_update(Replies& r) {
  send_all(r, plan.final_info);
  r.send(plan.update_answer.value_or("<UPDATE_OK>"));
  Upload& upload = uploads[active];
  upload.finished = true;
  // A scripted answer ends the matter here: the version text does not change and no silence
  // begins.
  if (plan.update_answer) return;
  const bool disk = upload.request == "<FORMATDISK>";
  if (disk && !config.updated_version_text.empty()) config.version_text = config.updated_version_text;
  if ((disk || upload.request == "<UPDATEROM>") && config.update_silence > Millis{0}) {
    // The silence starts when the answer is due: with a reply delay of 20 ms and a silence of 500
    // ms, requests are ignored until 520 ms from now. Answers already scheduled still leave, as
    // silence is checked on arrival.
    silent_until = now + plan.reply_delay + config.update_silence;
  }
}

void SimAdapter::State::on_getconfig(Replies& r) {
  if (nack_start(r)) return;
  send_all(r, plan.start_info);
  r.send("<FLASH_CONFIG_START>");
  for (const auto& area : config.flash_areas) {
    // Enough room: 20 characters of fixed text, two hex numbers of up to 8 digits, a decimal of up
    // to 11 characters and two blanks make 49.
    char line[64];
    std::snprintf(line, sizeof line, "<FLASH_CONFIG_DATA> %X %X %d", area.first, area.last, area.type);
    r.send(line);
  }
  send_all(r, plan.final_info);
  r.send("<FLASH_CONFIG_END> " + config.flash_total_mb);
}

void SimAdapter::State::on_reset() {
  silent_until = now + config.reset_silence;
  loading = false;
  dest_query = false;
  trace_waiting = false;
  // A message sent but not acknowledged is offered again after the reset.
  front_delivered = false;
  // Put in front of waiting messages, so a peer that was tracing learns of the restart first.
  if (trace_running) trace.push_front({TraceItem::Kind::restart, 0, {}});
  trace_running = false;
}

void SimAdapter::State::on_syspar(Replies& r) {
  // The delays add up: three datagrams with a gap of 10 ms are due at 0, 10 and 20 ms after the
  // common base.
  Millis after{0};
  for (const auto& datagram : config.syspar_datagrams) {
    r.send(datagram, after);
    after += config.syspar_gap;
  }
}

// Handles both the first request and the acknowledgements. "<TR 7>" removes the front message if
// it was delivered and has number 7, then asks for the next. With another number the message stays
// marked as delivered, so nothing is sent until the right number or "<NTR>" arrives.
void SimAdapter::State::on_trace_request(std::string_view request) {
  if (request.starts_with("<TR ") && front_delivered && !trace.empty()) {
    int number = 0;
    const auto digits = request.substr(4);
    // Parsing stops at the closing bracket. Text without digits leaves number at 0.
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (number == trace.front().number) {
      trace.pop_front();
      front_delivered = false;
    }
  } else if (request == "<NTR>") {
    front_delivered = false;  // a fresh start asks for the oldest message again
  }
  trace_peer = from;
  trace_waiting = true;
  pump_trace();
}

// Answers a waiting trace request from the front of the queue; called both when a request arrives
// and when an entry is queued, whichever comes second. Callers hold mu.
void SimAdapter::State::pump_trace() {
  // Reads the clock itself because now belongs to the thread's last pass and may be old when
  // another thread queues an entry.
  const auto due = Clock::now() + plan.reply_delay;
  while (trace_waiting && !trace.empty() && !front_delivered) {
    TraceItem& item = trace.front();
    switch (item.kind) {
      case TraceItem::Kind::message:
        schedule(trace_peer, "<LOG " + std::to_string(item.number) + "> " + item.text, due);
        front_delivered = true;
        trace_waiting = false;
        break;
      case TraceItem::Kind::restart:
        schedule(trace_peer, "<TRB>", due);
        trace.pop_front();
        trace_running = false;
        trace_waiting = false;
        break;
      case TraceItem::Kind::raw:
        schedule(trace_peer, item.text, due);
        // The request is still waiting after a raw entry, so the loop goes on to the next one.
        trace.pop_front();
        break;
    }
  }
}

void SimAdapter::State::register_builtins() {
  auto add = [this](std::string text, bool prefix, RequestHandler fn) {
    handlers.push_back({std::move(text), prefix, std::move(fn)});
  };
  add("<VERSION>", false, [this](std::string_view, Replies& r) { on_version(r); });
  for (const char* erase :
       {"<ERASE>", "<ERASESYS>", "<ERASEUSER>", "<ERASERESERVE>", "<ERASEREGISTRY>", "<ERASEDISK>"}) {
    add(erase, false, [this](std::string_view, Replies& r) { on_erase(r); });
  }
  for (const char* update : {"<UPDATESYS>", "<UPDATERESERVE>", "<UPDATEROM>", "<FORMATDISK>"}) {
    add(update, false, [this](std::string_view request, Replies& r) { on_update(request, r); });
  }
  // Matched by prefix since the sum, blank and NUL follow the text.
  add(std::string(kEndLoad), true, [this](std::string_view d, Replies& r) { on_end_load(d, r); });
  add("<CONTINUE>", false, [this](std::string_view, Replies& r) {
    if (!dest_query) return;
    dest_query = false;
    finish_update(r);
  });
  add("<BREAK>", false, [this](std::string_view, Replies&) { dest_query = false; });
  add("<GETCONFIG>", false, [this](std::string_view, Replies& r) { on_getconfig(r); });
  add("<START_TRACE>", false, [this](std::string_view, Replies& r) {
    if (!config.trace_supported) {
      r.send("<UNSUPPORTED_COMMAND_ERROR>");
      return;
    }
    trace_running = true;
    trace_waiting = false;
    front_delivered = false;
    r.send("<OK_TRACE>");
  });
  add("<NTR>", false, [this](std::string_view request, Replies&) { on_trace_request(request); });
  // The blank in the prefix keeps "<TRKAR>" from matching.
  add("<TR ", true, [this](std::string_view request, Replies&) { on_trace_request(request); });
  add("<TRKAR>", false, [](std::string_view, Replies& r) { r.send("<TRKAA>"); });
  add("show syspar", false, [this](std::string_view, Replies& r) { on_syspar(r); });
  add("RESET", false, [this](std::string_view, Replies&) { on_reset(); });
}

SimAdapter::SimAdapter(std::string address, std::uint16_t port, AdapterConfig config)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.address = std::move(address);
  s.config = std::move(config);
  s.bound.sin_family = AF_INET;
  s.bound.sin_port = htons(port);
  // Loopback, or the adapters' default address, which tests make only inside a private
  // network namespace (tests/testkit/private_network.h).
  if (::inet_pton(AF_INET, s.address.c_str(), &s.bound.sin_addr) != 1 ||
      ((ntohl(s.bound.sin_addr.s_addr) >> 24) != 127 && s.address != "10.10.10.10")) {
    throw std::system_error(EINVAL, std::generic_category(), "not a loopback address: " + s.address);
  }
  s.open_socket();
  // Port 0 lets the system choose; writing the chosen port back to bound makes port() right and
  // lets a re-open use the same one.
  socklen_t len = sizeof s.bound;
  ::getsockname(s.sock, reinterpret_cast<sockaddr*>(&s.bound), &len);
  s.waker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Same address with a port chosen by the system, read back below so that run can recognise
  // wake-ups by their sender.
  s.waker_addr = s.bound;
  s.waker_addr.sin_port = 0;
  len = sizeof s.waker_addr;
  if (s.waker < 0 ||
      ::bind(s.waker, reinterpret_cast<const sockaddr*>(&s.waker_addr), sizeof s.waker_addr) != 0 ||
      ::getsockname(s.waker, reinterpret_cast<sockaddr*>(&s.waker_addr), &len) != 0) {
    auto error = socket_error("wake socket");
    if (s.waker >= 0) ::close(s.waker);
    s.close_socket();
    throw error;
  }
  // Must come before the thread starts, since handlers are filled here without the lock.
  s.register_builtins();
  s.thread = std::thread([&s] { s.run(); });
  std::lock_guard lock(s.mu);
  s.thread_id = s.thread.get_id();
}

SimAdapter::~SimAdapter() {
  // The thread may still send through the waker, so it must have ended before that socket is
  // closed.
  stop();
  ::close(state_->waker);
}

const std::string& SimAdapter::address() const { return state_->address; }

std::uint16_t SimAdapter::port() const { return ntohs(state_->bound.sin_port); }

void SimAdapter::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    // Makes repeated calls harmless, such as an explicit stop followed by the destructor.
    if (s.stopping) return;
    s.stopping = true;
    s.wake_thread();
  }
  // Joined outside the lock, because the thread must take mu again to see stopping and leave its
  // loop.
  if (s.thread.joinable()) s.thread.join();
}

void SimAdapter::set_config(AdapterConfig config) {
  std::lock_guard lock(state_->mu);
  state_->config = std::move(config);
}

AdapterConfig SimAdapter::config() const {
  std::lock_guard lock(state_->mu);
  return state_->config;
}

// Restarts the fault counters, so request numbers in the new plan begin at 1. blocks_taken is
// kept, so block numbers still count from the start of the running upload.
void SimAdapter::set_fault_plan(FaultPlan plan) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  s.plan = std::move(plan);
  s.requests_since_plan = 0;
  s.start_nacks = 0;
  s.end_load_nacks = 0;
  s.block_nacks = 0;
}

FaultPlan SimAdapter::fault_plan() const {
  std::lock_guard lock(state_->mu);
  return state_->plan;
}

// Returns without waiting for the socket to be closed; the thread does that when it wakes. A later
// call replaces the end time of an earlier one.
void SimAdapter::close_for(Millis duration) {
  std::lock_guard lock(state_->mu);
  state_->want_closed = true;
  state_->closed_until = Clock::now() + duration;
  state_->wake_thread();
}

// From then on the text also counts as a request during an upload, even where a block has the same
// bytes.
void SimAdapter::add_handler(std::string text, RequestHandler handler, bool prefix) {
  std::lock_guard lock(state_->mu);
  state_->handlers.push_back({std::move(text), prefix, std::move(handler)});
}

void SimAdapter::set_log(std::function<void(std::string_view line)> log) {
  std::lock_guard lock(state_->mu);
  state_->log = std::move(log);
}

int SimAdapter::queue_trace(std::string text) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  const int number = s.next_trace_number++;
  s.trace.push_back({TraceItem::Kind::message, number, std::move(text)});
  s.pump_trace();
  return number;
}

void SimAdapter::queue_trace_message(int number, std::string text) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  // Later automatic numbers stay above this one: with 5 next, number 9 moves it to 10, while
  // number 3 leaves it at 5.
  s.next_trace_number = std::max(s.next_trace_number, number + 1);
  s.trace.push_back({TraceItem::Kind::message, number, std::move(text)});
  s.pump_trace();
}

void SimAdapter::queue_trace_restart() {
  std::lock_guard lock(state_->mu);
  state_->trace.push_back({TraceItem::Kind::restart, 0, {}});
  state_->pump_trace();
}

void SimAdapter::queue_trace_raw(std::string text) {
  std::lock_guard lock(state_->mu);
  state_->trace.push_back({TraceItem::Kind::raw, 0, std::move(text)});
  state_->pump_trace();
}

// Includes a message that was delivered but not yet acknowledged.
std::size_t SimAdapter::trace_pending() const {
  std::lock_guard lock(state_->mu);
  return state_->trace.size();
}

std::vector<std::string> SimAdapter::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

std::size_t SimAdapter::request_count(std::string_view text) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->counts.find(text);
  return it == state_->counts.end() ? 0 : it->second;
}

std::vector<Upload> SimAdapter::uploads() const {
  std::lock_guard lock(state_->mu);
  return state_->uploads;
}

// Searches from the newest upload, finished or not. Empty if there is none for the request or the
// data was not kept.
std::vector<std::uint8_t> SimAdapter::uploaded(std::string_view request) const {
  std::lock_guard lock(state_->mu);
  const auto& all = state_->uploads;
  auto it = std::find_if(all.rbegin(), all.rend(), [&](const Upload& u) { return u.request == request; });
  return it == all.rend() ? std::vector<std::uint8_t>{} : it->data;
}

// Whole datagrams in the order of the uploads, with the refused attempts included.
std::vector<std::string> SimAdapter::end_loads() const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> all;
  for (const auto& upload : state_->uploads) {
    all.insert(all.end(), upload.end_loads.begin(), upload.end_loads.end());
  }
  return all;
}

void SimAdapter::clear_records() {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  s.requests.clear();
  s.counts.clear();
  // An upload in progress keeps its record so that its remaining blocks have a home.
  if (s.loading || s.dest_query) {
    // Moved out first, because assign replaces the vector's contents. The upload becomes element
    // 0, so active must follow.
    Upload current = std::move(s.uploads[s.active]);
    s.uploads.assign(1, std::move(current));
    s.active = 0;
  } else {
    s.uploads.clear();
  }
}

// The count is the total since the last clear_records, so requests that came before the call can
// satisfy it at once. Returns false on time-out; a count of 0 still needs one such request.
bool SimAdapter::wait_for_request(std::string_view text, std::size_t count, Millis timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->recorded.wait_for(lock, timeout, [&] {
    auto it = state_->counts.find(text);
    return it != state_->counts.end() && it->second >= count;
  });
}

}  // namespace testbed
