// kavlink's network ports against a scripted peer, against our own listening side and over TLS.
// Each test program runs in a network namespace of its own, so the fixed ports 952 and 968 of
// "vcom3" are free.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "testbed/port_peers.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"
#include "wizard/lib/kavlink.h"
#include "wizard/lib/kavlink_net.h"
#include "wizard/lib/netcon.h"
#include "wizard/lib/tests/kavlink_fixture.h"

namespace {

using testbed::ControlPeer;
using testbed::TlsEchoPeer;
using tessera::testkit::kGenerousWait;
using tessera::testkit::kGenerousWaitMs;
using tessera::testkit::wait_until;

// Pushes the values one by one, so zero bytes are kept: bytes({18, 2, 0, 0}) is four characters
// long, where a string built from a plain literal would stop at the first zero.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

// Base of the suites that open a port. It narrows the library's settings for the test, and
// KavlinkFixture puts them back from saved_.
class NetPortTest : public KavlinkFixture {
 protected:
  // The derived suites run this function again, but the function-local static is built only once,
  // so they share one network that lasts until the program ends.
  static void SetUpTestSuite() { static const tessera::testkit::PrivateNetwork network; }

  void SetUp() override {
    KavlinkFixture::SetUp();
    // Starts from a copy of saved_, so only the three fields below differ from what TearDown
    // restores.
    KvlSettings settings = saved_;
    settings.listen_address = "127.0.0.1";
    settings.net_answer_poll_ms = 20;
    settings.net_answer_polls = 10;
    KVLSetSettings(settings);
    (void)KVLNetSetReconnect(5000, 0);
  }
  // The base closes leftover handles first. The reconnect values are then set again through their
  // own call, because some tests change them and the next test must not inherit that.
  void TearDown() override {
    KavlinkFixture::TearDown();
    (void)KVLNetSetReconnect(5000, 0);
  }
};

TEST_F(NetPortTest, VcomWithHostSetsTheLineUpOverTheControlChannel) {
  ControlPeer peer(952, 968);
  const int handle = Open("vcom3@127.0.0.1:9600,n,8,1");
  ASSERT_NE(handle, 0);
  // Opening sends three requests, each a command, a length and that many bytes: 18 with both lines
  // off, 17 with no flow control, and 16 with the codes for the settings. For 9600,n,8,1 these are
  // 6 and 0x03, as the NetSetupTest cases expect from kvl_net_setup.
  EXPECT_EQ(peer.Requests(), (std::vector<std::string>{bytes({18, 2, 0, 0}), bytes({17, 4, 0, 0, 0, 0}),
                                                       bytes({16, 2, 6, 0x03})}));
  const unsigned char frame[] = {0x01, 0x06, 0x00, 0x23, 0x00, 0x03, 0x38, 0x01};
  EXPECT_EQ(KVLWrite(handle, frame, 8), 8);
  ASSERT_TRUE(wait_until([&] { return peer.DataReceived().size() == 8; }));
  // The length is passed because the frame holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(peer.DataReceived(), std::string(reinterpret_cast<const char*>(frame), 8));
  ASSERT_TRUE(peer.SendData("answer"));
  EXPECT_EQ(ReadAll(handle, 6), "answer");
  // The status is 1 with a peer connected. A listening port without a peer gives 0, and an empty
  // slot gives -1.
  EXPECT_EQ(KVLNetStatus(handle, 0, 0), 1);

  EXPECT_EQ(KVLSetLines(handle, KVL_SET_DTR), 1);
  // One call may set one line and clear the other, and it goes out as a single request. The first
  // byte after the length is DTR and the second is RTS, so this call sends 0, 1 where the call
  // before it sent 1, 0.
  EXPECT_EQ(KVLSetLines(handle, KVL_SET_RTS | KVL_CLR_DTR), 1);
  peer.Script(19, bytes({0x55, 19, 3, 1, 1, 1}));  // a stray byte before the answer is skipped
  int bits = 0;
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  // The three answer bytes are DSR, CTS and RLSD in that order. DSR and CTS also count as changed,
  // since no earlier reading had them on; for RLSD no changed bit is expected.
  EXPECT_EQ(bits, KVL_MS_DSR | KVL_MS_CTS | KVL_MS_RLSD | KVL_MS_CTS_CHANGED | KVL_MS_DSR_CHANGED);
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  // The scripted answer served one request, and this one finds the lines off. The changed bits
  // therefore compare with the previous reading, not with the state at opening.
  EXPECT_EQ(bits, 0 | KVL_MS_CTS_CHANGED | KVL_MS_DSR_CHANGED);
  const std::vector<std::string> requests = peer.Requests();
  // Three requests from the opening, two line changes and two status readings make seven. The
  // assertion also keeps the indexes below in range.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[3], bytes({18, 2, 1, 0}));
  EXPECT_EQ(requests[4], bytes({18, 2, 0, 1}));
  EXPECT_EQ(requests[5], bytes({19, 0}));
  // Closing through the fixture takes the handle off its list, so TearDown does not close it a
  // second time.
  Close(handle);
  EXPECT_TRUE(wait_until([&] { return peer.OpenConnections() == 0; }));
}

TEST_F(NetPortTest, TcpWithControlPortSendsLinesAndFlowOnly) {
  ControlPeer peer(4001, 4002);
  const int handle = Open("tcp4001+4002@127.0.0.1", KVL_FLOW_RTSCTS | KVL_FLOW_XONXOFF);
  ASSERT_NE(handle, 0);
  // The string carries no line settings, so no request 16 follows. The two flow flags together
  // turn on all four bytes of request 17.
  EXPECT_EQ(peer.Requests(), (std::vector<std::string>{bytes({18, 2, 0, 0}), bytes({17, 4, 1, 1, 1, 1})}));
}

// Without a control channel, line changes and status readings fail with 0, while data still
// passes.
TEST_F(NetPortTest, TcpWithoutControlPortHasNoLines) {
  ControlPeer peer(4001, 0);
  const int handle = Open("tcp-127.0.0.1:4001");
  ASSERT_NE(handle, 0);
  int bits = 0;
  EXPECT_EQ(KVLSetLines(handle, KVL_SET_DTR), 0);
  EXPECT_EQ(KVLGetModemStatus(handle, &bits), 0);
  EXPECT_EQ(KVLWriteByte(handle, 'x'), 1);
  EXPECT_TRUE(wait_until([&] { return peer.DataReceived() == "x"; }));
}

// An answer to 19 whose length is not 3 fails that request only: the next one reads its own answer.
TEST_F(NetPortTest, AWrongModemStatusAnswerIsDrainedBeforeTheNextRequest) {
  ControlPeer peer(4001, 4002);
  const int handle = Open("tcp4001+4002@127.0.0.1");
  ASSERT_NE(handle, 0);
  // The length says 6, so six more bytes belong to this answer even though they look like a proper
  // one. If they stayed unread, the next request would take 19, 3, 1, 1, 1 as its answer and
  // report DSR and RLSD as well.
  peer.Script(19, bytes({19, 6, 19, 3, 1, 1, 1, 0}));
  peer.Script(19, bytes({19, 3, 0, 1, 0}));
  int bits = 0;
  EXPECT_EQ(KVLGetModemStatus(handle, &bits), 0);
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  // Only CTS counts as changed, so the failed request left nothing behind in the remembered
  // status.
  EXPECT_EQ(bits, KVL_MS_CTS | KVL_MS_CTS_CHANGED);
}

TEST_F(NetPortTest, ASilentControlChannelFailsTheRequest) {
  ControlPeer peer(4001, 4002);
  const int handle = Open("tcp4001+4002@127.0.0.1");
  ASSERT_NE(handle, 0);
  // The script is set after the opening, because the opening sends a request 18 of its own that
  // must still be answered.
  peer.Script(18, "");
  EXPECT_EQ(KVLSetLines(handle, KVL_SET_DTR), 0);
}

// One way an opening can go: the settings and flow asked for, what the peer refuses, and the trace
// line expected.
struct OpenCase {
  const char* name;
  const char* settings;
  int flow;
  int refused;  // the command the peer refuses, or 0
  bool opens;
  const char* trace;  // or null
};

class NetOpenTest : public NetPortTest, public ::testing::WithParamInterface<OpenCase> {};

// A port opens only when every step worked; a failed one closes both connections and leaves
// its handle free.
TEST_P(NetOpenTest, OpensOnlyWhenEveryStepWorked) {
  const OpenCase& c = GetParam();
  ControlPeer peer(4001, 4002);
  // A refusal is the command followed by N and O instead of O and K. It is scripted before Open,
  // so it meets the request sent during the opening.
  if (c.refused != 0) peer.Script(static_cast<unsigned char>(c.refused), bytes({c.refused, 'N', 'O'}));
  const int handle = Open(std::string("tcp4001+4002@127.0.0.1") + c.settings, c.flow);
  EXPECT_EQ(handle != 0, c.opens);
  // A null trace means that no line at all may be traced, so a refusal by the peer has to stay
  // silent.
  EXPECT_EQ(Traces(), c.trace != nullptr ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
  if (c.opens) return;
  // The accept count proves that the data connection was really made. Without it, zero open
  // connections would also be true of a port that never called.
  EXPECT_TRUE(wait_until([&] { return peer.OpenConnections() == 0 && peer.DataAccepts() == 1; }));
  KVL_PORT_CONFIG config{};
  ASSERT_EQ(KVLParsePortString("tcp4001+4002@127.0.0.1", &config, nullptr), 1);
  // Parsing gives a network port a free dynamic slot. Getting the first one again shows that the
  // failed opening gave its slot back.
  EXPECT_EQ(config.port, kKvlFirstDynamicSlot);
}

// A refusal of the lines is tolerated, while a refusal of flow control or of the settings ends the
// opening. In the last two cases the peer refuses nothing: the library itself turns the request
// down and traces why.
INSTANTIATE_TEST_SUITE_P(
    Steps, NetOpenTest,
    ::testing::Values(OpenCase{"AllAnswered", ":9600,n,8,1", 0, 0, true, nullptr},
                      OpenCase{"LinesRefused", ":9600,n,8,1", 0, 18, true, nullptr},
                      OpenCase{"FlowRefused", ":9600,n,8,1", 0, 17, false, nullptr},
                      OpenCase{"SettingsRefused", ":9600,n,8,1", 0, 16, false, nullptr},
                      OpenCase{"DtrDsrFlow", "", KVL_FLOW_DTRDSR, 0, false, "kvlNET: Unsupported flowctrl(dtr/dsr)\n"},
                      OpenCase{"BaudOutsideTheList", ":14400,n,8,1", 0, 0, false,
                               "kvlNET: Unsupported baudrate(14400)\n"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// No peer is started here, so the first call finds nobody. The second string still parses, as Open
// checks, and fails only when the port is opened.
TEST_F(NetPortTest, NothingToCallFailsTheOpen) {
  EXPECT_EQ(Open("tcp4001+4002@127.0.0.1"), 0);
  EXPECT_EQ(Open("tcpx"), 0);
}

// Runs both ends in this process: the string without a host listens on the address from SetUp, and
// the one with a host calls it on the same pair of ports.
TEST_F(NetPortTest, VcomWithoutHostListensAndAnswers) {
  const int server = Open("vcom3");
  ASSERT_NE(server, 0);
  EXPECT_EQ(KVLNetStatus(server, 0, 0), 0);  // no peer yet
  const int client = Open("vcom3@127.0.0.1:19200,e,7,2");
  ASSERT_NE(client, 0);

  EXPECT_EQ(KVLSetLines(client, KVL_SET_DTR), 1);
  int bits = 0;
  ASSERT_EQ(KVLGetModemStatus(server, &bits), 1);
  // The lines arrive crossed, as over a null-modem cable: DTR of one side is DSR of the other, and
  // RTS is CTS. No wait is needed, because KVLSetLines returns 1 only after the other side has
  // answered.
  EXPECT_EQ(bits, KVL_MS_DSR | KVL_MS_DSR_CHANGED);
  EXPECT_EQ(KVLSetLines(server, KVL_SET_RTS), 1);
  ASSERT_EQ(KVLGetModemStatus(client, &bits), 1);
  EXPECT_EQ(bits, KVL_MS_CTS | KVL_MS_CTS_CHANGED);
  // The request after a modem-status request still reads as itself.
  EXPECT_EQ(KVLSetLines(client, KVL_CLR_DTR), 1);
  ASSERT_EQ(KVLGetModemStatus(server, &bits), 1);
  // DSR has gone off since the last reading, so the changed bit stands alone.
  EXPECT_EQ(bits, KVL_MS_DSR_CHANGED);

  const unsigned char hello[] = {'h', 'i'};
  EXPECT_EQ(KVLWrite(client, hello, 2), 2);
  EXPECT_EQ(ReadAll(server, 2), "hi");
  EXPECT_EQ(KVLWrite(server, hello, 2), 2);
  EXPECT_EQ(ReadAll(client, 2), "hi");
  Close(client);
  Close(server);
}

// With 0 as the second reconnect value the port is still expected to call again, whereas
// ReconnectionEndsAfterItsAttempts passes 2 and expects it to stop.
TEST_F(NetPortTest, ACallingPortCallsAgainAfterABreak) {
  (void)KVLNetSetReconnect(1, 0);
  ControlPeer peer(4001, 4002);
  const int handle = Open("tcp4001+4002@127.0.0.1");
  ASSERT_NE(handle, 0);
  // The first connection must have been accepted before it can be dropped, and the count of 2
  // below then means exactly one new call.
  ASSERT_TRUE(wait_until([&] { return peer.DataAccepts() == 1; }));
  peer.DropData();
  ASSERT_TRUE(wait_until([&] {
    (void)KVLAvail(handle);
    return peer.DataAccepts() == 2;
  }));
  ASSERT_TRUE(peer.SendData("again"));
  EXPECT_EQ(ReadAll(handle, 5), "again");
}

TEST_F(NetPortTest, ReconnectionEndsAfterItsAttempts) {
  (void)KVLNetSetReconnect(1, 2);
  // Held by pointer so that the peer can go away and another can listen on the same port while the
  // handle stays open.
  auto peer = std::make_unique<ControlPeer>(4001, 0);
  const int handle = Open("tcp-127.0.0.1:4001");
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(wait_until([&] { return peer->DataAccepts() == 1; }));
  peer.reset();
  // Two failed attempts (nobody listens) end the reconnection ...
  for (int i = 0; i < 20; ++i) {
    (void)KVLAvail(handle);
    // Twenty rounds of 2 ms give the two attempts at least 40 ms to fail before a new peer
    // appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  peer = std::make_unique<ControlPeer>(4001, 0);
  // ... so nothing calls the new peer: a short wait for something that must not happen.
  for (int i = 0; i < 20; ++i) {
    (void)KVLAvail(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The new peer has its own count, so 0 means that no call came in the 100 ms or more since it
  // started.
  EXPECT_EQ(peer->DataAccepts(), 0);
}

// The codes count only when ok is true; the failing cases are judged by their trace line.
struct SetupCase {
  const char* settings;
  bool ok;
  int baud_code;
  int line;
  const char* trace;
};

class NetSetupTest : public NetPortTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(NetSetupTest, CodesTheSettings) {
  // No case expects 0xFF, so an output that was never written shows up as a mismatch.
  unsigned char baud_code = 0xFF;
  unsigned char line = 0xFF;
  EXPECT_EQ(kvl_net_setup(GetParam().settings, &baud_code, &line), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(baud_code, GetParam().baud_code);
    EXPECT_EQ(line, GetParam().line);
  }
  EXPECT_EQ(Traces(), GetParam().trace ? std::vector<std::string>{GetParam().trace} : std::vector<std::string>{});
}

// Spaces after the commas and an upper-case parity letter are accepted. The baud rate becomes a
// small code, 0 for 300, 6 for 9600 and 12 for 460800. Each failing case has a single bad field,
// which its trace line must name.
INSTANTIATE_TEST_SUITE_P(Settings, NetSetupTest,
                         ::testing::Values(SetupCase{"9600,n,8,1", true, 6, 0x03, nullptr},
                                           SetupCase{"9600, n, 8, 1", true, 6, 0x03, nullptr},
                                           SetupCase{"300,O,5,1", true, 0, 0x10, nullptr},
                                           SetupCase{"460800,e,7,2", true, 12, 0x0E, nullptr},
                                           SetupCase{"14400,n,8,1", false, 0, 0, "kvlNET: Unsupported baudrate(14400)\n"},
                                           SetupCase{"9600,x,8,1", false, 0, 0, "kvlNET: Unsupported parity(x)\n"},
                                           SetupCase{"9600,n,9,1", false, 0, 0, "kvlNET: Unsupported databits(9)\n"},
                                           SetupCase{"9600,n,8,3", false, 0, 0, "kvlNET: Unsupported stopbits(3)\n"}));

// The control channel's readers over bytes alone: what each side takes of what came and
// what the bytes left unread are.
KvlNetByteSource source_of(const std::string& bytes, std::size_t* at) {
  // The source keeps a reference to the bytes and the caller's pointer to the position, so both
  // must outlive it. The shared position lets a test see how many bytes the reader took.
  return [&bytes, at](unsigned char* byte) {
    // The end of the bytes stands for a channel that delivers nothing more, which is how the
    // cut-off cases work.
    if (*at == bytes.size()) return false;
    *byte = static_cast<unsigned char>(bytes[(*at)++]);
    return true;
  };
}

struct AnswerCase {
  const char* name;
  int command;
  std::string bytes;
  bool ok;
  std::size_t read;  // bytes taken
  std::string status;
};

class ControlAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ControlAnswerTest, TakesTheAnswerByTheRules) {
  const AnswerCase& c = GetParam();
  std::size_t at = 0;
  unsigned char status[3] = {};
  EXPECT_EQ(kvl_net_read_answer(static_cast<unsigned char>(c.command), source_of(c.bytes, &at), status), c.ok);
  // The position matters as much as the result: it is where reading the next answer would begin.
  EXPECT_EQ(at, c.read);
  // Only an answer to 19 carries status bytes; for the other commands there is nothing to compare.
  if (c.ok && c.command == 19) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(status), 3), c.status);
  }
}

// The wrong length is read as two bytes of header plus the six announced, 8 in all, which leaves
// the final 19 unread. The stray-byte case takes 1 + 2 + 3 = 6. A refusal is read whole, so it
// cannot disturb what follows.
INSTANTIATE_TEST_SUITE_P(
    Answers, ControlAnswerTest,
    ::testing::Values(AnswerCase{"Ok", 17, bytes({17, 'O', 'K', 99}), true, 3, ""},
                      AnswerCase{"StrayBytesSkipped", 19, bytes({0x55, 19, 3, 1, 0, 1}), true, 6, bytes({1, 0, 1})},
                      AnswerCase{"WrongStatusLengthDrained", 19, bytes({19, 6, 19, 3, 1, 1, 1, 0, 19}), false, 8, ""},
                      AnswerCase{"NotOk", 16, bytes({16, 'N', 'O'}), false, 3, ""},
                      AnswerCase{"CutOff", 18, bytes({18, 'O'}), false, 2, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

struct RequestCase {
  const char* name;
  std::string bytes;  // after the command byte
  int command;
  std::string answer;
  std::size_t read;
  int peer_lines;
};

class ControlRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ControlRequestTest, AnswersAndLeavesTheNextRequestWhole) {
  const RequestCase& c = GetParam();
  std::size_t at = 0;
  // The starting value 0x10 differs from what the line request sets, so a case that expects 0x10
  // shows that the request left the peer's lines alone.
  int peer_lines = 0x10;
  const std::vector<unsigned char> answer =
      kvl_net_answer(static_cast<unsigned char>(c.command), source_of(c.bytes, &at), 0x20, &peer_lines);
  EXPECT_EQ(std::string(answer.begin(), answer.end()), c.answer);
  EXPECT_EQ(at, c.read);
  EXPECT_EQ(peer_lines, c.peer_lines);
}

// The value 0x20 stands for DTR alone: a line request of 1, 0 stores it, and as this side's own
// lines it is answered to 19 as 1, 0, 0. A line request of length 3 is read whole and answered,
// but changes nothing. The cut-off one announces 4 bytes, finds 2 and gets no answer.
INSTANTIATE_TEST_SUITE_P(
    Requests, ControlRequestTest,
    ::testing::Values(RequestCase{"Lines", bytes({2, 1, 0, 19}), 18, bytes({18, 'O', 'K'}), 3, 0x20},
                      RequestCase{"LinesOfAnotherLength", bytes({3, 1, 1, 0}), 18, bytes({18, 'O', 'K'}), 3, 0x10},
                      RequestCase{"ModemStatus", bytes({0, 18}), 19, bytes({19, 3, 1, 0, 0}), 1, 0x10},
                      RequestCase{"Settings", bytes({2, 6, 3, 19}), 16, bytes({16, 'O', 'K'}), 3, 0x10},
                      RequestCase{"UnknownSkipped", bytes({1, 7, 19}), 40, bytes({40, 'O', 'K'}), 2, 0x10},
                      RequestCase{"CutOff", bytes({4, 0, 0}), 17, "", 3, 0x10}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// The name may stand anywhere in the subject, and the word subject may be in either case. A
// matching name in the issuer does not count, and a null argument gives 0.
TEST(NetCertCheck, WantsTheSubjectsCommonName) {
  char expected[] = "relay.test";
  EXPECT_EQ(KvlNetCertCheck("subject", "CN=relay.test,O=Tessera", expected), 1);
  EXPECT_EQ(KvlNetCertCheck("SUBJECT", "O=Tessera,CN=relay.test", expected), 1);
  EXPECT_EQ(KvlNetCertCheck("issuer", "CN=relay.test", expected), 0);
  EXPECT_EQ(KvlNetCertCheck("subject", "CN=other.test", expected), 0);
  EXPECT_EQ(KvlNetCertCheck(nullptr, "CN=relay.test", expected), 0);
  EXPECT_EQ(KvlNetCertCheck("subject", nullptr, expected), 0);
  EXPECT_EQ(KvlNetCertCheck("subject", "CN=relay.test", nullptr), 0);
}

// Makes a fresh certificate for each test and starts a TLS peer that uses it.
class TlsPortTest : public NetPortTest {
 protected:
  void SetUp() override {
    NetPortTest::SetUp();
    // The certificate is self-signed, so the same cert.pem serves the peer as its identity and the
    // caller as the file to trust.
    tessera::testkit::ChildProcess openssl(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=relay.test/O=Tessera",
         "-keyout", dir_.file("key.pem"), "-out", dir_.file("cert.pem")});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with peer_
    // still null.
    ASSERT_EQ(openssl.wait_exit(kGenerousWait), 0) << openssl.errors();
    peer_ = std::make_unique<TlsEchoPeer>(4433, dir_.file("cert.pem"), dir_.file("key.pem"));
  }

  tessera::testkit::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the peer is gone by the time the directory
  // with its key and certificate is released.
  std::unique_ptr<TlsEchoPeer> peer_;
};

struct TlsCase {
  const char* scheme;
  const char* name;
  bool opens;
};

class TlsNameTest : public TlsPortTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsNameTest, ChecksTheCertificateName) {
  // After the address come the file of trusted certificates and the name wanted, separated by
  // commas.
  const std::string text = std::string(GetParam().scheme) + "-127.0.0.1:4433," + dir_.file("cert.pem") + ",cn:" +
                           GetParam().name;
  const int handle = Open(text);
  ASSERT_EQ(handle != 0, GetParam().opens);
  // The handshake is expected for the wrong name too, which shows that the caller did reach the
  // peer before the opening failed.
  EXPECT_TRUE(wait_until([&] { return peer_->Handshakes() == 1; }));
  if (!GetParam().opens) return;
  const unsigned char ping[] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(KVLWrite(handle, ping, 4), 4);
  EXPECT_EQ(ReadAll(handle, 4), "ping");
  int bits = 0;
  // A TLS port has no control channel, so it has no modem status, just like a tcp port without a
  // control port.
  EXPECT_EQ(KVLGetModemStatus(handle, &bits), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, TlsNameTest,
                         ::testing::Values(TlsCase{"tls", "relay.test", true}, TlsCase{"ssl3", "relay.test", true},
                                           TlsCase{"SSL2", "relay.test", true}, TlsCase{"tls", "other.test", false}));

// The name is the right one here, so trust is the only thing that can fail.
TEST_F(TlsPortTest, AnUntrustedCertificateIsRefused) {
  EXPECT_EQ(Open("tls-127.0.0.1:4433,,cn:relay.test"), 0);  // the system's trust store lacks it
}

// NetConOpen2 gives the reason of a failure as a number: errno, or OpenSSL's error code.
TEST_F(TlsPortTest, NetConOpen2NumbersWhyItFailed) {
  char name[] = "relay.test";
  const NetConOptions options{1, &KvlNetCertCheck, name};
  unsigned long error = 0;
  EXPECT_EQ(NetConOpen2("tls-127.0.0.1", &error, &options, 1), nullptr);
  EXPECT_EQ(error, static_cast<unsigned long>(EINVAL)) << "no port";
  EXPECT_EQ(NetConOpen2("tls-127.0.0.1:4434", &error, &options, 1), nullptr);
  EXPECT_EQ(error, static_cast<unsigned long>(ECONNREFUSED)) << "nothing listens there";
  EXPECT_EQ(NetConOpen2("tls-127.0.0.1:4433", &error, &options, 1), nullptr);
  // Only a nonzero value is required, because this number comes from OpenSSL and not from errno.
  EXPECT_NE(error, 0ul) << "the system's trust store lacks the certificate";
  const std::string trusted = "tls-127.0.0.1:4433," + dir_.file("cert.pem");
  NetCon* connection = NetConOpen2(trusted.c_str(), &error, &options, 1);
  EXPECT_NE(connection, nullptr);
  // The variable still held the code of the failed call before, so 0 shows that a success resets
  // it.
  EXPECT_EQ(error, 0ul);
  NetConClose(connection);
}

}  // namespace
