/*
 * Drives a relay box through a pseudo-terminal, through network ports and as the relaybox program,
 * and checks frames, answers, outputs and records. Small builders make frames, options and fault
 * plans. Most tests construct a box, set any fault plan or callback, connect a client and pass
 * frames to exchange, which waits for the box's record before it reads an answer. That record list
 * grows until it is cleared, so indexes count from the box's first frame. Serial clients must
 * match the box's line settings, while network clients set them over the control channel.
 */
#include "testbed/relay_box.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <utility>

#include "relay_frames.h"
#include "stream_clients.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::kGenerousWait;
using tessera::testkit::TempDir;
using testbed::RelayBox;
using testbed::RelayBoxKind;
using testbed::RelayBoxOptions;
using testbed::RelayFaultPlan;
using testbed::RelayFrame;
using testbed::RelayLink;
using testbed_test::Bytes;
using testbed_test::SerialClient;
using testbed_test::SerialLine;
using testbed_test::TcpClient;
using testbed_test::frame30;
using testbed_test::modbus;

// Commands 1 (on), 3 (all off), 4 (off), 5 (switch) for output r of a module.
unsigned value56(int command, int r) {
  // Each output has two bits: 2k for on and 2k+1, which goes with it. Output 1 gives low = 0x02 |
  // 0x08 = 0x0A, so command 4 sends 0x0A and command 1 adds bit 2 for 0x0E. Pairs above r stay 00.
  unsigned low = 0;  // bits 2k+1 for k = 0..r
  for (int k = 0; k <= r; ++k) low |= 1u << (2 * k + 1);
  switch (command) {
    case 1:
      return low | (1u << (2 * r));
    case 4:
      return low;
    case 5:
      // Sets the upper bit of all four pairs, whatever r is, so the value names a state for the
      // whole module: r = 1 gives 0xAA | 0x04 = 0xAE, that output on and the other three off.
      return 0xAAu | (1u << (2 * r));
    default:
      // Command 3 lands here: a zero value switches the whole module off, whichever of its outputs
      // the device number names.
      return 0;
  }
}

// Devices count from 0 and modules from 1, four outputs to a module: device 9 is module 9 / 4 + 1
// = 3, output 9 % 4 = 1. The highest device, 55, is module 14, output 3.
Bytes frame56(int command, int device) {
  return modbus(static_cast<std::uint8_t>(device / 4 + 1), 6, 0x0023, value56(command, device % 4));
}

// The error answer of Modbus: the function with its top bit set, so 6 becomes 0x86, then one code
// byte instead of register and value. The CRC goes out low byte first, as in the requests.
Bytes modbus_exception(std::uint8_t slave, std::uint8_t function, std::uint8_t code) {
  Bytes frame{slave, static_cast<std::uint8_t>(function | 0x80), code};
  const std::uint16_t crc = testbed::modbus_crc(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

// Flips the last byte only, which is the check byte of a 30-output frame and the high CRC byte of
// a Modbus frame. Length and content stay right, so the checksum alone can give the damage away.
// Takes a copy, leaving the caller's frame intact.
Bytes damaged(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

// Only the speed depends on the kind; the other settings keep the defaults of SerialLine, which
// must therefore suit both boxes.
SerialLine line_of(RelayBoxKind kind) {
  SerialLine line;
  line.speed = kind == RelayBoxKind::outputs30 ? B2400 : B9600;
  return line;
}

RelayBoxOptions box_of(RelayBoxKind kind) {
  RelayBoxOptions options;
  options.kind = kind;
  return options;
}

// Module numbers count from 1, as in the Modbus slave byte. The 30-output box counts as module 1
// as a whole, so {1} silences it entirely.
RelayFaultPlan silent_modules(std::set<int> modules) {
  RelayFaultPlan plan;
  plan.silent_modules = std::move(modules);
  return plan;
}

// Frame numbers count from 1 in order of arrival: {2} lets the first frame through and spoils the
// second.
RelayFaultPlan garbled_frames(std::set<int> frames) {
  RelayFaultPlan plan;
  plan.garbled_frames = std::move(frames);
  return plan;
}

// Gives the indexes in ascending order, so expected lists must be sorted too; a box with
// everything off gives an empty list.
std::vector<int> on_outputs(const RelayBox& box) {
  std::vector<int> on;
  const auto outputs = box.outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i]) {
      on.push_back(static_cast<int>(i));
    }
  return on;
}

// Sends each frame, waits until the box has recorded it and reads its answer.
std::vector<RelayFrame> exchange(RelayBox& box, testbed_test::StreamClient& client,
                                 const std::vector<Bytes>& frames) {
  for (const Bytes& frame : frames) {
    // The count has to be taken before the write. Taken afterwards it could already include this
    // frame, and the wait would then be for one more that never comes.
    const std::size_t before = box.frames().size();
    client.write(frame);
    EXPECT_TRUE(box.wait_for_frames(before + 1, kGenerousWait));
    // The record tells whether an answer is due and how long it is, so a frame that stays
    // unanswered costs no read timeout. Bytes the record doesn't mention stay unread and would
    // upset the next comparison.
    const RelayFrame record = box.frames().back();
    if (!record.answer.empty()) {
      EXPECT_EQ(client.read(record.answer.size()), record.answer);
    }
  }
  // Returns every record since the start or the last clear_frames, not just those of this call.
  // Callers that exchange more than once use back() or the index of the frame they mean.
  return box.frames();
}

// Pins the frame builders to bytes written out by hand. The other tests compare the box's answers
// with the output of these same builders, so a mistake in a builder could otherwise pass
// unnoticed. For device 29 the mask is 0x8000 | 1 << 9 = 0x8200, and the sum 0xAA + 0x01 + 0x82 +
// 0x00 = 0x12D keeps its low byte 0x2D.
TEST(RelayFrames, TheExamplesOfBothBoxes) {
  EXPECT_EQ(frame30(1, 0), (Bytes{0xAA, 0x01, 0x00, 0x01, 0xAC}));
  EXPECT_EQ(frame30(1, 29), (Bytes{0xAA, 0x01, 0x82, 0x00, 0x2D}));
  EXPECT_EQ(frame30(3, 0), (Bytes{0xAA, 0x03, 0x00, 0x00, 0xAD}));
  EXPECT_EQ(frame56(1, 0), (Bytes{0x01, 0x06, 0x00, 0x23, 0x00, 0x03, 0x38, 0x01}));
  // The values for outputs 0 to 3 of a module, per command. Commands 1 and 5 agree at output 3,
  // where no higher pair is left to differ: both give 0xEA.
  for (const auto& [command, values] : std::vector<std::pair<int, std::vector<unsigned>>>{
           {1, {0x03, 0x0E, 0x3A, 0xEA}}, {4, {0x02, 0x0A, 0x2A, 0xAA}}, {5, {0xAB, 0xAE, 0xBA, 0xEA}}}) {
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(value56(command, r), values[static_cast<std::size_t>(r)]) << command;
  }
}

// One conversation with a fresh box. frames and answers must be equally long, since the test pairs
// them by index, and on must be ascending. A case without a plan runs without faults.
struct BoxCase {
  const char* name;
  RelayBoxKind kind;
  std::vector<Bytes> frames;
  std::vector<Bytes> answers;  // per frame; empty: no answer
  std::vector<int> on;         // the outputs on afterwards
  RelayFaultPlan plan = {};
};

class RelayBoxFrames : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RelayBoxFrames, AreReadAndAnswered) {
  const BoxCase& c = GetParam();
  RelayBox box(box_of(c.kind));
  // Set before the client opens the line, so that the plan already holds for the first frame.
  box.set_fault_plan(c.plan);
  SerialClient client(box.slave_path(), line_of(c.kind));
  const auto records = exchange(box, client, c.frames);
  // Stops the test on a mismatch, because the loop uses the record's index on c.answers.
  ASSERT_EQ(records.size(), c.frames.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].answer, c.answers[i]) << "frame " << i + 1 << ": " << records[i].remark;
    // A frame counts as read exactly when it is answered. An exception answer therefore means
    // read, while a broadcast, a silent module and a damaged frame all count as not read.
    EXPECT_EQ(records[i].read, !c.answers[i].empty());
  }
  EXPECT_EQ(on_outputs(box), c.on);
}

// Stands for "no answer" in the answers lists, which keeps them as long as the frames.
const Bytes kNone;

// The hand-written 30-output frames each break one rule and carry a correct check byte, so the sum
// can't be what rejects them: 0xAA + 0x01 + 0x00 + 0x03 = 0xAE for two outputs in the mask. Slave
// 15 is the first number past the 56 / 4 = 14 modules. In Box56SilentModule device 9 belongs to
// module 3 and is lost, while devices 0 and 13 in modules 1 and 4 still switch.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayBoxFrames,
    ::testing::Values(
        BoxCase{"Box30DeviceZeroOn", RelayBoxKind::outputs30, {frame30(1, 0)}, {frame30(1, 0)}, {0}},
        BoxCase{"Box30DeviceFifteenOn", RelayBoxKind::outputs30, {frame30(1, 15)}, {frame30(1, 15)}, {15}},
        BoxCase{"Box30DeviceTwentyNineOn", RelayBoxKind::outputs30, {frame30(1, 29)}, {frame30(1, 29)}, {29}},
        BoxCase{"Box30OnSwitchesTheOthersOff",
                RelayBoxKind::outputs30,
                {frame30(1, 3), frame30(1, 12)},
                {frame30(1, 3), frame30(1, 12)},
                {12}},
        BoxCase{"Box30AllOff",
                RelayBoxKind::outputs30,
                {frame30(1, 7), frame30(3, 0)},
                {frame30(1, 7), frame30(3, 0)},
                {}},
        BoxCase{"Box30BadCheckByte", RelayBoxKind::outputs30, {damaged(frame30(1, 4))}, {kNone}, {}},
        BoxCase{
            "Box30BadStartByte", RelayBoxKind::outputs30, {Bytes{0xAB, 0x01, 0x00, 0x01, 0xAD}}, {kNone}, {}},
        BoxCase{"Box30TwoOutputsInTheMask",
                RelayBoxKind::outputs30,
                {Bytes{0xAA, 0x01, 0x00, 0x03, 0xAE}},
                {kNone},
                {}},
        BoxCase{"Box30UnknownCommand",
                RelayBoxKind::outputs30,
                {Bytes{0xAA, 0x02, 0x00, 0x01, 0xAD}},
                {kNone},
                {}},
        BoxCase{"Box30GarbledFrame",
                RelayBoxKind::outputs30,
                {frame30(1, 1), frame30(1, 2)},
                {frame30(1, 1), kNone},
                {1},
                garbled_frames({2})},
        BoxCase{"Box30SilentBox", RelayBoxKind::outputs30, {frame30(1, 1)}, {kNone}, {}, silent_modules({1})},
        BoxCase{
            "Box56OnFirstOutputOfAModule", RelayBoxKind::outputs56, {frame56(1, 0)}, {frame56(1, 0)}, {0}},
        BoxCase{
            "Box56OnLastOutputOfAModule", RelayBoxKind::outputs56, {frame56(1, 55)}, {frame56(1, 55)}, {55}},
        BoxCase{"Box56OnSwitchesTheModulesEarlierOutputsOff",
                RelayBoxKind::outputs56,
                {frame56(1, 4), frame56(1, 5), frame56(1, 6)},
                {frame56(1, 4), frame56(1, 5), frame56(1, 6)},
                {6}},
        BoxCase{"Box56ModulesSwitchApart",
                RelayBoxKind::outputs56,
                {frame56(1, 2), frame56(1, 9)},
                {frame56(1, 2), frame56(1, 9)},
                {2, 9}},
        BoxCase{"Box56SwitchLeavesOneOutputOfTheModule",
                RelayBoxKind::outputs56,
                {frame56(1, 8), frame56(5, 10)},
                {frame56(1, 8), frame56(5, 10)},
                {10}},
        BoxCase{"Box56OffSwitchesTheModuleOff",
                RelayBoxKind::outputs56,
                {frame56(1, 11), frame56(4, 11)},
                {frame56(1, 11), frame56(4, 11)},
                {}},
        BoxCase{"Box56AllOffOfOneModule",
                RelayBoxKind::outputs56,
                {frame56(1, 1), frame56(1, 13), frame56(3, 0)},
                {frame56(1, 1), frame56(1, 13), frame56(3, 0)},
                {13}},
        BoxCase{"Box56BadCrc", RelayBoxKind::outputs56, {damaged(frame56(1, 0))}, {kNone}, {}},
        BoxCase{"Box56NoSuchModule", RelayBoxKind::outputs56, {modbus(15, 6, 0x23, 3)}, {kNone}, {}},
        BoxCase{"Box56BroadcastIsNotAnswered", RelayBoxKind::outputs56, {modbus(0, 6, 0x23, 3)}, {kNone}, {}},
        BoxCase{"Box56OtherFunction",
                RelayBoxKind::outputs56,
                {modbus(2, 3, 0x23, 1)},
                {modbus_exception(2, 3, 1)},
                {}},
        BoxCase{"Box56OtherRegister",
                RelayBoxKind::outputs56,
                {modbus(2, 6, 0x24, 3)},
                {modbus_exception(2, 6, 2)},
                {}},
        BoxCase{"Box56SilentModule",
                RelayBoxKind::outputs56,
                {frame56(1, 0), frame56(1, 9), frame56(1, 13)},
                {frame56(1, 0), kNone, frame56(1, 13)},
                {0, 13},
                silent_modules({3})},
        BoxCase{"Box56GarbledFrame",
                RelayBoxKind::outputs56,
                {frame56(1, 0), frame56(4, 0)},
                {frame56(1, 0), kNone},
                {0},
                garbled_frames({2})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayBox, EveryOutputOfBothBoxes) {
  for (const RelayBoxKind kind : {RelayBoxKind::outputs30, RelayBoxKind::outputs56}) {
    RelayBox box(box_of(kind));
    SerialClient client(box.slave_path(), line_of(kind));
    for (int device = 0; device < box.output_count(); ++device) {
      // The 30-output box drops the previous output by itself at each on command. On the 56-output
      // box command 5 does that only within the module addressed.
      const Bytes on = kind == RelayBoxKind::outputs30 ? frame30(1, device) : frame56(5, device);
      const auto records = exchange(box, client, {on});
      EXPECT_EQ(records.back().outputs, box.outputs());
      EXPECT_EQ(on_outputs(box), std::vector<int>{device});
      // Clears the module before the loop moves on. Without it output 3 would still be on when
      // output 4, in the next module, is switched, and the check for a single output would fail.
      if (kind == RelayBoxKind::outputs56) exchange(box, client, {frame56(4, device)});
    }
    // Each frame keeps the outputs as it left them.
    std::vector<bool> first(static_cast<std::size_t>(box.output_count()), false);
    // The first frame switched device 0 on. Its record must still say so after all the later
    // switching, which shows that a record holds a snapshot and not the current state.
    first[0] = true;
    EXPECT_EQ(box.frames().front().outputs, first);
  }
}

TEST(RelayBox, AGarbledFrameIsRecordedAsReceived) {
  RelayBox box(box_of(RelayBoxKind::outputs56));
  box.set_fault_plan(garbled_frames({1}));
  SerialClient client(box.slave_path(), line_of(RelayBoxKind::outputs56));
  const auto records = exchange(box, client, {frame56(1, 0)});
  // The fault flips the last byte as damaged does, and the record keeps the spoiled bytes rather
  // than those the client sent.
  EXPECT_EQ(records.at(0).bytes, damaged(frame56(1, 0)));
  EXPECT_FALSE(records.at(0).read);
}

// The client's termios settings decide whether the box can read the line. (A pseudo-terminal
// always carries 8 data bits without parity, whatever the client asks for.)
struct LineCase {
  // One way of opening the terminal and whether the box can make sense of it. The second value of
  // line is the number of stop bits.
  const char* name;
  RelayBoxKind kind;
  SerialLine line;
  bool read;
};

class RelayBoxLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RelayBoxLine, OnlyTheBoxesOwnLineIsRead) {
  const LineCase& c = GetParam();
  RelayBox box(box_of(c.kind));
  SerialClient client(box.slave_path(), c.line);
  const Bytes frame = c.kind == RelayBoxKind::outputs30 ? frame30(1, 2) : frame56(1, 2);
  // A frame on the wrong line is still recorded, just not read, so the wait in exchange ends for
  // the failing cases as well.
  const auto records = exchange(box, client, {frame});
  EXPECT_EQ(records.at(0).read, c.read) << records.at(0).remark;
  EXPECT_EQ(records.at(0).answer.empty(), !c.read);
  EXPECT_EQ(on_outputs(box), c.read ? std::vector<int>{2} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayBoxLine,
    ::testing::Values(LineCase{"Box30At2400", RelayBoxKind::outputs30, {B2400, 1}, true},
                      LineCase{"Box30At9600", RelayBoxKind::outputs30, {B9600, 1}, false},
                      LineCase{"Box30TwoStopBits", RelayBoxKind::outputs30, {B2400, 2}, false},
                      LineCase{"Box56At9600", RelayBoxKind::outputs56, {B9600, 1}, true},
                      LineCase{"Box56At2400", RelayBoxKind::outputs56, {B2400, 1}, false},
                      LineCase{"Box56TwoStopBits", RelayBoxKind::outputs56, {B9600, 2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayBox, AnIncompleteFrameIsDroppedAfterAPause) {
  RelayBoxOptions options = box_of(RelayBoxKind::outputs30);
  // Shortens the pause after which the box gives up on a partial frame, to keep the test quick.
  options.frame_gap = 50ms;
  RelayBox box(options);
  SerialClient client(box.slave_path(), line_of(RelayBoxKind::outputs30));
  // Three of the five bytes. Had they not been dropped, the first two bytes of the next frame
  // would complete them and both frames would be lost.
  client.write({0xAA, 0x01, 0x00});
  ASSERT_TRUE(box.wait_for_frames(1, kGenerousWait));
  EXPECT_EQ(box.frames().at(0).bytes, (Bytes{0xAA, 0x01, 0x00}));
  EXPECT_EQ(box.frames().at(0).remark, "incomplete frame");
  const auto records = exchange(box, client, {frame30(1, 6)});
  // Index 1, because the dropped fragment holds a record of its own at index 0.
  EXPECT_EQ(records.at(1).answer, frame30(1, 6));
  EXPECT_EQ(on_outputs(box), std::vector<int>{6});
}

TEST(RelayBox, AFrameInPiecesIsOneFrame) {
  RelayBox box(box_of(RelayBoxKind::outputs56));
  SerialClient client(box.slave_path(), line_of(RelayBoxKind::outputs56));
  const Bytes frame = frame56(1, 3);
  // Cuts the 8 bytes into 3 and 5. The default frame gap applies here, so the second write has to
  // follow within it.
  client.write(Bytes(frame.begin(), frame.begin() + 3));
  client.write(Bytes(frame.begin() + 3, frame.end()));
  ASSERT_TRUE(box.wait_for_frames(1, kGenerousWait));
  EXPECT_EQ(box.frames().at(0).bytes, frame);
  EXPECT_EQ(client.read(8), frame);
}

TEST(RelayBox, FramesCarryTheirArrivalTime) {
  RelayBox box(box_of(RelayBoxKind::outputs30));
  SerialClient client(box.slave_path(), line_of(RelayBoxKind::outputs30));
  const auto before = testbed::RelayClock::now();
  const auto records = exchange(box, client, {frame30(1, 0), frame30(1, 1)});
  const auto after = testbed::RelayClock::now();
  ASSERT_EQ(records.size(), 2u);
  // Equal times are allowed: two readings of a clock may fall on the same tick.
  EXPECT_LE(before, records[0].at);
  EXPECT_LE(records[0].at, records[1].at);
  EXPECT_LE(records[1].at, after);
  box.clear_frames();
  EXPECT_TRUE(box.frames().empty());
}

TEST(RelayBox, PowerChangesReachTheCallbackOffFirst) {
  RelayBox box(box_of(RelayBoxKind::outputs30));
  std::mutex mutex;
  std::vector<std::pair<int, bool>> changes;
  // The callback doesn't run on the test's thread, so changes is touched only under the mutex, in
  // the wait below as well.
  box.set_power_callback([&](int output, bool on) {
    std::lock_guard lock(mutex);
    changes.emplace_back(output, on);
  });
  SerialClient client(box.slave_path(), line_of(RelayBoxKind::outputs30));
  // Four frames make four changes, though not one each: 3 on; nothing for the repeated 3; 3 off
  // and then 5 on; 5 off. The off comes first, so two outputs are never reported on together.
  exchange(box, client, {frame30(1, 3), frame30(1, 3), frame30(1, 5), frame30(3, 0)});
  // The answer leaves before the callback runs; the record is made before both.
  ASSERT_TRUE(tessera::testkit::wait_until([&] {
    std::lock_guard lock(mutex);
    return changes.size() >= 4;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}, {5, true}, {5, false}}));
}

TEST(RelayBox, ALinkNamesTheTerminalWhileTheBoxLives) {
  TempDir dir;
  std::string link;
  {
    // The inner block ends the box's life before the link is looked for again.
    RelayBoxOptions options = box_of(RelayBoxKind::outputs30);
    options.link_dir = dir.path();
    options.com_name = "COM4";
    RelayBox box(options);
    link = box.link_path();
    EXPECT_EQ(link, dir.file("COM4"));
    // Opens the terminal by its link, not by slave_path, to show that the link leads to a working
    // line.
    SerialClient client(link, line_of(RelayBoxKind::outputs30));
    exchange(box, client, {frame30(1, 9)});
    EXPECT_EQ(on_outputs(box), std::vector<int>{9});
  }
  // lstat looks at the link itself. stat would follow it and also fail for a link left behind that
  // points to a vanished terminal.
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0);
}

TEST(RelayBox, ATakenLinkNameFailsWithTheReason) {
  TempDir dir;
  // An ordinary file occupies COM1, the name a box takes when com_name is not set. The constructor
  // must throw and name the full path.
  dir.write("COM1", "");
  try {
    RelayBoxOptions options = box_of(RelayBoxKind::outputs30);
    options.link_dir = dir.path();
    RelayBox box(options);
    FAIL() << "the box started";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("COM1")), std::string::npos) << e.what();
  }
}

// The demo program: a box on a pseudo-terminal behind a COMn link, logging what it does.
TEST(RelayboxProgram, ServesAFiftySixOutputBoxUntilTerminated) {
  TempDir dir;
  tessera::testkit::ChildProcess program(
      std::string(TESSERA_PACKAGE_DIR) + "/relaybox",
      {"--outputs", "56", "--link-dir", dir.path(), "--com", "COM2", "--fault", "silent-module=2"});
  // The program prints the link's path as its one line of output once it serves; its log goes to
  // the error stream. Waiting for the newline keeps the client from opening a link that isn't
  // there yet.
  ASSERT_TRUE(program.wait_for_output("\n", kGenerousWait)) << program.errors();
  EXPECT_EQ(program.output(), dir.file("COM2") + "\n");
  {
    SerialClient client(dir.file("COM2"), line_of(RelayBoxKind::outputs56));
    client.write(frame56(1, 0));
    EXPECT_EQ(client.read(8), frame56(1, 0));
    client.write(frame56(1, 4));  // module 2 stays silent
    client.write(frame56(4, 0));
    // If module 2 had answered after all, its 8 bytes would come first and this comparison would
    // fail.
    EXPECT_EQ(client.read(8), frame56(4, 0));
  }
  // The default action of SIGTERM would end the process before it could remove the link, so the
  // exit code 0 and the missing link together show an orderly end.
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(kGenerousWait), 0);
  // Read after the exit, so that the log is complete: an output change is reported only after its
  // answer has left.
  const std::string log = program.errors();
  EXPECT_NE(
      log.find(
          "relaybox: 01 06 00 23 00 03 38 01: module 1: 0 on 1 off 2 off 3 off -> 01 06 00 23 00 03 38 01"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("module 2 silent (no answer)"), std::string::npos) << log;
  EXPECT_NE(log.find("relaybox: output 0 on\n"), std::string::npos) << log;
  EXPECT_NE(log.find("relaybox: output 0 off\n"), std::string::npos) << log;
  struct stat st {};
  EXPECT_NE(::lstat(dir.file("COM2").c_str(), &st), 0) << "the link is gone";
}

TEST(RelayboxProgram, RefusesAnUnknownFault) {
  // A fault that can't be parsed ends the program at once with code 2 and the offending text in
  // the message, so run_child can simply wait for it.
  const auto run =
      tessera::testkit::run_child(std::string(TESSERA_PACKAGE_DIR) + "/relaybox", {"--fault", "loud=1"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "relaybox: unknown fault 'loud=1'\n");
}

// ---------------------------------------------------------------- network port

RelayBoxOptions net_box(RelayBoxKind kind, bool control_channel = true) {
  RelayBoxOptions options = box_of(kind);
  options.link = RelayLink::network;
  options.control_channel = control_channel;
  return options;
}

// Command, payload length, payload. The length is a single byte, so a payload may have at most 255
// bytes.
Bytes request(std::uint8_t command, const Bytes& payload) {
  Bytes bytes;  // not built from a list and grown: GCC 12 warns falsely (-Warray-bounds) there
  bytes.reserve(2 + payload.size());
  bytes.push_back(command);
  bytes.push_back(static_cast<std::uint8_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// The plain acknowledgement, always three bytes, which is why the tests read 3 after a request.
// Command 19 is the exception and returns data.
Bytes ok(std::uint8_t command) { return {command, 'O', 'K'}; }

std::unique_ptr<TcpClient> connect(std::uint16_t port) {
  auto client = TcpClient::connect("127.0.0.1", port);
  // Throws because gtest's ASSERT macros can't be used in a function that returns a value; the
  // exception fails the calling test before it uses a null client.
  if (!client) throw std::runtime_error("no connection to port " + std::to_string(port));
  return client;
}

// The calling side opens the port as the port library does: lines, flow control, line settings.
struct NetLineCase {
  // Line settings as sent on the control channel. Baud code 3 is 2400 and 6 is 9600; an unknown
  // code shows as -1. In line_byte 0x03 means 8 data bits and 0x02 means 7, 0x04 adds the second
  // stop bit, 0x08 is even parity and 0x10 odd. So 0x0B = 0x08 | 0x03 reads "e,8,1".
  const char* name;
  RelayBoxKind kind;
  std::uint8_t baud_code;
  std::uint8_t line_byte;
  const char* line;
  bool read;
};

class RelayBoxNetworkLine : public ::testing::TestWithParam<NetLineCase> {};

TEST_P(RelayBoxNetworkLine, FollowsTheControlChannel) {
  const NetLineCase& c = GetParam();
  RelayBox box(net_box(c.kind));
  const auto control = connect(box.control_port());
  const auto data = connect(box.data_port());
  for (const Bytes& r :
       {request(18, {0, 0}), request(17, {0, 0, 0, 0}), request(16, {c.baud_code, c.line_byte})}) {
    control->write(r);
    // Each answer is awaited before going on. Control and data are separate connections with no
    // order between them, so a frame sent earlier could overtake the new line settings.
    EXPECT_EQ(control->read(3), ok(r[0]));
  }
  EXPECT_EQ(box.line(), c.line);
  const Bytes frame = c.kind == RelayBoxKind::outputs30 ? frame30(1, 21) : frame56(1, 21);
  const auto records = exchange(box, *data, {frame});
  EXPECT_EQ(records.at(0).read, c.read) << records.at(0).remark;
  EXPECT_EQ(on_outputs(box), c.read ? std::vector<int>{21} : std::vector<int>{});
}

// Parity and data bits can be tried only here, since a pseudo-terminal doesn't carry them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayBoxNetworkLine,
    ::testing::Values(
        NetLineCase{"Box30At2400", RelayBoxKind::outputs30, 3, 0x03, "2400,n,8,1", true},
        NetLineCase{"Box30At9600", RelayBoxKind::outputs30, 6, 0x03, "9600,n,8,1", false},
        NetLineCase{"Box30EvenParity", RelayBoxKind::outputs30, 3, 0x0B, "2400,e,8,1", false},
        NetLineCase{"Box30OddParity", RelayBoxKind::outputs30, 3, 0x13, "2400,o,8,1", false},
        NetLineCase{"Box30SevenDataBits", RelayBoxKind::outputs30, 3, 0x02, "2400,n,7,1", false},
        NetLineCase{"Box56At9600", RelayBoxKind::outputs56, 6, 0x03, "9600,n,8,1", true},
        NetLineCase{"Box56TwoStopBits", RelayBoxKind::outputs56, 6, 0x07, "9600,n,8,2", false},
        NetLineCase{"Box56UnknownBaudCode", RelayBoxKind::outputs56, 13, 0x03, "-1,n,8,1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayBoxNetwork, WithoutAControlChannelTheLineIsTheBoxesOwn) {
  RelayBox box(net_box(RelayBoxKind::outputs56, false));
  // Port 0 says that there is no control channel. The box then assumes its own line, so a frame is
  // read without any settings being sent.
  EXPECT_EQ(box.control_port(), 0);
  EXPECT_EQ(box.line(), "9600,n,8,1");
  const auto data = connect(box.data_port());
  const auto records = exchange(box, *data, {frame56(1, 40)});
  EXPECT_EQ(records.at(0).answer, frame56(1, 40));
  EXPECT_EQ(on_outputs(box), std::vector<int>{40});
}

TEST(RelayBoxNetwork, AnswersModemStatusAndEveryOtherRequest) {
  RelayBox box(net_box(RelayBoxKind::outputs30));
  box.set_modem_lines(true, false, true);
  const auto control = connect(box.control_port());
  // Two requests in one write, then one in two pieces.
  Bytes two = request(19, {});
  const Bytes other = request(20, {1, 2, 3});
  two.insert(two.end(), other.begin(), other.end());
  // TCP keeps no write boundaries, so the box must split requests by their length byte: 19, 0 is
  // complete after two bytes, and 20, 3, 1, 2, 3 follows in the same write.
  control->write(two);
  // Command 19, three bytes of data, then the modem lines in the order given to set_modem_lines:
  // 1, 0, 1.
  EXPECT_EQ(control->read(5), (Bytes{19, 3, 1, 0, 1}));
  EXPECT_EQ(control->read(3), ok(20));
  // The length says 2 but only one payload byte is here. The request must be kept until the other
  // arrives, and be recorded once as a whole.
  control->write(Bytes{18, 2, 1});
  control->write(Bytes{0});
  EXPECT_EQ(control->read(3), ok(18));
  const auto requests = box.control_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].bytes, request(19, {}));
  EXPECT_EQ(requests[0].answer, (Bytes{19, 3, 1, 0, 1}));
  EXPECT_EQ(requests[1].bytes, other);
  EXPECT_EQ(requests[2].bytes, request(18, {1, 0}));
  EXPECT_EQ(requests[2].answer, ok(18));
  EXPECT_LE(requests[0].at, requests[2].at);
}

TEST(RelayBoxNetwork, AnswersGoBackOnTheConnectionOfTheFrame) {
  RelayBox box(net_box(RelayBoxKind::outputs30, false));
  auto first = connect(box.data_port());
  const auto second = connect(box.data_port());
  exchange(box, *second, {frame30(1, 5)});
  EXPECT_TRUE(first->read(1, 50ms).empty());  // only "nothing came": a short wait suffices
  exchange(box, *first, {frame30(1, 6)});
  // Closing one connection must neither stop the box nor keep it from taking the next.
  first.reset();
  const auto third = connect(box.data_port());
  exchange(box, *third, {frame30(3, 0)});
  EXPECT_TRUE(on_outputs(box).empty());
  const auto records = box.frames();
  // One list of records serves all connections of the box, in order of arrival.
  ASSERT_EQ(records.size(), 3u);
  for (const RelayFrame& record : records) EXPECT_TRUE(record.read) << record.remark;
}

TEST(RelayBoxNetwork, ListensOnlyOnLoopbackOrATestAddress) {
  for (const char* address : {"0.0.0.0", "192.0.2.1", "nonsense"}) {
    RelayBoxOptions options = net_box(RelayBoxKind::outputs30);
    options.address = address;
    try {
      RelayBox box(options);
      // ADD_FAILURE lets the loop go on to the remaining addresses, where FAIL would end the test.
      ADD_FAILURE() << address << " served";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(address), std::string::npos) << e.what();
    }
  }
}

TEST(RelayboxProgram, ServesABoxOnTheNetwork) {
  tessera::testkit::ChildProcess program(std::string(TESSERA_PACKAGE_DIR) + "/relaybox",
                                         {"--tcp", "127.0.0.1", "--quiet"});
  ASSERT_TRUE(program.wait_for_output("\n", kGenerousWait)) << program.errors();
  // "tcp<data port>+<control port>@127.0.0.1", as a port string names it.
  const std::string printed = program.output();
  // rfind from position 0 can match only at the start, so this checks the prefix.
  ASSERT_EQ(printed.rfind("tcp", 0), 0u) << printed;
  const auto plus = printed.find('+');
  const auto at = printed.find('@');
  ASSERT_TRUE(plus != std::string::npos && at != std::string::npos) << printed;
  EXPECT_EQ(printed.substr(at), "@127.0.0.1\n");
  const auto control =
      connect(static_cast<std::uint16_t>(std::stoi(printed.substr(plus + 1, at - plus - 1))));
  // Sets 2400,n,8,1, the line of the 30-output box, and awaits the answer before the frame goes
  // out on the other connection.
  control->write(request(16, {3, 0x03}));
  EXPECT_EQ(control->read(3), ok(16));
  const auto data = connect(static_cast<std::uint16_t>(std::stoi(printed.substr(3, plus - 3))));
  data->write(frame30(1, 0));
  EXPECT_EQ(data->read(5), frame30(1, 0));
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(kGenerousWait), 0);
}

}  // namespace
