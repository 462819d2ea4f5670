/*
 * Runs two small servers on loopback, each with its own thread that polls a stop flag. The first
 * peer's thread takes its mutex for each round of accepting and reading, then releases it and
 * sleeps; the public methods lock the same mutex, so they see whole rounds and can use the sockets
 * between them. The TLS peer serves one client at a time and shares only atomics with its callers.
 * Both destructors set the flag and join the thread before they close what it uses.
 */
#include "testbed/port_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testbed {

namespace {

// Returns a non-blocking listener, so an accept with no caller waiting returns at once and the
// serving loops can go on to check their stop flag.
int listen_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // quick re-runs
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    // Saved before close, which may overwrite errno and with it the reason reported below.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("test peer cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(error));
  }
  return fd;
}

// Resets the descriptor to -1, which the rest of the class reads as "no connection"; closing twice
// is therefore harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ControlPeer::ControlPeer(int data_port, int control_port) {
  data_listen_ = listen_loopback(data_port);
  // Port 0 leaves control_listen_ at -1, and Loop then skips the control side.
  if (control_port != 0) control_listen_ = listen_loopback(control_port);
  // Started last, as Loop uses the listeners from its first round.
  thread_ = std::thread(&ControlPeer::Loop, this);
}

ControlPeer::~ControlPeer() {
  stop_.store(true);
  // After the join no other thread of the peer uses the descriptors, so they are closed without
  // the mutex.
  thread_.join();
  close_fd(data_fd_);
  close_fd(control_fd_);
  close_fd(data_listen_);
  close_fd(control_listen_);
}

void ControlPeer::Script(unsigned char command, const std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_[command].push_back(answer);
}

std::vector<std::string> ControlPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string ControlPeer::DataReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_received_;
}

int ControlPeer::DataAccepts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_accepts_;
}

int ControlPeer::OpenConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (data_fd_ >= 0 ? 1 : 0) + (control_fd_ >= 0 ? 1 : 0);
}

bool ControlPeer::SendData(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A send that takes only part of the bytes also returns false, though that part has gone out.
  return data_fd_ >= 0 && ::send(data_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void ControlPeer::DropData() {
  std::lock_guard<std::mutex> lock(mutex_);
  close_fd(data_fd_);
}

// Reads at most one chunk per round, with mutex_ held by Loop. Data bytes are just collected;
// control bytes are cut into requests of 2 + length bytes. For example 10 02 06 03 is one request
// of four bytes, and 10 02 06 waits in buffer for its last byte.
void ControlPeer::Serve(int& fd, std::string& buffer, bool control) {
  char chunk[256];
  const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
  // Zero means the far end closed; EAGAIN and EINTR mean nothing was read this time and keep the
  // connection.
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    close_fd(fd);
    return;
  }
  if (got < 0) return;
  if (!control) {
    data_received_.append(chunk, static_cast<std::size_t>(got));
    return;
  }
  buffer.append(chunk, static_cast<std::size_t>(got));
  // One read can complete several requests, so the loop answers until less than a whole one is
  // left. The cast keeps lengths above 127 from turning negative.
  while (buffer.size() >= 2 && buffer.size() >= 2u + static_cast<unsigned char>(buffer[1])) {
    const std::size_t length = 2u + static_cast<unsigned char>(buffer[1]);
    const std::string request = buffer.substr(0, length);
    buffer.erase(0, length);
    requests_.push_back(request);
    const auto command = static_cast<unsigned char>(request[0]);
    // The explicit length 5 is needed because the answer contains zero bytes, at which a plain C
    // string would end.
    std::string answer = command == 19 ? std::string("\x13\x03\x00\x00\x00", 5) : std::string{request[0], 'O', 'K'};
    auto scripted = script_.find(command);
    // A used-up queue falls back to the default answer.
    if (scripted != script_.end() && !scripted->second.empty()) {
      answer = scripted->second.front();
      scripted->second.pop_front();
    }
    if (!answer.empty()) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);  // a lost answer fails the request
  }
}

void ControlPeer::Loop() {
  while (!stop_.load()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int data = ::accept4(data_listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (data >= 0) {
        // A new caller replaces the one before, so at most one data connection is open.
        close_fd(data_fd_);
        data_fd_ = data;
        ++data_accepts_;
      }
      if (control_listen_ >= 0) {
        const int control = ::accept4(control_listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control >= 0) {
          close_fd(control_fd_);
          control_fd_ = control;
          // Half a request from the previous connection must not be joined to the first bytes of
          // this one.
          control_buffer_.clear();
        }
      }
      std::string unused;
      if (data_fd_ >= 0) Serve(data_fd_, unused, false);
      if (control_fd_ >= 0) Serve(control_fd_, control_buffer_, true);
    }
    // Slept outside the lock's scope, so that callers waiting for the mutex get their turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TlsEchoPeer::TlsEchoPeer(int port, const std::string& certificate, const std::string& key) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("TLS test peer cannot load " + certificate + " and " + key);
  }
  context_ = context;
  // The peer writes through OpenSSL to clients that may have left already.
  ::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = listen_loopback(port);
  thread_ = std::thread(&TlsEchoPeer::Loop, this);
}

TlsEchoPeer::~TlsEchoPeer() {
  stop_.store(true);
  // Loop looks at the flag between reads, so with an idle client the join can take about as long
  // as the one-second receive limit.
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsEchoPeer::Loop() {
  while (!stop_.load()) {
    pollfd ready{listen_fd_, POLLIN, 0};
    // The 10 ms limit bounds how long a stop goes unnoticed while no client calls.
    if (::poll(&ready, 1, 10) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The client's reads never wait long; a blocked peer would only hold up its own test.
    const timeval limit{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(tls, fd);
    if (SSL_accept(tls) == 1) {
      // Counts completed handshakes only; a client that fails its handshake is closed without
      // being counted.
      ++handshakes_;
      char chunk[256];
      while (!stop_.load()) {
        // The accepted socket blocks, so a silent client makes this return after the receive
        // limit. The check below treats that as "try again", which leads back to the stop flag;
        // other errors and a closed session end the loop.
        const int got = SSL_read(tls, chunk, sizeof chunk);
        if (got > 0) {
          if (SSL_write(tls, chunk, got) <= 0) break;
        } else if (SSL_get_error(tls, got) != SSL_ERROR_WANT_READ &&
                   !(SSL_get_error(tls, got) == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK))) {
          break;
        }
      }
    }
    SSL_free(tls);
    ::close(fd);
  }
}

}  // namespace testbed
