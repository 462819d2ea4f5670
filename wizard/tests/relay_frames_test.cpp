// The frames of both kinds of relay box.
#include <gtest/gtest.h>

#include "wizard/relay_frames.h"
#include "multi_flash_fakes.h"

namespace {

using multiflash_fakes::hex;

// Bytes 2 and 3 hold, high byte first, a group number in the top two bits and a mask of one bit
// among ten; the last byte is the low byte of the sum of the others. Device 19 is group 1, bit 9,
// hence 42 00, and AA + 01 + 42 + 00 = ED. All-off ignores the device.
TEST(RelayFrames, ThirtyOutputBox) {
  struct Row {
    int command;
    int device;
    const char* frame;
  } rows[] = {
      {kRelaySwitchOn, 0, "AA 01 00 01 AC"},  {kRelaySwitchOn, 9, "AA 01 02 00 AD"},
      {kRelaySwitchOn, 10, "AA 01 40 01 EC"}, {kRelaySwitchOn, 19, "AA 01 42 00 ED"},
      {kRelaySwitchOn, 20, "AA 01 80 01 2C"}, {kRelaySwitchOn, 29, "AA 01 82 00 2D"},
      {kRelayAllOff, 0, "AA 03 00 00 AD"},    {kRelayAllOff, 29, "AA 03 00 00 AD"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(hex(frame30(row.command, row.device)), row.frame) << row.command << " " << row.device;
}

// Byte 0 addresses a module of four outputs as device / 4 + 1: device 55 gives 13 + 1 = 0E.
TEST(RelayFrames, FiftySixOutputModules) {
  struct Row {
    int command;
    int device;
    const char* frame;
  } rows[] = {
      {kRelaySwitchOn, 0, "01 06 00 23 00 03 38 01"},  {kRelaySwitchOn, 2, "01 06 00 23 00 3A F8 13"},
      {kRelaySwitchOn, 55, "0E 06 00 23 00 EA F9 70"}, {kRelaySwitchOff, 9, "03 06 00 23 00 0A F9 E5"},
      {kRelaySwitch, 16, "05 06 00 23 00 AB 38 3B"},   {kRelaySwitch, 1, "01 06 00 23 00 AE F9 BC"},
      {kRelayAllOff, 4, "02 06 00 23 00 00 78 33"},    {kRelayAllOff, 53, "0E 06 00 23 00 00 78 FF"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(hex(frame56(row.command, row.device)), row.frame) << row.command << " " << row.device;
}

// Two bits per output, output 0 lowest. On sets 11 for its own output and 10 for those below, so
// output 2 gives 00 11 10 10 = 3A; switch puts 10 in all the others.
TEST(RelayFrames, RegisterValuesOfEachOutputOfAModule) {
  struct Row {
    int command;
    int values[4];
  } rows[] = {
      {kRelaySwitchOn, {0x03, 0x0E, 0x3A, 0xEA}},
      {kRelayAllOff, {0x00, 0x00, 0x00, 0x00}},
      {kRelaySwitchOff, {0x02, 0x0A, 0x2A, 0xAA}},
      {kRelaySwitch, {0xAB, 0xAE, 0xBA, 0xEA}},
  };
  for (const Row& row : rows)
    for (int output = 0; output < 4; ++output) {
      const auto frame = frame56(row.command, 40 + output);
      // Devices 40 to 43 share module 40 / 4 + 1 = 11.
      EXPECT_EQ(frame[0], 11);
      EXPECT_EQ(frame[4] << 8 | frame[5], row.values[output]) << row.command << " output " << output;
    }
}

}  // namespace
