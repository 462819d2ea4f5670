#pragma once
// The modem lines of kavlink's serial ports. Real serial devices answer the tty ioctls;
// pseudo-terminals have no modem lines at all, so tests put their own lines in place.

// Reads and drives the lines of an open serial device; bits are the TIOCM_ ones.
class KvlModemLines {
 public:
  virtual ~KvlModemLines() = default;
  virtual bool Get(int fd, int* tiocm_bits) = 0;
  virtual bool Set(int fd, int tiocm_bit, bool on) = 0;
};

// Puts lines in place for ports opened afterwards (nullptr: the tty ioctls). The object
// must outlive those ports.
void kvl_set_modem_lines(KvlModemLines* lines);
