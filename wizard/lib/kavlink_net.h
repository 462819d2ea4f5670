#pragma once
// kavlink's network ports: a serial line carried over TCP (or TLS), with a second TCP
// connection, the control channel, for the line settings and the modem lines.
//
// Port strings (n, port numbers decimal; settings "9600,n,8,1", blanks after the commas allowed):
//   vcom<n>[@<host>][:<settings>]            data port 949+n, control port 965+n
//   tcp<port>[+<control port>][@<host>][:<settings>]
//   tcp-<host>:<port>[+<control port>]       no settings
//   tcp:<port>[+<control port>]              no settings
//   ssl2..., ssl3..., tls...                 one TLS data connection, no control channel:
//       <tls>-<host>:<port>[,<trusted certificates (PEM file)>[,<field>:<certificate name>]]
//       The peer's certificate subject must hold "CN=<certificate name>" when a name is given.
//       "ssl2" and "ssl3" mean TLS 1.2 or newer, as "tls" does.
// With a host this side calls the host; without one it listens (KvlSettings::listen_address)
// and the peer calls in.
//
// Data connection: the serial line's bytes, unchanged, in both directions.
//
// Control channel wire protocol. A request is [command, length, payload (length bytes)];
// every byte value is binary. The calling side (port string with a host) sends requests and
// reads the answers; the listening side answers them.
//
//   command          payload (length)                      answer
//   16 line settings baud code, line byte (2)               16 'O' 'K'
//   17 flow control  rts/cts, rts/cts, xon/xoff, xon/xoff (4) 17 'O' 'K'
//                    (each 1 when that flow control is on, else 0)
//   18 lines         DTR, RTS (2), each 0 or 1              18 'O' 'K'
//   19 modem status  none (0)                               19 3 DSR CTS DCD, each 0 or 1
//
//   Baud codes: 300 0, 600 1, 1200 2, 2400 3, 4800 4, 7200 5, 9600 6, 19200 7, 38400 8,
//   57600 9, 115200 10, 230400 11, 460800 12.
//   Line byte: parity none 0x00, odd 0x10, even 0x08; OR data bits 5 0, 6 1, 7 2, 8 3;
//   OR 0x04 for 2 stop bits.
//
// The calling side:
//   - at open sends 18 (0, 0) and ignores its answer, then 17, then 16 when the port string
//     has settings; the open fails unless 17 and 16 were answered "OK";
//   - skips bytes before an answer's command byte; for 19 a length other than 3 fails the
//     request, and the answer's length bytes are read and dropped so that the next request
//     starts clean; other answers must be the command byte and exactly "OK";
//   - waits for each answer byte up to net_answer_polls × net_answer_poll_ms (5 s by
//     default) and gives the request up after that;
//   - maps the answer of 19 to its modem status: DSR 0x20, CTS 0x10, DCD 0x80.
// The listening side:
//   - answers 18 [2, DTR, RTS] with [18 'O' 'K'] and takes the caller's DTR as its DSR and the
//     caller's RTS as its CTS (a null-modem cable);
//   - answers 19 after reading its length byte with [19, 3, our DTR, our RTS, 0] (lines set
//     with KVLSetLines);
//   - answers any other command after skipping its payload with [command 'O' 'K'].
// Reconnection: a calling side whose connection broke calls again inside the next operation
// that needs it, at most once per reconnect interval (KVLNetSetReconnect); a listening side
// takes the next peer that calls.
#include <functional>
#include <string>
#include <vector>

// The baud code and line byte of request 16 for settings; false (after a trace line) for
// settings the control protocol cannot carry.
bool kvl_net_setup(const std::string& settings, unsigned char* baud_code, unsigned char* line);

// The certificate check of TLS ports: 1 when field is "subject" (in any case) and value holds
// "CN=" followed by the expected name (context: the expected name as a C string).
int KvlNetCertCheck(const char* field, const char* value, void* context);

// The control channel's bytes as the two sides read them: the next byte, or false when none
// came in time or the connection failed. A network port feeds it from its control socket.
using KvlNetByteSource = std::function<bool(unsigned char* byte)>;

// The calling side's reading of the answer to request command, by the rules above; for 19
// answer receives DSR, CTS and DCD. True when the answer matched.
bool kvl_net_read_answer(unsigned char command, const KvlNetByteSource& next, unsigned char* answer);

// The listening side's reading of the request whose command byte came: the answer to send,
// empty when the request broke off. own_lines holds our DTR (0x20) and RTS (0x10); a request
// 18 sets the caller's DTR and RTS in the same bits of *peer_lines.
std::vector<unsigned char> kvl_net_answer(unsigned char command, const KvlNetByteSource& next, int own_lines,
                                          int* peer_lines);
