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
// A box reads a frame only when the line is set to its own speed and format (the client's
// termios settings on a pseudo-terminal, where the kernel always keeps 8 data bits without
// parity): otherwise the frame is recorded as unreadable and not answered, as a real box would
// see only noise. Frames are cut by length; bytes of an
// incomplete frame are dropped (and recorded) after a pause of frame_gap.
//
// The box serves on its own thread from construction until stop() or destruction, on a
// pseudo-terminal whose slave side a client opens like a serial port. Every public method may
// be called from any thread.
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
};

// Called on the box's thread for every output that changes, after the frame was answered:
// outputs that go off first, then the one that goes on. It may block; it must not call back
// into the box.
using PowerCallback = std::function<void(int output, bool on)>;

struct RelayBoxOptions {
  RelayBoxKind kind = RelayBoxKind::outputs30;
  // When set, a link named com_name in this folder points at the slave side, for a port
  // library that finds COMn in a folder of links.
  std::string link_dir;
  std::string com_name = "COM1";
  std::chrono::milliseconds frame_gap{100};
};

class RelayBox {
 public:
  // Opens the pseudo-terminal and starts serving; throws std::system_error with the reason
  // when it cannot.
  explicit RelayBox(RelayBoxOptions options);
  ~RelayBox();
  RelayBox(const RelayBox&) = delete;
  RelayBox& operator=(const RelayBox&) = delete;

  RelayBoxKind kind() const;
  int output_count() const;               // 30 or 56
  const std::string& slave_path() const;  // the client's serial device
  const std::string& link_path() const;   // link_dir/com_name, or empty
  void stop();                            // ends serving; idempotent

  void set_fault_plan(RelayFaultPlan plan);
  void set_power_callback(PowerCallback callback);
  // Receives one line per frame: its bytes, what the box made of it and the answer. Runs on
  // the box's thread; it must not call back into the box.
  void set_log(std::function<void(std::string_view line)> log);

  std::vector<bool> outputs() const;  // index = output number from 0
  std::vector<RelayFrame> frames() const;
  void clear_frames();
  // Waits until at least count frames are recorded; false on time-out.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testbed
