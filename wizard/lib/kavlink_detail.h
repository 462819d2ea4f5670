#pragma once
// What the handle table of kavlink shares with its transports (serial, USB and network).
#include <memory>
#include <vector>

#include "wizard/lib/kavlink.h"

// One open port's way to its device. The handle table owns it from a successful open to the
// close; its destructor stops its threads and releases the device.
class KvlTransport {
 public:
  virtual ~KvlTransport() = default;
  // Takes one byte that waits at the device; false when none waits (or the device failed).
  virtual bool ReadByte(unsigned char* byte) = 0;
  // Writes in one call; the number of bytes written.
  virtual int Write(const unsigned char* bytes, int n) = 0;
  // Drops input that waits at the device (the ring is emptied by the caller).
  virtual bool Purge() = 0;
  virtual bool SetLines(int flags) = 0;
  // The KVL_MS_ line bits with the change bits since the last query.
  virtual bool GetModemStatus(int* bits) = 0;
  virtual int NetStatus(int /*a*/, int /*b*/) { return -1; }
};

// The receive ring: size bytes may wait; one slot more keeps the byte taken last, so that it
// can be given back.
class KvlRing {
 public:
  explicit KvlRing(unsigned size) : size_(size), data_(size + 1u) {}
  unsigned Size() const { return size_; }
  unsigned Count() const { return count_; }
  unsigned Free() const { return size_ - count_; }
  void Put(unsigned char byte);
  bool Take(unsigned char* byte);
  bool Peek(unsigned i, unsigned char* byte) const;
  bool Unget(unsigned char byte);
  void Clear() { read_ = write_ = count_ = 0; }

 private:
  unsigned Next(unsigned position) const { return position == size_ ? 0 : position + 1; }
  unsigned Previous(unsigned position) const { return position == 0 ? size_ : position - 1; }

  unsigned size_;
  std::vector<unsigned char> data_;
  unsigned count_ = 0;
  unsigned read_ = 0;
  unsigned write_ = 0;
};

// The transports' openers: null when the port does not open (after a trace line where the
// transport has one). config holds the port string and the settings parsed from it.
std::unique_ptr<KvlTransport> kvl_open_com(const KVL_PORT_CONFIG& config, unsigned* input_queue,
                                           bool with_thread);
std::unique_ptr<KvlTransport> kvl_open_usb(const KVL_PORT_CONFIG& config);
std::unique_ptr<KvlTransport> kvl_open_net(const KVL_PORT_CONFIG& config);

// The queue size a serial driver that moves data in packets of packet_length bytes is given
// for a requested size; never below one packet, so a small request still leaves a working ring.
// A driver without packets (packet_length below 2) keeps the request.
unsigned kvl_queue_size(unsigned requested, unsigned packet_length);

// The device a serial port string opens: its own path, the COMn link, or /dev/ttyS<n-1>.
std::string kvl_com_device(const KVL_PORT_CONFIG& config, const std::string& link_dir);
