// kavlink's serial ports on pseudo-terminals: the test holds the master side, the port opens
// the terminal through a COMn link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"
#include "wizard/lib/kavlink.h"
#include "wizard/lib/kavlink_com.h"
#include "wizard/lib/tests/kavlink_fixture.h"

namespace {

using tessera::testkit::TempDir;
using tessera::testkit::wait_until;

// The lines a pseudo-terminal lacks: the test sets the peer's lines and sees ours.
class FakeLines : public KvlModemLines {
 public:
  // The mutex lets a port call Get and Set from another thread while the test changes or takes the
  // state.
  bool Get(int, int* tiocm_bits) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *tiocm_bits = peer_;
    return true;
  }
  // Records "+" for raised and "-" for dropped; any bit other than DTR is written down as RTS.
  bool Set(int, int tiocm_bit, bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::string(on ? "+" : "-") + (tiocm_bit == TIOCM_DTR ? "DTR" : "RTS"));
    return true;
  }
  void SetPeer(int tiocm_bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = tiocm_bits;
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves the list empty, so each check sees just the calls made since the last one.
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  int peer_ = 0;
  std::vector<std::string> calls_;
};

// The recording callback is a lambda without captures, as a plain function pointer needs, so it
// collects its events here.
std::vector<std::string> g_events;

class ComPortTest : public KavlinkFixture {
 protected:
  // The base class goes first, as saved_ is the starting point for the settings. Only the link
  // directory and the poll interval differ, the short interval keeping the modem line test quick.
  void SetUp() override {
    KavlinkFixture::SetUp();
    KvlSettings settings = saved_;
    settings.com_link_dir = dir_.path();
    settings.modem_poll_ms = 10;
    KVLSetSettings(settings);
    g_events.clear();
  }
  // The base class finishes before the master sides are closed, and the replaced modem lines and
  // the three callback slots are put back so that the next test starts without them.
  void TearDown() override {
    KavlinkFixture::TearDown();
    for (int fd : masters_) ::close(fd);
    kvl_set_modem_lines(nullptr);
    for (int slot = 1; slot <= 3; ++slot) (void)KVLUnregisterCallback(slot);
  }

  // A pseudo-terminal linked as COMn; returns its master side.
  int Terminal(int n) {
    // The slave is opened only to learn its path. It can be closed at once, because the device
    // stays for as long as the master is open; masters_ keeps the master until TearDown. The
    // checks are EXPECT because ASSERT cannot return from a function with a result.
    int master = -1;
    int slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string path = ::ttyname(slave);
    ::close(slave);
    EXPECT_EQ(::symlink(path.c_str(), dir_.file("COM" + std::to_string(n)).c_str()), 0);
    masters_.push_back(master);
    return master;
  }

  // Collects over several reads, since the bytes of one write may arrive in pieces. The result can
  // be longer than n, which the caller's comparison then shows.
  static std::string ReadMaster(int master, std::size_t n) {
    std::string got;
    (void)wait_until([&] {
      char buffer[64];
      const ssize_t r = ::read(master, buffer, sizeof buffer);
      if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
      return got.size() >= n;
    });
    return got;
  }

  static void WriteMaster(int master, const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  TempDir dir_;
  std::vector<int> masters_;
};

TEST_F(ComPortTest, ReadsWritesAndPurges) {
  const int master = Terminal(3);
  const int handle = Open("COM3:9600,n,8,1");
  ASSERT_EQ(handle, 3);
  KVL_PORT_CONFIG config{};
  ASSERT_EQ(KVLGetConfig(handle, &config), 1);
  EXPECT_STREQ(config.name, "COM3:9600,n,8,1");

  const unsigned char frame[] = {0xAA, 0x01, 0x00, 0x01, 0xAC};
  EXPECT_EQ(KVLWrite(handle, frame, 5), 5);
  EXPECT_EQ(KVLWriteByte(handle, 'z'), 1);
  // The length is given because the frame holds a zero byte: without it the expected string would
  // end after two bytes.
  EXPECT_EQ(ReadMaster(master, 6), std::string("\xAA\x01\x00\x01\xAC" "z", 6));

  WriteMaster(master, "ab");
  ASSERT_TRUE(wait_until([&] { return KVLAvail(handle) == 2; }));
  unsigned char bytes[5] = {};
  // Five bytes were asked for and two were waiting; the negative result gives the number that did
  // come.
  EXPECT_EQ(KVLRead(handle, bytes, 5), -2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "ab");
  // The byte pushed back is the next one to be read, and Peek sees it at position 1 without taking
  // it.
  EXPECT_EQ(KVLUngetByte(handle, 'b'), 1);
  unsigned char byte = 0;
  EXPECT_EQ(KVLPeek(handle, 1, &byte), 1);
  EXPECT_EQ(byte, 'b');

  WriteMaster(master, "cd");
  // Three are waiting: the pushed-back "b" and the new "cd". The purge has to drop both kinds.
  ASSERT_TRUE(wait_until([&] { return KVLAvail(handle) == 3; }));
  EXPECT_EQ(KVLPurge(handle), 1);
  EXPECT_EQ(KVLAvail(handle), 0);
  // A new byte after the purge shows that the port still receives.
  WriteMaster(master, "e");
  ASSERT_EQ(KVLReadCharMs(handle, &byte, tessera::testkit::kGenerousWaitMs), 1);
  EXPECT_EQ(byte, 'e');
  Close(handle);
  // The handle is no longer open, so closing it again reports failure.
  EXPECT_EQ(KVLClose(handle), 0);
}

// Nothing is written to the master, so the call can end only by time. Just the lower bound is
// checked, since a busy machine may take longer.
TEST_F(ComPortTest, ReadCharGivesUpAfterItsTime) {
  Terminal(4);
  const int handle = Open("COM4:2400,n,8,1", 0, 0);
  ASSERT_EQ(handle, 4);
  const auto start = std::chrono::steady_clock::now();
  unsigned char byte = 0;
  EXPECT_EQ(KVLReadCharMs(handle, &byte, 300), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(ComPortTest, ASecondOpenOfAnOpenPortFails) {
  Terminal(5);
  ASSERT_EQ(Open("COM5:2400,n,8,1"), 5);
  KVL_PORT_CONFIG config{};
  // Parsing the text of an open port still works; it is the open that must be refused.
  ASSERT_EQ(KVLParsePortString("COM5:9600,n,8,1", &config, nullptr), 1);
  EXPECT_EQ(KVLOpen(&config, 255, 255), 0);
}

struct FailedOpenCase {
  const char* text;
  const char* trace;
};

class ComFailedOpenTest : public ComPortTest, public ::testing::WithParamInterface<FailedOpenCase> {};

// A port whose device or line settings fail leaves its slot empty, and the next open works.
TEST_P(ComFailedOpenTest, ReleasesTheSlot) {
  // Only COM6 is linked. The COM7 case therefore fails on the device itself, while the COM6 case
  // gets that far and fails on its baud rate, 12345.
  Terminal(6);
  KVL_PORT_CONFIG config{};
  ASSERT_EQ(KVLParsePortString(GetParam().text, &config, nullptr), 1);
  EXPECT_EQ(KVLOpen(&config, 255, 255), 0);
  // The failed open also takes the port number out of the caller's configuration.
  EXPECT_EQ(config.port, -1);
  EXPECT_EQ(Traces(), std::vector<std::string>{GetParam().trace});
  // Nothing may be left open under the number, and the open that follows must get the same slot
  // again.
  EXPECT_EQ(KVLClose(6), 0);
  EXPECT_EQ(Open("COM6:9600,n,8,1"), 6);
}

INSTANTIATE_TEST_SUITE_P(Steps, ComFailedOpenTest,
                         ::testing::Values(FailedOpenCase{"COM7:9600,n,8,1", "KVLOpenEx: lastErr: 2\n"},
                                           FailedOpenCase{"COM6:12345,n,8,1", "KVLOpenEx: lastErr: 16\n"}));

TEST_F(ComPortTest, ModemLineChangesAreSeenByThePoll) {
  FakeLines lines;
  kvl_set_modem_lines(&lines);
  Terminal(7);
  const int handle = Open("COM7:9600,n,8,1");
  ASSERT_EQ(handle, 7);
  // Opening the port drops both lines, DTR first.
  EXPECT_EQ(lines.TakeCalls(), (std::vector<std::string>{"-DTR", "-RTS"}));
  int bits = -1;
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  EXPECT_EQ(bits, 0);

  lines.SetPeer(TIOCM_CTS | TIOCM_CAR);
  // Change bits are cleared by the call that reports them, so the wait must stop at the very call
  // that shows the change; its bits are checked right after. Carrier detect is reported as RLSD.
  ASSERT_TRUE(wait_until([&] {
    return KVLGetModemStatus(handle, &bits) == 1 && (bits & KVL_MS_CTS_CHANGED) != 0;
  }));
  EXPECT_EQ(bits, KVL_MS_CTS | KVL_MS_RLSD | KVL_MS_CTS_CHANGED | KVL_MS_RLSD_CHANGED);
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  EXPECT_EQ(bits, KVL_MS_CTS | KVL_MS_RLSD);  // the change bits were cleared

  lines.SetPeer(TIOCM_DSR | TIOCM_RNG);
  ASSERT_TRUE(wait_until([&] {
    return KVLGetModemStatus(handle, &bits) == 1 && (bits & KVL_MS_DSR_CHANGED) != 0;
  }));
  // All four lines changed at once: CTS and carrier went off, DSR and ring came on. A change bit
  // therefore marks a line going either way, while the state bits show just the two now on.
  EXPECT_EQ(bits, KVL_MS_DSR | KVL_MS_RING | KVL_MS_CTS_CHANGED | KVL_MS_DSR_CHANGED | KVL_MS_RING_CHANGED | KVL_MS_RLSD_CHANGED);

  // With set and clear asked for both lines, each is raised and then dropped, RTS before DTR.
  EXPECT_EQ(KVLSetLines(handle, KVL_SET_DTR | KVL_SET_RTS | KVL_CLR_DTR | KVL_CLR_RTS), 1);
  EXPECT_EQ(lines.TakeCalls(), (std::vector<std::string>{"+RTS", "-RTS", "+DTR", "-DTR"}));
  // The port is closed inside the test because lines is a local variable, gone before TearDown
  // runs.
  Close(handle);
}

TEST_F(ComPortTest, CallbacksSeeEveryByte) {
  const int master = Terminal(8);
  // user carries the label given at registration, which tells the three slots apart. A missing
  // configuration is recorded as "-".
  auto record = [](void* user, const KVL_PORT_CONFIG* config, unsigned char byte) {
    g_events.push_back(std::string(static_cast<const char*>(user)) + ":" + (config ? config->name : "-") + ":" +
                       static_cast<char>(byte));
  };
  ASSERT_EQ(KVLRegisterCallback(const_cast<char*>("taken"), record, 1), 1);
  ASSERT_EQ(KVLRegisterCallback(const_cast<char*>("written"), record, 2), 1);
  ASSERT_EQ(KVLRegisterCallback(const_cast<char*>("received"), record, 3), 1);
  const int handle = Open("COM8:9600,n,8,1");
  ASSERT_EQ(handle, 8);
  EXPECT_EQ(KVLWriteByte(handle, 'w'), 1);
  EXPECT_EQ(ReadMaster(master, 1), "w");
  WriteMaster(master, "r");
  unsigned char byte = 0;
  ASSERT_EQ(KVLReadCharMs(handle, &byte, tessera::testkit::kGenerousWaitMs), 1);
  // The written byte is reported without a configuration. The incoming one is reported twice with
  // it: by slot 3 when received, then by slot 1 when the read takes it.
  EXPECT_EQ(g_events, (std::vector<std::string>{"written:-:w", "received:COM8:9600,n,8,1:r",
                                                "taken:COM8:9600,n,8,1:r"}));
}

TEST_F(ComPortTest, DevicePathsTakeAFreeHandle) {
  const int master = Terminal(9);
  const std::string text = dir_.file("COM9") + ":9600,n,8,1";
  const int handle = Open(text);
  // A device path has no COM number to serve as its handle, so it gets the first slot of the
  // dynamic range.
  ASSERT_EQ(handle, kKvlFirstDynamicSlot);
  EXPECT_EQ(KVLWriteByte(handle, 'p'), 1);
  EXPECT_EQ(ReadMaster(master, 1), "p");
}

TEST_F(ComPortTest, NoFreeHandleFailsTheParse) {
  // Fills the whole dynamic range with ports whose COM numbers are those slots.
  for (int n = kKvlFirstDynamicSlot; n < kKvlSlots; ++n) {
    Terminal(n);
    ASSERT_EQ(Open("COM" + std::to_string(n) + ":9600,n,8,1", 0, 0), n);
  }
  KVL_PORT_CONFIG config{};
  // The handle is chosen while parsing, so running out shows here and not at the open.
  EXPECT_EQ(KVLParsePortString("usb2:9600,n,8,1", &config, nullptr), 0);
  // Frees one slot in the middle of the full range; being the only free one, it must be what the
  // next parse returns.
  Close(100);
  EXPECT_EQ(KVLParsePortString("usb2:9600,n,8,1", &config, nullptr), 1);
  EXPECT_EQ(config.port, 100);
}

}  // namespace
