/*
 * Turns errno values into Windows Sockets numbers by walking one table from the top and returning
 * the first match. The table holds the datagram reading of a refused connection, so the stream
 * reading is settled before the search. The wrapper reads errno when it is called, so call it
 * straight after the failed socket call, before another call can change errno.
 */
#include "platform/winsock_error.h"

#include <cerrno>

namespace platform {

namespace {
struct Mapping {
  int err;
  int wsa;
};

constexpr Mapping kTable[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, kWsaEwouldblock},
    {EINPROGRESS, kWsaEwouldblock},  // a pending non-blocking connect
    {EALREADY, kWsaEalready},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, kWsaEconnreset},
    {ECONNREFUSED, kWsaEconnreset},
    {ENOBUFS, 10055},
    {EISCONN, kWsaEisconn},
    {ENOTCONN, kWsaEnotconn},
    {EPIPE, kWsaEnotconn},
    {ESHUTDOWN, 10058},
    {ETIMEDOUT, kWsaEtimedout},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};
}  // namespace

int winsock_error_from_errno(int err, bool stream) {
  // Must come before the search: the table would turn ECONNREFUSED into 10054, which is right only
  // for datagram sockets.
  if (stream && err == ECONNREFUSED) return kWsaEconnrefused;
  for (const Mapping& m : kTable) {
    if (m.err == err) return m.wsa;
  }
  return err;
}

int last_socket_error(bool stream) { return winsock_error_from_errno(errno, stream); }

}  // namespace platform
