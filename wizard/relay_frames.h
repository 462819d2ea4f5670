#pragma once
// The frames of both kinds of relay box that power the devices of the multi-flash pages.
#include <cstddef>
#include <cstdint>
#include <vector>

// The commands of the relay-box frames.
enum RelayCommand : int { kRelaySwitchOn = 1, kRelayAllOff = 3, kRelaySwitchOff = 4, kRelaySwitch = 5 };

// The 30-output box: 0xAA, command, output mask (high byte first), sum of the four.
std::vector<std::uint8_t> frame30(int command, int device);
// The 56-output box: a Modbus RTU "write single register" to the module of the device.
std::vector<std::uint8_t> frame56(int command, int device);
// The 56-output box's outputs on each of its modules.
inline constexpr int kOutputsPerModule = 4;
// The 56-output box's module (Modbus slave address) of a device, from 1.
int module56(int device);
std::uint16_t crc16_modbus(const std::uint8_t* bytes, std::size_t length);
