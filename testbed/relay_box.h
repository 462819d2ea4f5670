#pragma once
// Simulated relay boxes of the multi-flash modes: the box that switches the power of one adapter
// after the other. Two kinds:
//
//   30 outputs  Frames of 5 bytes at 2400,n,8,1: 0xAA, command, output mask (high byte first),
//               check byte (sum of the four bytes before it, modulo 256).
//               Command 1 switches on the one output the mask names and every other output
//               off (the PC never switches a single output of this box off); command 3 switches
//               all outputs off. Mask: bit k (0..9) is output k of a group; 0x4000 selects
//               outputs 10-19, 0x8000 outputs 20-29.
//               A frame the box reads is answered with its own 5 bytes (the PC only counts the
//               answer's bytes).
//   56 outputs  14 Modbus RTU relay modules of 4 outputs at 9600,n,8,1; module m is slave
//               address m (1..14) and drives outputs 4(m-1) .. 4(m-1)+3. Function 6 (write
//               single register) to register 0x0023 sets the module's outputs: output r is on
//               exactly when bits 2r and 2r+1 of the value are both set. CRC-16/MODBUS, low
//               byte first. A module answers a write with the request's 8 bytes, another
//               function with exception 1 and another register with exception 2, as Modbus
//               slaves do; a frame with a bad CRC or for a missing module gets no answer.
//
// A box reads a frame only when the line is set to its own speed and format: otherwise the
// frame is recorded as unreadable and not answered, as a real box would see only noise. Frames
// are cut by length; bytes of an incomplete frame are dropped (and recorded) after a pause of
// frame_gap.
//
// The box serves on its own thread from construction until stop() or destruction, on one of
// two links:
//   pty      a pseudo-terminal whose slave side a client opens like a serial port; the line is
//            what the client set with termios (the kernel keeps 8 data bits without parity on
//            a pseudo-terminal).
//   network  the box behind a network serial server: TCP listeners on one address for the
//            data connection (the serial line's bytes, unchanged, both ways) and for the
//            control channel. The line starts at the box's own and follows request 16. Each
//            connection is served on its own (answers go back where the frame came from);
//            several may be open, and a new one may come at any time.
//            Control channel: a request is [command, length, payload of length bytes];
//              16 line settings: baud code, line byte     -> 16 'O' 'K'
//                 baud codes 300 0, 600 1, 1200 2, 2400 3, 4800 4, 7200 5, 9600 6, 19200 7,
//                 38400 8, 57600 9, 115200 10, 230400 11, 460800 12; line byte: parity none
//                 0x00, odd 0x10, even 0x08, OR data bits 5..8 as 0..3, OR 0x04 for 2 stop bits
//              17 flow control: 4 bytes                    -> 17 'O' 'K'
//              18 lines: DTR, RTS                          -> 18 'O' 'K'
//              19 modem status (no payload)                -> 19 3 DSR CTS DCD (set_modem_lines)
//              any other command                           -> command 'O' 'K'
// Every public method may be called from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testbed {

enum class RelayBoxKind { outputs30, outputs56 };

// CRC-16/MODBUS (polynomial 0xA001 reflected, start 0xFFFF) of bytes.
std::uint16_t modbus_crc(std::span<const std::uint8_t> bytes);

// What goes wrong. Frame numbers count the frames the box cut from its input (1-based) from
// the moment the plan is set.
struct RelayFaultPlan {
  std::set<int> silent_modules;  // modules that neither switch nor answer (the 30-output box is module 1)
  std::set<int> garbled_frames;  // frames whose last byte arrives damaged, so their check fails
};

using RelayClock = std::chrono::steady_clock;

// One frame as the box received it.
struct RelayFrame {
  RelayClock::time_point at;         // arrival of its last byte
  std::vector<std::uint8_t> bytes;   // as received, damage of the fault plan included
  bool read = false;                 // the box understood it (and, unless silent, answered)
  std::string remark;                // why it was not read, or what it did
  std::vector<std::uint8_t> answer;  // the bytes sent back; empty: no answer
  std::vector<bool> outputs;         // every output after the box dealt with it (index = output)
};

// Called on the box's thread for every output that changes, after the frame was answered:
// outputs that go off first, then the one that goes on. It may block; it must not call back
// into the box.
using PowerCallback = std::function<void(int output, bool on)>;

enum class RelayLink { pty, network };

struct RelayBoxOptions {
  RelayBoxKind kind = RelayBoxKind::outputs30;
  RelayLink link = RelayLink::pty;
  std::chrono::milliseconds frame_gap{100};
  // pty: when set, a link named com_name in this folder points at the slave side, for a port
  // library that finds COMn in a folder of links.
  std::string link_dir;
  std::string com_name = "COM1";
  // network: a loopback address, or a 10.x.y.z address of a test's PrivateNetwork; port 0
  // takes any free port. Without the control channel only the data port listens.
  std::string address = "127.0.0.1";
  std::uint16_t data_port = 0;
  std::uint16_t control_port = 0;
  bool control_channel = true;
};

// A request of the control channel as the box received it.
struct ControlRequest {
  RelayClock::time_point at;
  std::vector<std::uint8_t> bytes;   // command, length, payload
  std::vector<std::uint8_t> answer;  // as sent
};

class RelayBox {
 public:
  // Opens the pseudo-terminal or the listeners and starts serving; throws std::system_error
  // with the reason when it cannot.
  explicit RelayBox(RelayBoxOptions options);
  ~RelayBox();
  RelayBox(const RelayBox&) = delete;
  RelayBox& operator=(const RelayBox&) = delete;

  RelayBoxKind kind() const;
  int output_count() const;               // 30 or 56
  const std::string& slave_path() const;  // the client's serial device
  const std::string& link_path() const;   // link_dir/com_name, or empty
  std::uint16_t data_port() const;        // network: the bound ports (control: 0 without it)
  std::uint16_t control_port() const;
  void stop();  // ends serving; idempotent

  void set_fault_plan(RelayFaultPlan plan);
  void set_power_callback(PowerCallback callback);
  // network: the modem lines request 19 reports (all off at first).
  void set_modem_lines(bool dsr, bool cts, bool dcd);
  // Receives one line per frame: its bytes, what the box made of it and the answer. Runs on
  // the box's thread; it must not call back into the box.
  void set_log(std::function<void(std::string_view line)> log);

  std::vector<bool> outputs() const;  // index = output number from 0
  std::vector<RelayFrame> frames() const;
  void clear_frames();
  std::vector<ControlRequest> control_requests() const;
  // The line the box hears now, as "2400,n,8,1" (speed -1 for one it cannot tell).
  std::string line() const;
  // Waits until at least count frames are recorded; false on time-out.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testbed
