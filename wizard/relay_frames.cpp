/*
 * Builds the byte frames that switch the outputs of two kinds of relay box. One kind gets a
 * command with a 16-bit output mask, closed by an additive checksum; the other gets a Modbus
 * register write, whose value module_value works out and whose CRC crc16_modbus takes over the
 * bytes before it. The builders depend only on the command and the device index, counted from 0,
 * and send nothing themselves.
 */
#include "wizard/relay_frames.h"

namespace {

constexpr std::uint8_t kFrame30Start = 0xAA;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint16_t kOutputRegister = 0x0023;

// The register value of a module's outputs: output r owns bits 2r and 2r+1.
std::uint16_t module_value(int command, int output) {
  std::uint16_t upper = 0;  // bits 2k+1 for k = 0..output
  for (int k = 0; k <= output; ++k) upper |= static_cast<std::uint16_t>(1u << (2 * k + 1));
  const auto own = static_cast<std::uint16_t>(1u << (2 * output));
  // For output 1, upper is 0x0A and own is 0x04, so on gives 0x0E and off gives 0x0A.
  switch (command) {
    case kRelaySwitchOn:
      return upper | own;
    case kRelaySwitchOff:
      return upper;
    case kRelaySwitch:
      return 0xAA | own;
    default:
      return 0;
  }
}

}  // namespace

std::vector<std::uint8_t> frame30(int command, int device) {
  std::uint16_t mask = 0;
  if (command != kRelayAllOff) {
    // Device 13 gives bit 3 and 0x4000, so 0x4008; device 25 gives 0x8020.
    mask = static_cast<std::uint16_t>(1u << (device % 10));
    if (device >= 20)
      mask |= 0x8000;
    else if (device >= 10)
      mask |= 0x4000;
  }
  std::vector<std::uint8_t> frame{kFrame30Start, static_cast<std::uint8_t>(command),
                                  static_cast<std::uint8_t>(mask >> 8),
                                  static_cast<std::uint8_t>(mask & 0xFF)};
  unsigned sum = 0;
  for (const std::uint8_t byte : frame) sum += byte;
  frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  return frame;
}

int module56(int device) { return device / kOutputsPerModule + 1; }

std::vector<std::uint8_t> frame56(int command, int device) {
  // Device 5 is output 1 of module 2.
  const std::uint16_t value = module_value(command, device % kOutputsPerModule);
  std::vector<std::uint8_t> frame{
      static_cast<std::uint8_t>(module56(device)),     kWriteSingleRegister,
      static_cast<std::uint8_t>(kOutputRegister >> 8), static_cast<std::uint8_t>(kOutputRegister & 0xFF),
      static_cast<std::uint8_t>(value >> 8),           static_cast<std::uint8_t>(value & 0xFF)};
  const std::uint16_t crc = crc16_modbus(frame.data(), frame.size());
  // Modbus RTU puts the CRC's low byte first, unlike the register fields above.
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

std::uint16_t crc16_modbus(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}
