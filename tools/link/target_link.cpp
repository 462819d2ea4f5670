#include "tools/link/target_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/winsock_error.h"

namespace tessera {

namespace {

// The watch thread must know itself: link_exit on it must not wait for its own end.
thread_local bool on_watch_thread = false;
std::atomic<std::uint32_t> next_thread_id{1};

constexpr int kRetrySleepMs = 100;
constexpr int kPollSleepMs = 10;
constexpr std::uint32_t kProgressEveryMs = 1000;

// Sends one datagram. A port-unreachable answer to an earlier datagram shows on Linux as
// ECONNREFUSED on whichever call comes next; Windows reports it only to receives, where the
// link counts it, so a send does not take it as its own failure.
bool send_datagram(int socket, const void* data, std::size_t len, int& error) {
  if (::send(socket, data, len, MSG_NOSIGNAL) >= 0) return true;
  error = errno == ECONNREFUSED ? 0 : platform::last_socket_error();
  return error == 0;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A millisecond tick that is never 0, since 0 marks "no progress character yet".
std::uint32_t tick_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  const auto tick = static_cast<std::uint32_t>(ms.count());
  return tick == 0 ? 1 : tick;
}

void print_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Re-sends the last request, if any. The lock keeps the main thread from swapping the
// socket or replacing the request during the send.
void resend_last(TargetLink& link) {
  int error = 0;
  {
    std::lock_guard lock(link.mutex);
    // No connected socket: link_receive is between closing one and connecting the next.
    if (link.last_sent.empty() || !link.socket_connected) return;
    if (send_datagram(link.socket, link.last_sent.data(), link.last_sent.size(), error)) {
      ++link.sent_count;
      return;
    }
  }
  if (link.running) link_fail(link, error);
}

void tick_progress(TargetLink& link) {
  if (link.progress_tick == 0) link.progress_tick = tick_ms();
  if (!link.quiet && tick_ms() - link.progress_tick >= kProgressEveryMs) {
    const char c = link.progress_char;
    print_out(std::string_view(&c, 1));
    link.progress_tick = tick_ms();
  }
}

// Waits one period while the main thread waits for an answer, printing progress
// characters. False when the answer came before the period was over.
bool wait_one_period(TargetLink& link, bool yield) {
  const std::uint32_t t0 = tick_ms();
  while (tick_ms() - t0 < static_cast<std::uint32_t>(std::max(1, link.period_ms.load()))) {
    sleep_ms(kPollSleepMs);
    if (yield) sched_yield();
    if (!link.waiting) return false;
    tick_progress(link);
  }
  return true;
}

// The thread that began link_exit ends the process; this one only waits for that.
[[noreturn]] void wait_for_process_end() {
  for (;;) sleep_ms(1000);
}

[[noreturn]] void stop_and_exit(TargetLink& link) {
  link.running = 0;
  link.thread_id = 0;
  link_exit(link, 1);
}

void copy_texts(TargetLink& link, std::string& timeout_text, std::string& hint) {
  std::lock_guard lock(link.mutex);
  timeout_text = link.timeout_text;
  hint = link.hint;
}

void watch_once(TargetLink& link) {
  while (link.running) {
    if (link.waiting && link.periods < link.threshold && wait_one_period(link, true)) {
      if (++link.periods >= link.threshold) {
        std::string timeout_text, hint;
        copy_texts(link, timeout_text, hint);
        print_out(timeout_text + "\n" + hint + "\n");
        link.running = 0;
        link.thread_id = 0;
        if (link.cyclic) sleep_ms(link.cyclic_pause_ms);
        link_exit(link, 1);
      }
      if (!link.no_resend) resend_last(link);
    }
    // Between waits a plain yield would spin a whole core; a millisecond costs nothing.
    sleep_ms(1);
  }
}

std::string format_with_30(const std::string& format) {
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), 30L);
  return text;
}

void watch_repeating(TargetLink& link) {
  while (link.running) {
    if (!link.waiting || !wait_one_period(link, false)) {
      sleep_ms(1);
      continue;
    }
    const int periods = ++link.periods;
    if (periods % std::max(1, link.threshold.load()) == 0) {
      std::string timeout_text, hint;
      copy_texts(link, timeout_text, hint);
      const std::string text = format_with_30(timeout_text);
      print_out(text);
      if (!hint.empty()) {
        print_out(hint + "\n");
        stop_and_exit(link);
      }
      // The keep-alive case.
      if (std::FILE* log = link.file) {
        std::fputs(text.c_str(), log);
        std::fflush(log);
      }
      if (!link.nonstop) stop_and_exit(link);
      continue;
    }
    if (!link.no_resend && !link.stream) resend_last(link);
    sleep_ms(1);
  }
}

}  // namespace

Result link_set_target(TargetLink& link, const char* host, int port) {
  in_addr address{};
  if (host == nullptr || inet_pton(AF_INET, host, &address) != 1)
    return Result::Failure(std::string("target '") + (host ? host : "") + "' is not a dotted IPv4 address");
  link.target = sockaddr_in{};
  link.target.sin_family = AF_INET;
  link.target.sin_addr = address;
  link.target.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  return Result::Success();
}

void link_open_socket(TargetLink& link) {
  const int fd = ::socket(AF_INET, (link.stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "Error Opening socket: Error %d\n", platform::last_socket_error());
    link_exit(link, 1);
  }
  std::lock_guard lock(link.mutex);
  link.socket = fd;
  link.socket_connected = false;
}

int link_connect(TargetLink& link) {
  int error = 0;
  {
    // Under the lock, like every change of the socket the watch thread may send on.
    std::lock_guard lock(link.mutex);
    if (::connect(link.socket, reinterpret_cast<const sockaddr*>(&link.target), sizeof link.target) == 0) {
      link.socket_connected = true;
      return 1;
    }
    error = platform::last_socket_error(link.stream);
    link.socket_connected = error == platform::kWsaEisconn;
  }
  if (!link.variant.connect_may_pend) {
    std::fprintf(stderr, "connect() failed: Error %d\n", error);
    link_exit(link, 1);
  }
  if (error == platform::kWsaEisconn) return 1;
  if (error == platform::kWsaEwouldblock || error == platform::kWsaEalready) return 0;
  link_fail(link, error);
}

void link_close_socket(TargetLink& link) {
  std::lock_guard lock(link.mutex);
  if (link.socket >= 0) ::close(link.socket);
  link.socket = -1;
  link.socket_connected = false;
}

void link_set_blocking(TargetLink& link, bool blocking) {
  const int fd = link.socket;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void link_send(TargetLink& link, const void* data, int len) {
  int error = 0;
  bool failed = false;
  {
    std::lock_guard lock(link.mutex);
    if (send_datagram(link.socket, data, static_cast<std::size_t>(len), error)) {
      ++link.sent_count;
    } else {
      failed = true;
    }
    const char* bytes = static_cast<const char*>(data);
    link.last_sent.assign(bytes, bytes + len);
  }
  if (failed && link.running) link_fail(link, error);
}

void link_set_last_sent(TargetLink& link, const void* data, int len) {
  std::lock_guard lock(link.mutex);
  if (data == nullptr || len <= 0) {
    link.last_sent.clear();
    return;
  }
  const char* bytes = static_cast<const char*>(data);
  link.last_sent.assign(bytes, bytes + len);
}

void link_set_texts(TargetLink& link, std::string_view timeout_text, std::string_view hint) {
  std::lock_guard lock(link.mutex);
  link.timeout_text = timeout_text;
  link.hint = hint;
}

int link_receive(TargetLink& link, char* buf, int size) {
  if (!link.stream) link.waiting = 1;
  // One byte stays free for the terminating NUL; the kernel cuts a longer datagram.
  const std::size_t room = size > 0 ? static_cast<std::size_t>(size - 1) : 0;
  int failures = 0;
  int received;
  for (;;) {
    received = static_cast<int>(::recv(link.socket, buf, room, 0));
    if (received >= 0 || !link.running) break;
    const int error = platform::last_socket_error(link.stream);
    if (++failures >= link.variant.receive_failure_limit) link_fail(link, error);
    link_close_socket(link);
    sleep_ms(kRetrySleepMs);
    link_open_socket(link);
    link_connect(link);
  }
  // The watch thread stops the loop above when it ends the program; its failure must not
  // reach the caller as an answer, or the caller would go on (and tear down the link) while
  // the process ends.
  if (received < 0 && link.exiting) wait_for_process_end();
  if (received >= 0 && size > 0) buf[received] = '\0';
  link.waiting = 0;
  link_set_last_sent(link, nullptr, 0);
  link.periods = 0;
  link.progress_tick = 0;
  // No yield after the answer: the watch thread wakes on its own timer and needs no turn, and
  // a yield per upload block would hand the processor to whatever else is runnable each time.
  return received;
}

int link_receive_within(TargetLink& link, char* buf, int size, int timeout_ms) {
  pollfd ready{link.socket, POLLIN, 0};
  if (size <= 0 || ::poll(&ready, 1, timeout_ms) <= 0) return -1;
  const int received =
      static_cast<int>(::recv(link.socket, buf, static_cast<std::size_t>(size - 1), MSG_DONTWAIT));
  if (received < 0) return -1;
  buf[received] = '\0';
  return received;
}

void link_fail(TargetLink& link, int socket_error) {
  switch (socket_error) {
    case platform::kWsaEnotconn:
      std::fputs("FAILED (socket can not be connected).\n", stderr);
      break;
    case platform::kWsaEconnreset:
      std::fputs("FAILED (connection reset by remote host).\n", stderr);
      break;
    default:
      if (socket_error == platform::kWsaEtimedout && link.variant.names_timed_out) {
        std::fputs("FAILED (connection timed out).\n", stderr);
      } else {
        std::fprintf(stderr, "FAILED (error %d).\n", socket_error);
      }
  }
  link_exit(link, 1);
}

void link_exit(TargetLink& link, int code) {
  link.exiting = true;
  link.quiet = 1;
  link.running = 0;
  if (on_watch_thread) link.thread_id = 0;
  // Both threads may end the program at once; the first one does it, the other waits here
  // until the process is gone.
  link.exit_mutex.lock();
  if (on_watch_thread) {
    // The main thread may be blocked on the socket or writing the file: leave both to the
    // end of the process, which closes them, and only push out what is buffered.
    if (std::FILE* file = link.file) std::fflush(file);
  } else {
    while (link.thread_id != 0) sleep_ms(1);
    // Not joined: a watch thread that is itself inside link_exit has cleared its id but
    // never returns.
    if (link.watch_thread.joinable()) link.watch_thread.detach();
    link_close_socket(link);
    if (std::FILE* file = link.file.exchange(nullptr)) std::fclose(file);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void link_start_watch_thread(TargetLink& link) {
  link.running = 1;
  // The id is set before the thread exists, so that link_exit can never miss it.
  link.thread_id = next_thread_id++;
  link.watch_thread = std::thread([&link] { link_watch_thread(link); });
}

int link_watch_thread(TargetLink& link) {
  on_watch_thread = true;
  if (link.variant.watch == WatchStyle::once) {
    watch_once(link);
  } else {
    watch_repeating(link);
  }
  link.thread_id = 0;
  return 1;
}

}  // namespace tessera
