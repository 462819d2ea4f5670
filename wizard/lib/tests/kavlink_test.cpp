// Port strings, the queue rule, the serial device names and the version object of kavlink.
#include <gtest/gtest.h>

#include <string>

#include "wizard/lib/kavlink.h"
#include "wizard/lib/kavlink_detail.h"

namespace {

// The fields from baud to stop_bits are compared for serial ports only; the zeros in the USB and
// network cases are never looked at.
struct ParseCase {
  const char* text;
  const char* defaults;  // parsed first, or null
  int result;
  int port;
  long baud;
  int parity;
  int data_bits;
  int stop_bits;
  int kind;
};

class PortStringTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PortStringTest, ParsesIntoTheConfiguration) {
  const ParseCase& c = GetParam();
  KVL_PORT_CONFIG defaults{};
  if (c.defaults != nullptr) {
    ASSERT_EQ(KVLParsePortString(c.defaults, &defaults, nullptr), 1);
  }
  KVL_PORT_CONFIG config{};
  // The fields below are checked even when the result is 0, because a refused string still leaves
  // in the configuration what could be read from it.
  EXPECT_EQ(KVLParsePortString(c.text, &config, c.defaults != nullptr ? &defaults : nullptr), c.result);
  EXPECT_EQ(config.port, c.port);
  EXPECT_EQ(config.kind, c.kind);
  // The name keeps at most the first 127 characters of the text, which matters for kLong.
  EXPECT_STREQ(config.name, std::string(c.text).substr(0, 127).c_str());
  if (c.kind != KVL_PORT_COM) return;
  EXPECT_EQ(config.baud, c.baud);
  EXPECT_EQ(config.parity, c.parity);
  EXPECT_EQ(config.data_bits, c.data_bits);
  EXPECT_EQ(config.stop_bits, c.stop_bits);
  EXPECT_EQ(config.flow, 0);
}

// 15 characters and 150 spaces make 165, more than the name can hold, so parsing returns 0
// although the port and settings are read. The cases keep only a pointer to the text, so the
// string has to outlive them.
const std::string kLong = "COM1:9600,n,8,1" + std::string(150, ' ');

// Defaults step in field by field: with e,7,2 as defaults, a parity of x becomes e while the 8 and
// the 1 of the text stay. Without defaults a missing number is left at -1 and the result is 0. A
// device path, USB or network name has no number of its own and gets 64. A baud rate such as 12345
// passes here, unlike in kvl_net_setup.
INSTANTIATE_TEST_SUITE_P(
    Forms, PortStringTest,
    ::testing::Values(
        ParseCase{"COM1:2400,n,8,1", nullptr, 1, 1, 2400, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"COM1:9600, n, 8, 1", nullptr, 1, 1, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"com12:19200,E,7,2", nullptr, 1, 12, 19200, 'E', 7, 2, KVL_PORT_COM},
        ParseCase{"COM2:12345,o,5,1", nullptr, 1, 2, 12345, 'o', 5, 1, KVL_PORT_COM},
        ParseCase{"COM3", nullptr, 0, 3, -1, 0, -1, -1, KVL_PORT_COM},
        ParseCase{"COM3", "COM1:9600,n,8,1", 1, 3, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"COM1:2400,x,8,1", "COM4:9600,e,7,2", 1, 1, 2400, 'e', 8, 1, KVL_PORT_COM},
        ParseCase{"COM1:2400,n,9,1", "COM4:9600,e,7,2", 1, 1, 2400, 'n', 7, 1, KVL_PORT_COM},
        ParseCase{"COM1:2400,n,8,3", nullptr, 0, 1, 2400, 'n', 8, 3, KVL_PORT_COM},
        ParseCase{"COM1:-5,n,8,1", "COM4:9600,e,7,2", 1, 1, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"LPT1:9600,n,8,1", nullptr, 0, -1, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"LPT1:9600,n,8,1", "COM4:9600,e,7,2", 1, 4, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"/dev/ttyUSB0:9600,n,8,1", nullptr, 1, 64, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{kLong.c_str(), nullptr, 0, 1, 9600, 'n', 8, 1, KVL_PORT_COM},
        ParseCase{"usb2:9600,n,8,1", nullptr, 1, 64, 0, 0, 0, 0, KVL_PORT_USB},
        ParseCase{"FTDI1", nullptr, 1, 64, 0, 0, 0, 0, KVL_PORT_USB},
        ParseCase{"vcom3@127.0.0.1:9600,n,8,1", nullptr, 1, 64, 0, 0, 0, 0, KVL_PORT_NET},
        ParseCase{"tcp4001+4002@127.0.0.1", nullptr, 1, 64, 0, 0, 0, 0, KVL_PORT_NET},
        ParseCase{"SSL3-127.0.0.1:4433", nullptr, 1, 64, 0, 0, 0, 0, KVL_PORT_NET},
        ParseCase{"tls-127.0.0.1:4433,,cn:relay", nullptr, 1, 64, 0, 0, 0, 0, KVL_PORT_NET}));

TEST(PortString, NullArgumentsAreInvalid) {
  KVL_PORT_CONFIG config{};
  EXPECT_EQ(KVLParsePortString(nullptr, &config, nullptr), 0);
  EXPECT_EQ(KVLParsePortString("COM1:2400,n,8,1", nullptr, nullptr), 0);
}

// A requested size and a packet size, with the queue size that must come out.
struct QueueCase {
  unsigned requested;
  unsigned packet;
  unsigned size;
};

class QueueSizeTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueSizeTest, WholePacketsAndAWorkingMinimum) {
  EXPECT_EQ(kvl_queue_size(GetParam().requested, GetParam().packet), GetParam().size);
}

// Results are whole packets, 272 being 17 of 16 and 256 being 4 of 64, and never less than one
// packet. They can fall below the request: 100 with packets of 64 gives 64. A packet size of 0
// leaves the request as it is.
INSTANTIATE_TEST_SUITE_P(Rule, QueueSizeTest,
                         ::testing::Values(QueueCase{255, 16, 272}, QueueCase{255, 64, 256}, QueueCase{100, 64, 64},
                                           QueueCase{10, 16, 16}, QueueCase{0, 16, 16}, QueueCase{255, 1, 255},
                                           QueueCase{255, 0, 255}));

struct DeviceCase {
  const char* text;
  const char* link_dir;
  const char* device;
};

class ComDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(ComDeviceTest, NamesTheDevice) {
  KVL_PORT_CONFIG config{};
  ASSERT_EQ(KVLParsePortString(GetParam().text, &config, nullptr), 1);
  EXPECT_EQ(kvl_com_device(config, GetParam().link_dir), GetParam().device);
}

// Without a link directory the number drops by one, so COM12 is ttyS11. With one, the port keeps
// its own name inside it. A device path is used as given in either case.
INSTANTIATE_TEST_SUITE_P(Mapping, ComDeviceTest,
                         ::testing::Values(DeviceCase{"COM1:2400,n,8,1", "", "/dev/ttyS0"},
                                           DeviceCase{"COM12:2400,n,8,1", "", "/dev/ttyS11"},
                                           DeviceCase{"COM12:2400,n,8,1", "/run/ports", "/run/ports/COM12"},
                                           DeviceCase{"/dev/ttyUSB0:9600,n,8,1", "/run/ports", "/dev/ttyUSB0"}));

TEST(RingTest, GivesBackOnlyTheByteTakenLast) {
  KvlRing ring(3);
  ring.Put('a');
  ring.Put('b');
  unsigned char byte = 0;
  ASSERT_TRUE(ring.Take(&byte));
  EXPECT_EQ(byte, 'a');
  // Refused because the byte taken last was a, not x; the refusal does not stop the right byte
  // from going back next.
  EXPECT_FALSE(ring.Unget('x'));
  EXPECT_TRUE(ring.Unget('a'));
  ring.Put('c');
  EXPECT_EQ(ring.Count(), 3u);
  EXPECT_FALSE(ring.Unget('a'));  // full
  // Peek counts from 1 at the oldest byte and removes nothing, so position 3 is the newest of
  // three and position 4 does not exist.
  EXPECT_TRUE(ring.Peek(3, &byte));
  EXPECT_EQ(byte, 'c');
  EXPECT_FALSE(ring.Peek(4, &byte));
  // The byte put back comes out first again, ahead of b, which was already waiting.
  for (char expected : {'a', 'b', 'c'}) {
    ASSERT_TRUE(ring.Take(&byte));
    EXPECT_EQ(byte, expected);
  }
  ring.Put('d');  // wraps
  ASSERT_TRUE(ring.Take(&byte));
  EXPECT_EQ(byte, 'd');
  EXPECT_FALSE(ring.Take(&byte));
}

TEST(VersionObject, NamesKavlink) {
  EXPECT_STREQ(KVLGetName(), "kavlink");
  EXPECT_STREQ(KVLGetVersion(), "1.2.1.0");
  EXPECT_STREQ(KVLGetCompatVersion(), "1.0.0.0");
  EXPECT_EQ(KVLGetBuild(), 1210);
  EXPECT_TRUE(KVLIsCompatible("1.0.0.0"));
  // The library's own version is not accepted although the compatible version is, so the check
  // does not go by KVLGetVersion.
  EXPECT_FALSE(KVLIsCompatible("1.2.1.0"));
  EXPECT_EQ(KVLInit(), 1);
}

TEST(Handles, EmptySlotsRefuseEverything) {
  unsigned char byte = 0;
  int bits = 0;
  // Covers 0, two numbers that no test here opens, and two values beyond them on either side.
  for (int handle : {0, 5, 127, 128, -1}) {
    EXPECT_EQ(KVLClose(handle), 0);
    EXPECT_EQ(KVLGetByte(handle, &byte), 0);
    EXPECT_EQ(KVLWriteByte(handle, 'x'), 0);
    EXPECT_EQ(KVLPurge(handle), 0);
    EXPECT_EQ(KVLGetModemStatus(handle, &bits), 0);
    // Here the failure value is -1, since 0 already means a port without a peer.
    EXPECT_EQ(KVLNetStatus(handle, 0, 0), -1);
  }
  KVL_PORT_CONFIG config{};
  ASSERT_EQ(KVLParsePortString("COM0:2400,n,8,1", &config, nullptr), 1);
  // COM0 parses, but KVLOpen returns 0 for failure, so port 0 could not be told apart from one.
  EXPECT_EQ(KVLOpen(&config, 255, 255), 0);
}

TEST(Callbacks, SlotsOneToThree) {
  KVL_CALLBACK function = [](void*, const KVL_PORT_CONFIG*, unsigned char) {};
  EXPECT_EQ(KVLRegisterCallback(nullptr, function, 0), 0);
  EXPECT_EQ(KVLRegisterCallback(nullptr, function, 4), 0);
  EXPECT_EQ(KVLRegisterCallback(nullptr, nullptr, 1), 0);
  EXPECT_EQ(KVLRegisterCallback(nullptr, function, 2), 1);
  // Returns the slot number on success, not 1, and leaves the slot free again for later tests.
  EXPECT_EQ(KVLUnregisterCallback(2), 2);
}

}  // namespace
