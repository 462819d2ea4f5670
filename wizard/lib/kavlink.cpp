/*
 * Keeps open ports in a table indexed by handle and turns calls on a handle into ring and
 * transport operations. A port string is parsed into a configuration; its kind picks the transport
 * opener and its port number becomes the handle. Reads first move waiting input from the transport
 * into the port's ring and then take from the ring, while writes go past it. The settings have a
 * mutex, but the table and the callbacks, which serve all ports together, have none.
 */
#include "wizard/lib/kavlink.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "wizard/lib/kavlink_detail.h"

namespace {

std::mutex g_settings_mutex;
KvlSettings g_settings;  // guarded by g_settings_mutex

// An open port. The table, the rings and the callbacks belong to one caller thread.
struct KvlPortRecord {
  std::unique_ptr<KvlTransport> transport;
  KVL_PORT_CONFIG config{};
  KvlRing ring;
  unsigned input_queue = 0;
  unsigned output_queue = 0;

  explicit KvlPortRecord(unsigned ring_size) : ring(ring_size) {}
};

// The index is the handle. Entry 0 stays empty, because 0 is the result of a failed open.
std::array<std::unique_ptr<KvlPortRecord>, kKvlSlots> g_ports;

struct CallbackSlot {
  KVL_CALLBACK function = nullptr;
  void* user = nullptr;
};
std::array<CallbackSlot, 4> g_callbacks;  // slots 1 to 3

// Runs the callback inside the call that moved the byte. It must not close that port, since
// pull_input goes on using the record afterwards.
void notify(int slot, const KVL_PORT_CONFIG* config, unsigned char byte) {
  const CallbackSlot& callback = g_callbacks[static_cast<std::size_t>(slot)];
  if (callback.function != nullptr) callback.function(callback.user, config, byte);
}

// Gives null for a number out of range and for a closed handle alike, so callers need a single
// test.
KvlPortRecord* port_of(int handle) {
  if (handle <= 0 || handle >= kKvlSlots) return nullptr;
  return g_ports[static_cast<std::size_t>(handle)].get();
}

// The slot is found but not reserved: two strings parsed before either is opened can both get 64,
// and the second open then fails.
int first_free_dynamic_slot() {
  for (int slot = kKvlFirstDynamicSlot; slot < kKvlSlots; ++slot)
    if (!g_ports[static_cast<std::size_t>(slot)]) return slot;
  return -1;
}

// The prefix must be in lower case, as only text is folded. A shorter text ends the loop at its
// terminator.
bool starts_with_nocase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  return true;
}

void pull_input(KvlPortRecord& port) {
  unsigned free = port.ring.Free();
  unsigned char byte = 0;
  // Room is tested before ReadByte, because a byte taken from the transport with the ring full
  // would be lost. What does not fit waits for a later call.
  while (free > 0 && port.transport->ReadByte(&byte)) {
    port.ring.Put(byte);
    notify(3, &port.config, byte);
    --free;
  }
}

bool valid_parity(int parity) {
  const int upper = std::toupper(parity);
  return upper == 'N' || upper == 'O' || upper == 'E';
}

}  // namespace

// Needs Free() above 0 and does not check it. In a full ring the write would hit the cell that
// keeps the last taken byte, and count_ would pass size_.
void KvlRing::Put(unsigned char byte) {
  data_[write_] = byte;
  write_ = Next(write_);
  ++count_;
}

bool KvlRing::Take(unsigned char* byte) {
  if (count_ == 0) return false;
  *byte = data_[read_];
  read_ = Next(read_);
  --count_;
  return true;
}

// Position 1 is the byte Take would return next; the walk uses Next so that it wraps with the
// storage.
bool KvlRing::Peek(unsigned i, unsigned char* byte) const {
  if (i == 0 || i > count_) return false;
  unsigned position = read_;
  for (unsigned k = 1; k < i; ++k) position = Next(position);
  *byte = data_[position];
  return true;
}

// Stores nothing: it steps back only if the cell before read_ still holds this very byte, and
// refuses when the ring is full.
bool KvlRing::Unget(unsigned char byte) {
  if (count_ >= size_ || data_[Previous(read_)] != byte) return false;
  read_ = Previous(read_);
  ++count_;
  return true;
}

unsigned kvl_queue_size(unsigned requested, unsigned packet_length) {
  if (packet_length < 2) return requested;
  // Every packet_length - 1 bytes asked for get packet_length bytes of room: 1024 with packets of
  // 16 gives 68 * 16 = 1088, and 10 gives 0, hence one packet of 16.
  const unsigned size = requested / (packet_length - 1) * packet_length;
  return size > 0 ? size : packet_length;
}

void KVLSetSettings(const KvlSettings& settings) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_settings = settings;
}

// Returns a copy, so the caller can use the strings without the lock while another thread sets new
// ones.
KvlSettings KVLGetSettings() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  return g_settings;
}

// Returns 1 when the configuration can be used. With defaults, a missing or bad setting is
// replaced; without them it fails the parse. Past the null check, config is overwritten even when
// the result is 0.
int KVLParsePortString(const char* text, KVL_PORT_CONFIG* config, const KVL_PORT_CONFIG* defaults) {
  if (text == nullptr || config == nullptr) return 0;
  *config = KVL_PORT_CONFIG{};
  config->kind = KVL_PORT_COM;
  const std::size_t length = std::strlen(text);
  std::snprintf(config->name, sizeof config->name, "%s", text);
  // A cut port string could name another device or other settings than the caller meant.
  const bool fits = length < sizeof config->name;

  const bool net = starts_with_nocase(text, "tcp") || starts_with_nocase(text, "vcom") ||
                   starts_with_nocase(text, "ssl2") || starts_with_nocase(text, "ssl3") ||
                   starts_with_nocase(text, "tls");
  const bool usb = starts_with_nocase(text, "usb") || starts_with_nocase(text, "ftdi");
  // Baud, parity and bit counts stay 0 on this path; the network transport reads its settings from
  // the name itself.
  if (net || usb) {
    config->kind = net ? KVL_PORT_NET : KVL_PORT_USB;
    config->port = first_free_dynamic_slot();
    return config->port > 0 && fits ? 1 : 0;
  }

  const char* colon = std::strchr(text, ':');
  const std::string device(text, colon != nullptr ? static_cast<std::size_t>(colon - text) : length);
  config->port = -1;
  if (!device.empty() && device[0] == '/') {
    config->port = first_free_dynamic_slot();
  } else {
    std::string head = device.substr(0, 15);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "com3" gives 3. "COM" without a number gives 0, which passes the parse but is refused by
    // KVLOpenEx.
    if (head.rfind("COM", 0) == 0) config->port = std::atoi(head.c_str() + 3);
  }

  // Values no valid setting has, so that fields sscanf does not reach are recognised as missing
  // below.
  config->baud = -1;
  config->parity = 0;
  config->data_bits = -1;
  config->stop_bits = -1;
  if (colon != nullptr) {
    char parity = 0;
    const int fields = std::sscanf(colon + 1, "%ld, %c, %d, %d", &config->baud, &parity,
                                   &config->data_bits, &config->stop_bits);
    // Stored as unsigned char, since toupper in valid_parity does not accept negative character
    // values.
    if (fields >= 2) config->parity = static_cast<unsigned char>(parity);
  }

  bool valid = fits;
  // Keeps a good value, else takes the default unchecked, else fails the parse. "COM1:2400,n" with
  // defaults of 8 and 1 becomes 2400,n,8,1. The fallbacks are evaluated even when not needed, so
  // each call tests defaults for null itself.
  auto settle = [&](bool ok, auto& field, auto fallback) {
    if (ok) return;
    if (defaults != nullptr)
      field = fallback;
    else
      valid = false;
  };
  settle(config->port >= 0, config->port, defaults ? defaults->port : 0);
  settle(config->baud >= 0, config->baud, defaults ? defaults->baud : 0L);
  settle(valid_parity(config->parity), config->parity, defaults ? defaults->parity : 0);
  settle(config->data_bits >= 5 && config->data_bits <= 8, config->data_bits, defaults ? defaults->data_bits : 0);
  settle(config->stop_bits == 1 || config->stop_bits == 2, config->stop_bits, defaults ? defaults->stop_bits : 0);
  return valid ? 1 : 0;
}

int KVLOpen(KVL_PORT_CONFIG* config, unsigned input_queue, unsigned output_queue) {
  return KVLOpenEx(config, input_queue, output_queue, 1);
}

int KVLOpenEx(KVL_PORT_CONFIG* config, unsigned input_queue, unsigned output_queue, int with_thread) {
  // A slot in use is refused, so an open port is never replaced under its handle.
  if (config == nullptr || config->port < 1 || config->port >= kKvlSlots || port_of(config->port) != nullptr)
    return 0;
  std::unique_ptr<KvlTransport> transport;
  unsigned ring_size = input_queue;
  switch (config->kind) {
    case KVL_PORT_NET:
      transport = kvl_open_net(*config);
      break;
    case KVL_PORT_USB:
      transport = kvl_open_usb(*config);
      break;
    default:
      transport = kvl_open_com(*config, &ring_size, with_thread != 0);
      break;
  }
  if (!transport) {
    config->port = -1;
    return 0;
  }
  auto port = std::make_unique<KvlPortRecord>(ring_size);
  port->transport = std::move(transport);
  port->config = *config;
  port->input_queue = input_queue;
  port->output_queue = output_queue;
  const int handle = config->port;
  g_ports[static_cast<std::size_t>(handle)] = std::move(port);
  // The record is already in the table, so a slot 3 callback can look the port up by config->port.
  if (config->kind == KVL_PORT_COM) pull_input(*g_ports[static_cast<std::size_t>(handle)]);
  return handle;
}

int KVLClose(int handle) {
  if (port_of(handle) == nullptr) return 0;
  g_ports[static_cast<std::size_t>(handle)].reset();
  return 1;
}

int KVLGetConfig(int handle, KVL_PORT_CONFIG* config) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr || config == nullptr) return 0;
  *config = port->config;
  return 1;
}

int KVLGetByte(int handle, unsigned char* byte) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr || byte == nullptr) return 0;
  pull_input(*port);
  if (!port->ring.Take(byte)) return 0;
  notify(1, &port->config, *byte);
  return 1;
}

// Does not wait: asked for 10 bytes with 4 available, it returns -4, and those 4 are gone from the
// ring.
int KVLRead(int handle, unsigned char* buffer, int n) {
  if (buffer == nullptr) return 0;
  int taken = 0;
  while (taken < n && KVLGetByte(handle, buffer + taken) != 0) ++taken;
  return taken == n ? n : -taken;
}

int KVLPeek(int handle, int i, unsigned char* byte) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr || byte == nullptr || i < 1) return 0;
  pull_input(*port);
  return port->ring.Peek(static_cast<unsigned>(i), byte) ? 1 : 0;
}

// Counts the ring only, so the result never exceeds the ring's size even if more input waits at
// the device.
int KVLAvail(int handle) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr) return 0;
  pull_input(*port);
  return static_cast<int>(port->ring.Count());
}

int KVLUngetByte(int handle, unsigned char byte) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr) return 0;
  // Input is not pulled first, because it could fill the ring and leave no room for the returned
  // byte.
  return port->ring.Unget(byte) ? 1 : 0;
}

// Tries at least once, even with ms at 0, then every 10 ms. A handle that is not open ends the
// wait at once.
int KVLReadCharMs(int handle, unsigned char* byte, int ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (KVLGetByte(handle, byte) != 0) return 1;
    if (port_of(handle) == nullptr || Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// seconds may be at most 2147483, or the product no longer fits an int.
int KVLReadChar(int handle, unsigned char* byte, int seconds) { return KVLReadCharMs(handle, byte, seconds * 1000); }

int KVLWriteByte(int handle, unsigned char byte) { return KVLWrite(handle, &byte, 1) == 1 ? 1 : 0; }

int KVLWrite(int handle, const unsigned char* bytes, int n) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr || bytes == nullptr || n <= 0) return 0;
  const int written = port->transport->Write(bytes, n);
  // After a short write, only the bytes that went out are reported.
  for (int i = 0; i < written; ++i) notify(2, nullptr, bytes[i]);
  return written;
}

int KVLPurge(int handle) {
  KvlPortRecord* port = port_of(handle);
  if (port == nullptr) return 0;
  // The ring is emptied even if the transport's purge then fails.
  port->ring.Clear();
  return port->transport->Purge() ? 1 : 0;
}

int KVLSetLines(int handle, int flags) {
  KvlPortRecord* port = port_of(handle);
  return port != nullptr && port->transport->SetLines(flags) ? 1 : 0;
}

int KVLGetModemStatus(int handle, int* bits) {
  KvlPortRecord* port = port_of(handle);
  return port != nullptr && bits != nullptr && port->transport->GetModemStatus(bits) ? 1 : 0;
}

// Replaces an earlier callback of the slot. user is kept as a bare pointer and must stay valid
// until the slot is changed.
int KVLRegisterCallback(void* user, KVL_CALLBACK function, int slot) {
  if (function == nullptr || slot < 1 || slot > 3) return 0;
  g_callbacks[static_cast<std::size_t>(slot)] = CallbackSlot{function, user};
  return 1;
}

int KVLUnregisterCallback(int slot) {
  if (slot >= 1 && slot <= 3) g_callbacks[static_cast<std::size_t>(slot)] = CallbackSlot{};
  return slot;
}

int KVLNetStatus(int handle, int a, int b) {
  KvlPortRecord* port = port_of(handle);
  return port != nullptr ? port->transport->NetStatus(a, b) : -1;
}

const char* KVLGetName() { return "kavlink"; }
const char* KVLGetVersion() { return "1.2.1.0"; }
const char* KVLGetCompatVersion() { return "1.0.0.0"; }
int KVLGetBuild() { return 1210; }
// Compares the whole text, so "1.0" is refused; keep the literal equal to the one in
// KVLGetCompatVersion.
bool KVLIsCompatible(const char* version) { return version != nullptr && std::strcmp(version, "1.0.0.0") == 0; }
int KVLInit() { return 1; }
