/*
 * Opens byte-stream connections over TCP, plain or under TLS, and moves bytes through them while
 * holding connects, handshakes and writes to a deadline. The text given to NetConOpen or
 * NetConOpen2 picks the kind: a call to a host, a listening socket, or a TLS call that open_tls
 * carries through connect, handshake and certificate check. The sockets are non-blocking, so a
 * step that cannot go on waits in wait_ready and is tried again, while reads return at once. A
 * listening connection starts without a peer; writing, reading and asking for the status go
 * through take_peer, which accepts one on demand. The opener owns the connection until NetConClose
 * frees it.
 */
#include "wizard/lib/netcon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/result.h"
#include "wizard/lib/kavlink.h"

// A calling connection has fd set from the start and listen_fd at -1; a listening one has
// listen_fd set and fd at -1 until a peer is taken. tls and context are set for TLS calls only, so
// tls being null selects plain send and recv. The -1 and null defaults let NetConClose take a
// connection that was only partly set up.
struct NetCon {
  int listen_fd = -1;  // a listening connection's socket
  int fd = -1;         // the peer's connection
  SSL_CTX* context = nullptr;
  SSL* tls = nullptr;
  // Covers one whole NetConWriteData call, not each wait in it. The opening functions replace the
  // default with the configured value.
  int write_timeout_ms = 5000;
};

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up so that a wait does not end early: with 0.4 ms left, rounding down would give poll 0
// and turn the rest of the wait into a busy check. A deadline that has passed gives 0 rather than
// a negative number, which poll would take as "wait forever".
int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// True means that poll reported something, which may be an error or a hang-up rather than the
// event asked for; the caller's next socket call finds out which. A deadline already past still
// gets one check, so a socket that is ready counts as ready.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  pollfd ready{fd, events, 0};
  for (;;) {
    const int n = ::poll(&ready, 1, ms_left(deadline));
    if (n > 0) return true;
    // A signal only interrupts the wait: the loop polls again with the time that remains, so
    // repeated signals do not extend the deadline.
    if (n == 0 || errno != EINTR) return false;
  }
}

// OpenSSL writes to its socket with write(), which raises SIGPIPE on a connection the peer
// has closed; the signal would end the program. It is held back on this thread while OpenSSL
// writes, and one that came is taken before it is let through again.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the block is not ours to take; the destructor leaves it for
    // whoever it was meant for.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeHeld() {
    if (!was_pending_) {
      const timespec none{};
      // The zero time-out makes this a poll: it takes a pending SIGPIPE and ends as soon as none
      // is left. It has to run before the old mask returns, or the signal would be delivered at
      // that moment.
      while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

// Fills in an IPv4 address from dotted digits or, failing that, from a name lookup. The port must
// already be checked to be in 1..65535, as the cast would turn 65536 into 0.
bool make_address(const std::string& host, int port, sockaddr_in* address) {
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // Takes the first address found. It is copied out because the list is freed next.
  address->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// Returns a connected non-blocking socket that the caller must close, or -1. For a connection that
// was tried and failed, errno holds the reason, which open_tls puts into its message.
int connect_to(const std::string& host, int port, int timeout_ms) {
  sockaddr_in address{};
  // Also catches a missing port number: atoi turns the empty text after "host:" into 0.
  if (port <= 0 || port > 65535 || !make_address(host, port, &address)) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int error = 0;
  socklen_t length = sizeof error;
  // A non-blocking connect usually answers EINPROGRESS. The socket turning writable says only that
  // the attempt is over; SO_ERROR tells whether it succeeded.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      (errno == EINPROGRESS && wait_ready(fd, POLLOUT, deadline) &&
       ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)) {
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // small frames go at once
    return fd;
  }
  // errno says only EINPROGRESS of a connection that failed once begun: the socket holds its
  // reason, and one the wait gave up on timed out.
  const int reason = error != 0 ? error : (errno == EINPROGRESS ? ETIMEDOUT : errno);
  ::close(fd);
  // Set after close, which may change errno itself.
  errno = reason;
  return -1;
}

// The socket is non-blocking so that accept4 in take_peer returns at once when nobody has called.
int listen_on(const std::string& address_text, int port) {
  sockaddr_in address{};
  if (port <= 0 || port > 65535 || !make_address(address_text, port, &address)) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a quick reopen after a close
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The prefix must be given in lower case, since only the text's side is lowered: "TLS-" matches
// "tls-", but a prefix "TLS-" would match nothing.
bool starts_with_nocase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool is_tls_text(const std::string& text) {
  return starts_with_nocase(text, "ssl2-") || starts_with_nocase(text, "ssl3-") || starts_with_nocase(text, "tls-");
}

// Takes the accepted peer of a listening connection when one has called.
bool take_peer(NetCon* connection) {
  // A calling connection is answered here, and so is a listening one that has its peer. One peer
  // is served at a time; further callers wait in the socket's queue until drop_peer empties fd.
  if (connection->fd >= 0 || connection->listen_fd < 0) return connection->fd >= 0;
  connection->fd = ::accept4(connection->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return connection->fd >= 0;
}

// For listening connections, which have no TLS state to free with the peer. Putting fd back to -1
// is what makes take_peer accept again.
void drop_peer(NetCon* connection) {
  ::close(connection->fd);
  connection->fd = -1;
}

std::string subject_of(X509* certificate) {
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return {};
  X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  // The data still belongs to the BIO, so it is copied before BIO_free.
  std::string subject(data, static_cast<std::size_t>(size > 0 ? size : 0));
  BIO_free(out);
  return subject;
}

// A TLS connection, or why there is none.
struct [[nodiscard]] TlsOpened {
  Result result;
  NetCon* connection = nullptr;  // the caller's to close; null when result failed
  unsigned long code = 0;        // a failure's number: errno, or OpenSSL's error code; 0 on success
};

TlsOpened tls_failure(const std::string& failed, unsigned long code) {
  return TlsOpened{Result::Failure(failed), nullptr, code};
}

// The parts of "tls-meter:443,ca.pem,subject:m1" are found by position: the first dash is at 3 and
// the first comma at 13, so address is the 9 characters "meter:443" and trusted is "ca.pem". Since
// the first dash counts, a host name may have dashes of its own. The certificate name after the
// second comma is not used here.
TlsOpened open_tls(const std::string& text, const NetConOptions* options, bool verify_chain) {
  // <tls>-<host>:<port>[,<trusted certificates>[,...]]
  const std::size_t dash = text.find('-');
  const std::size_t comma = text.find(',');
  const std::string address = text.substr(dash + 1, comma == std::string::npos ? std::string::npos : comma - dash - 1);
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return tls_failure("TLS connection " + text + ": no port", EINVAL);
  std::string trusted;
  // Without a second comma, find gives npos and the length becomes larger than the text, so substr
  // takes everything to the end.
  if (comma != std::string::npos) trusted = text.substr(comma + 1, text.find(',', comma + 1) - comma - 1);

  const KvlSettings settings = KVLGetSettings();
  const int fd = connect_to(address.substr(0, colon), std::atoi(address.c_str() + colon + 1),
                            settings.net_connect_timeout_ms);
  if (fd < 0) {
    const int error = errno;
    return tls_failure("connect " + address + ": " + std::strerror(error), static_cast<unsigned long>(error));
  }
  // From here on every failure goes through NetConClose, which frees whatever has been set up so
  // far, the socket included.
  auto* connection = new NetCon;
  connection->fd = fd;
  connection->write_timeout_ms = settings.net_write_timeout_ms;
  // SSL 2 and SSL 3 are broken and gone from OpenSSL; the "ssl2" and "ssl3" port strings of
  // older configurations get TLS 1.2 or newer like "tls".
  const char* step = "TLS setup for";
  connection->context = SSL_CTX_new(TLS_client_method());
  bool ok = connection->context != nullptr &&
            SSL_CTX_set_min_proto_version(connection->context, TLS1_2_VERSION) == 1 &&
            (trusted.empty() ? SSL_CTX_set_default_verify_paths(connection->context)
                             : SSL_CTX_load_verify_locations(connection->context, trusted.c_str(), nullptr)) == 1;
  if (ok) {
    SSL_CTX_set_verify(connection->context, verify_chain ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    connection->tls = SSL_new(connection->context);
    ok = connection->tls != nullptr && SSL_set_fd(connection->tls, fd) == 1;
  }
  // The handshake gets a deadline of its own, as long as the one the TCP connect had.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.net_connect_timeout_ms);
  if (ok) step = "TLS handshake with";
  while (ok) {
    SigpipeHeld held;
    // On a non-blocking socket SSL_connect stops whenever it needs the peer and has to be called
    // again. OpenSSL says which direction it waits for; waiting for the other could use up the
    // deadline. Any other reason ends the loop with ok false.
    const int result = SSL_connect(connection->tls);
    if (result == 1) break;
    const int reason = SSL_get_error(connection->tls, result);
    ok = (reason == SSL_ERROR_WANT_READ && wait_ready(fd, POLLIN, deadline)) ||
         (reason == SSL_ERROR_WANT_WRITE && wait_ready(fd, POLLOUT, deadline));
  }
  // The peer's certificate is known only after the handshake. The callback can refuse a peer whose
  // chain was accepted, and with verify_chain off it alone decides.
  if (ok && options != nullptr && options->certificate != nullptr) {
    step = "certificate check of";
    X509* certificate = SSL_get1_peer_certificate(connection->tls);
    ok = certificate != nullptr && options->certificate("subject", subject_of(certificate).c_str(), options->context) != 0;
    X509_free(certificate);
  }
  if (!ok) {
    // Read before ERR_clear_error empties the queue. A refusal by the callback or a time-out may
    // leave no OpenSSL error, and EPROTO then stands in, so a failure does not carry code 0.
    const unsigned long tls_code = ERR_peek_last_error();
    std::string reason = std::strerror(EPROTO);
    if (tls_code != 0) {
      char tls_reason[256];
      ERR_error_string_n(tls_code, tls_reason, sizeof tls_reason);
      reason = tls_reason;
    }
    // Entries left in this thread's queue could make SSL_get_error misjudge a later call, even on
    // another connection.
    ERR_clear_error();
    NetConClose(connection);
    return tls_failure(std::string(step) + " " + address + ": " + reason,
                       tls_code != 0 ? tls_code : static_cast<unsigned long>(EPROTO));
  }
  return TlsOpened{Result::Success(), connection, 0};
}

}  // namespace

int NetConInstall() { return OPENSSL_init_ssl(0, nullptr); }

NetCon* NetConOpen(const char* text_in) {
  if (text_in == nullptr) return nullptr;
  const std::string text(text_in);
  if (is_tls_text(text)) {
    // NetConOpen tells only whether the connection was made.
    return open_tls(text, nullptr, true).connection;
  }
  const KvlSettings settings = KVLGetSettings();
  NetCon* connection = nullptr;
  if (starts_with_nocase(text, "tcp-")) {
    const std::size_t colon = text.rfind(':');
    // The last colon separates the port: "tcp-meter:4059" has it at 9, which leaves the 5
    // characters "meter" as the host.
    if (colon == std::string::npos || colon < 4) return nullptr;
    const int fd = connect_to(text.substr(4, colon - 4), std::atoi(text.c_str() + colon + 1),
                              settings.net_connect_timeout_ms);
    if (fd < 0) return nullptr;
    connection = new NetCon;
    connection->fd = fd;
  } else if (starts_with_nocase(text, "tcp:")) {
    const int fd = listen_on(settings.listen_address, std::atoi(text.c_str() + 4));
    if (fd < 0) return nullptr;
    connection = new NetCon;
    connection->listen_fd = fd;
  } else {
    return nullptr;
  }
  connection->write_timeout_ms = settings.net_write_timeout_ms;
  return connection;
}

NetCon* NetConOpen2(const char* text, unsigned long* error, const NetConOptions* options, int verify_chain) {
  unsigned long ignored = 0;
  if (error == nullptr) error = &ignored;
  // The null check of text comes before is_tls_text, which builds a std::string from it.
  if (text == nullptr || options == nullptr || options->version != 1 || !is_tls_text(text)) {
    *error = EINVAL;
    return nullptr;
  }
  const TlsOpened opened = open_tls(text, options, verify_chain != 0);
  *error = opened.code;
  return opened.connection;
}

// Takes null and half-built connections. The order matters: the shutdown still writes to the
// socket, and SSL_set_fd leaves the descriptor to us, so it is closed after the TLS state is gone.
void NetConClose(NetCon* connection) {
  if (connection == nullptr) return;
  if (connection->tls != nullptr) {
    SigpipeHeld held;
    (void)SSL_shutdown(connection->tls);  // a peer that is gone needs no goodbye
    SSL_free(connection->tls);
  }
  SSL_CTX_free(connection->context);
  if (connection->fd >= 0) ::close(connection->fd);
  if (connection->listen_fd >= 0) ::close(connection->listen_fd);
  delete connection;
}

// Sends piece by piece until all n bytes are out or the deadline passes. On failure *written tells
// how many were handed over before it. A listening connection without a peer fails at once instead
// of waiting for a caller.
int NetConWriteData(NetCon* connection, const void* bytes, int n, int* written) {
  int ignored = 0;
  if (written == nullptr) written = &ignored;
  *written = 0;
  if (connection == nullptr || bytes == nullptr || n < 0 || !take_peer(connection)) return 0;
  const auto* data = static_cast<const unsigned char*>(bytes);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(connection->write_timeout_ms);
  while (*written < n) {
    short wait_for = POLLOUT;
    if (connection->tls != nullptr) {
      SigpipeHeld held;
      // After a "want" answer OpenSSL expects the same call again; *written has not moved, so the
      // next round passes the same bytes and length.
      const int sent = SSL_write(connection->tls, data + *written, n - *written);
      if (sent > 0) {
        *written += sent;
        continue;
      }
      const int reason = SSL_get_error(connection->tls, sent);
      // TLS may have to read from the peer before it can go on writing.
      if (reason == SSL_ERROR_WANT_READ)
        wait_for = POLLIN;
      else if (reason != SSL_ERROR_WANT_WRITE)
        return 0;
    } else {
      const ssize_t sent = ::send(connection->fd, data + *written, static_cast<std::size_t>(n - *written), MSG_NOSIGNAL);
      if (sent > 0) {
        *written += static_cast<int>(sent);
        continue;
      }
      // A full send buffer or a signal is no failure; the wait below leads to another try.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return 0;
    }
    if (!wait_ready(connection->fd, wait_for, deadline)) return 0;
  }
  return 1;
}

int NetConReadData(NetCon* connection, void* buffer, int n, int* read) {
  int ignored = 0;
  if (read == nullptr) read = &ignored;
  *read = 0;
  if (connection == nullptr || buffer == nullptr || n < 0) return 0;
  // A listening connection that nobody has called is healthy and just has nothing to read.
  if (!take_peer(connection)) return connection->listen_fd >= 0 ? 1 : 0;
  if (connection->tls != nullptr) {
    SigpipeHeld held;  // a read may write too
    const int got = SSL_read(connection->tls, buffer, n);
    if (got > 0) {
      *read = got;
      return 1;
    }
    const int reason = SSL_get_error(connection->tls, got);
    ERR_clear_error();
    // Wanting more input means that no complete data has come yet: success with *read 0.
    // Everything else, the peer's orderly end included, counts as broken.
    return reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE ? 1 : 0;
  }
  const ssize_t got = ::recv(connection->fd, buffer, static_cast<std::size_t>(n), MSG_DONTWAIT);
  if (got > 0) {
    *read = static_cast<int>(got);
    return 1;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 1;
  // The peer left. A listening connection waits for the next one; a calling one is broken.
  if (connection->listen_fd >= 0) {
    drop_peer(connection);
    return 1;
  }
  return 0;
}

// Asking is enough to accept a waiting caller, so the status can turn to 1 without a read or a
// write.
int NetConStatus(NetCon* connection, int /*a*/, int /*b*/) {
  if (connection == nullptr) return -1;
  return take_peer(connection) ? 1 : 0;
}
