// A stand-in for a TAPLINK debug probe: one TCP connection, scripted bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "testbed/sim_adapter.h"

namespace testbed {

// Plays a fixed list of byte chunks to the first TCP client that connects, from a background
// thread. The constructor binds and listens before it starts the thread, which runs accept, the
// paced writes and the close in turn. Blocking points go through wait, which also watches an
// eventfd; stop writes to that eventfd and joins the thread. The eventfd is never read, so once
// written it ends every later wait too. The mutex guards done and stopping, while the other fields
// are set before the thread starts.
struct TaplinkFeeder::State {
  int listener = -1;
  int wake = -1;
  std::uint16_t port = 0;
  std::vector<std::string> chunks;
  Millis gap;
  bool close_after;
  std::thread thread;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  bool done = false;
  bool stopping = false;

  // Waits for fd to become ready for events, or for stop; false when stopped.
  bool wait(int fd, short events, int timeout_ms) {
    // With fd -1 only the wake descriptor is polled, which makes this a sleep that stop can cut
    // short. A time-out counts as true, and stop wins when both descriptors are ready.
    pollfd fds[2] = {{wake, POLLIN, 0}, {fd, events, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    while (::poll(fds, count, timeout_ms) < 0 && errno == EINTR) {
    }
    return !(fds[0].revents & POLLIN);
  }

  bool write_all(int conn, const std::string& chunk) {
    std::size_t sent = 0;
    while (sent < chunk.size()) {
      if (!wait(conn, POLLOUT, -1)) return false;
      // send may take part of a chunk: if 600 of 1000 bytes go, the next turn starts at offset
      // 600. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
      // end the process.
      ssize_t n = ::send(conn, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void run() {
    if (!wait(listener, POLLIN, -1)) return;
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) return;
    // Without TCP_NODELAY a small chunk could be held back until earlier data is acknowledged and
    // then merge with the next one.
    int one = 1;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = true;
    for (std::size_t i = 0; ok && i < chunks.size(); ++i) {
      // The gap keeps each chunk in a read of its own on the other side.
      if (i > 0) ok = wait(-1, 0, static_cast<int>(gap.count()));
      ok = ok && write_all(conn, chunks[i]);
    }
    {
      // After a stop or a failed write done stays false, so wait_done runs to its time-out.
      std::lock_guard lock(mu);
      done = ok;
    }
    changed.notify_all();
    if (ok && !close_after) wait(-1, 0, -1);
    ::close(conn);
  }
};

TaplinkFeeder::TaplinkFeeder(std::string address, std::uint16_t port, std::vector<std::string> chunks,
                             Millis gap, bool close_after)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.chunks = std::move(chunks);
  s.gap = gap;
  s.close_after = close_after;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
      (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
    throw std::system_error(EINVAL, std::generic_category(), "not a loopback address: " + address);
  }
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (s.listener < 0 || ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(s.listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 1) != 0) {
    // Takes errno before close can change it. The listener is closed by hand because the
    // destructor does not run when a constructor throws.
    std::system_error error(errno, std::generic_category(), "TAPLINK feeder socket");
    if (s.listener >= 0) ::close(s.listener);
    throw error;
  }
  socklen_t len = sizeof addr;
  ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  s.wake = ::eventfd(0, EFD_CLOEXEC);
  s.thread = std::thread([&s] { s.run(); });
}

TaplinkFeeder::~TaplinkFeeder() {
  // The thread must be joined before the descriptors it polls are closed.
  stop();
  ::close(state_->listener);
  ::close(state_->wake);
}

std::uint16_t TaplinkFeeder::port() const { return state_->port; }

bool TaplinkFeeder::wait_done(Millis timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->done; });
}

void TaplinkFeeder::stop() {
  State& s = *state_;
  {
    // The lock is released before the join below, since run needs the same mutex to set done and
    // would otherwise deadlock.
    std::lock_guard lock(s.mu);
    if (s.stopping) return;
    s.stopping = true;
  }
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(s.wake, &one, sizeof one);
  if (s.thread.joinable()) s.thread.join();
}

std::string TaplinkFeeder::frame(std::string_view text) {
  // The explicit length 3 keeps the NUL, where a plain C string would end after two bytes. "ok"
  // becomes C1 02 00 6F 6B C0.
  std::string framed("\xC1\x02\x00", 3);
  framed += text;
  framed += '\xC0';
  return framed;
}

}  // namespace testbed
