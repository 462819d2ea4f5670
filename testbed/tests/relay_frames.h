#pragma once
// The frames a PC sends to the relay boxes, as the tests build them.
#include <cstdint>

#include "stream_clients.h"
#include "testbed/relay_box.h"

namespace testbed_test {

// A 5-byte frame of the 30-output box: command for device (0-29).
inline Bytes frame30(std::uint8_t command, int device) {
  const unsigned mask = command == 3 ? 0u
                                     : (1u << (device % 10)) | (device >= 20   ? 0x8000u
                                                                : device >= 10 ? 0x4000u
                                                                               : 0u);
  Bytes frame{0xAA, command, static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask & 0xFF)};
  frame.push_back(static_cast<std::uint8_t>(frame[0] + frame[1] + frame[2] + frame[3]));
  return frame;
}

// A Modbus RTU request of the 56-output box, its CRC appended.
inline Bytes modbus(std::uint8_t slave, std::uint8_t function, unsigned reg, unsigned value) {
  Bytes frame{slave,
              function,
              static_cast<std::uint8_t>(reg >> 8),
              static_cast<std::uint8_t>(reg & 0xFF),
              static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value & 0xFF)};
  const std::uint16_t crc = testbed::modbus_crc(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

}  // namespace testbed_test
