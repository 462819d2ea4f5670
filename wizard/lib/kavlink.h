#pragma once
// kavlink: byte-stream ports behind small integer handles. A port string names a serial port
// ("COM1:2400,n,8,1", or a device path such as "/dev/ttyUSB0:9600,n,8,1"), an FTDI USB serial
// converter ("usb1:115200,n,8,1") or a network connection that stands in for a serial line
// ("vcom3@host:9600,n,8,1", "tcp4001+4002@host", "tls-host:port,..."; see kavlink_net.h).
// Reading goes through a receive ring that is filled on demand; writing goes straight to the
// transport. No operation throws; results are 1 (or a count) for success and 0 for failure.
//
// Serial ports: "COMn" is the device /dev/ttyS<n-1>, unless a directory of COMn links is set
// (KvlSettings::com_link_dir), where the entry "COMn" names the device (tests link it to a
// pseudo-terminal). A port string whose part before ":" begins with "/" names the device
// itself and gets a free handle from 64 to 127, like USB and network ports.
#include <string>

enum {
  KVL_PORT_COM = -1,
  KVL_PORT_NET = 999,
  KVL_PORT_USB = 888,
};

enum {
  KVL_FLOW_DTRDSR = 1,
  KVL_FLOW_RTSCTS = 2,
  KVL_FLOW_XONXOFF = 4,
};

// KVLSetLines flags.
enum {
  KVL_SET_DTR = 1,
  KVL_SET_RTS = 2,
  KVL_CLR_DTR = 4,
  KVL_CLR_RTS = 8,
};

// KVLGetModemStatus bits: the lines, and which of them changed since the last query.
enum {
  KVL_MS_CTS_CHANGED = 0x01,
  KVL_MS_DSR_CHANGED = 0x02,
  KVL_MS_RING_CHANGED = 0x04,
  KVL_MS_RLSD_CHANGED = 0x08,
  KVL_MS_CTS = 0x10,
  KVL_MS_DSR = 0x20,
  KVL_MS_RING = 0x40,
  KVL_MS_RLSD = 0x80,
};

inline constexpr int kKvlSlots = 128;
inline constexpr int kKvlFirstDynamicSlot = 64;

struct KVL_PORT_CONFIG {
  char name[128];  // the whole port string
  int port;        // COM number, or the handle slot the parser chose; -1 after a failed open
  long baud;
  int parity;      // 'n', 'o' or 'e' in either case as written
  int data_bits;   // 5 to 8
  int stop_bits;   // 1 or 2
  int kind;        // KVL_PORT_COM, KVL_PORT_NET or KVL_PORT_USB
  int flow;        // KVL_FLOW_ bits; 0 after parsing, a caller may set them before opening
};

// A callback slot's function: (user value, the port's configuration, the byte). Slot 1: a
// byte was taken from a ring; 2: a byte was written (configuration null); 3: a byte was put
// into a ring.
using KVL_CALLBACK = void (*)(void* user, const KVL_PORT_CONFIG* config, unsigned char byte);

// What the library takes from its surroundings. Set before opening ports; ports that are open
// keep the values they were opened with.
struct KvlSettings {
  std::string com_link_dir;  // empty: COMn is /dev/ttyS<n-1>
  // The D2XX-shaped library loaded for USB ports; empty: libkavlink_d2xx.so beside the program.
  std::string usb_library;
  // Where the listening side of a network port ("tcp:<port>", "vcom3" without host) waits
  // for its peer. Relay boxes call in over the network, so the product listens on every
  // interface; tests set a loopback address.
  std::string listen_address = "0.0.0.0";
  int modem_poll_ms = 500;         // the serial port's modem-status thread
  int com_write_timeout_ms = 5000;
  int net_connect_timeout_ms = 5000;
  int net_write_timeout_ms = 5000;
  int net_answer_poll_ms = 100;    // one poll for a control answer's byte ...
  int net_answer_polls = 50;       // ... and how many silent polls end the wait
  int net_server_start_ms = 10000;
};
void KVLSetSettings(const KvlSettings& settings);
KvlSettings KVLGetSettings();

int KVLParsePortString(const char* text, KVL_PORT_CONFIG* config, const KVL_PORT_CONFIG* defaults);
int KVLOpen(KVL_PORT_CONFIG* config, unsigned input_queue, unsigned output_queue);
int KVLOpenEx(KVL_PORT_CONFIG* config, unsigned input_queue, unsigned output_queue, int with_thread);
int KVLClose(int handle);
int KVLGetConfig(int handle, KVL_PORT_CONFIG* config);
int KVLGetByte(int handle, unsigned char* byte);
int KVLRead(int handle, unsigned char* buffer, int n);
int KVLPeek(int handle, int i, unsigned char* byte);
int KVLAvail(int handle);
int KVLUngetByte(int handle, unsigned char byte);
int KVLReadCharMs(int handle, unsigned char* byte, int ms);
int KVLReadChar(int handle, unsigned char* byte, int seconds);
int KVLWriteByte(int handle, unsigned char byte);
int KVLWrite(int handle, const unsigned char* bytes, int n);
int KVLPurge(int handle);
int KVLSetLines(int handle, int flags);
int KVLGetModemStatus(int handle, int* bits);
int KVLRegisterCallback(void* user, KVL_CALLBACK function, int slot);
int KVLUnregisterCallback(int slot);
// The data connection's state of a network port: 1 with a peer, 0 without; -1 for a handle
// that is not an open network port. a and b are passed on to the connection (kavlink_net.h).
int KVLNetStatus(int handle, int a, int b);
// Reconnection of network channels that name a host, for channels opened afterwards: the
// least interval between attempts (0: never) and how many failed attempts end them (0: no limit).
int KVLNetSetReconnect(int interval_ms, int attempts);

const char* KVLGetName();
const char* KVLGetVersion();
const char* KVLGetCompatVersion();
int KVLGetBuild();
bool KVLIsCompatible(const char* version);
int KVLInit();
