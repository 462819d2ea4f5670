#pragma once
// Windows Sockets error numbers, as the tools print and test them, derived from errno.
namespace platform {

inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEalready = 10037;
inline constexpr int kWsaEconnreset = 10054;
inline constexpr int kWsaEisconn = 10056;
inline constexpr int kWsaEnotconn = 10057;
inline constexpr int kWsaEtimedout = 10060;
inline constexpr int kWsaEconnrefused = 10061;

// Maps an errno value to the Windows Sockets error of the same meaning. On Linux an
// ICMP port-unreachable on a connected UDP socket surfaces as ECONNREFUSED; Windows
// reports it as "connection reset", so for datagram sockets both map to 10054. On a
// stream socket ECONNREFUSED is a refused connection, 10061, as on Windows. Values
// without a counterpart are returned unchanged.
int winsock_error_from_errno(int err, bool stream = false);

// The Windows Sockets error of the calling thread's errno.
int last_socket_error(bool stream = false);

}  // namespace platform
