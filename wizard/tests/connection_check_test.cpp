// The connection page's work without its window: the address field read and resolved, the
// default-address route, the probes with the lines they show, Next's FTP test, and the thread
// that runs them, against the simulated adapter and the FTP test peer in a private network.
#include "wizard/connection_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "app_log_test.h"
#include "platform/net_helpers.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/wait_until.h"
#include "wizard/firmhand_strings.h"
#include "wizard/ftp_client.h"

namespace {

using tessera::testkit::PrivateNetwork;
using namespace std::chrono_literals;

// An address that can't be resolved and a device that doesn't answer both end in this text; the
// tests tell the two apart by CheckOutcome::resolved.
const std::string kCheckFailed =
    "Please enter a valid IP address and port number or check the network connection and try again.";

struct DottedCase {
  const char* text;
  DottedForm form;
  const char* address;  // the address read, for DottedForm::Address
};

// Four numeric parts with one above 255 are OutOfRange, even when the part is too long for an int;
// a wrong number of parts, an empty part, a letter or a sign makes the text NotDotted. Blanks
// around the address are dropped, and a leading zero does not mean octal: "010" reads as 10, not
// 8.
TEST(ConnectionRules, DottedAddressOrHostName) {
  const DottedCase cases[] = {
      {"192.168.1.5", DottedForm::Address, "192.168.1.5"},
      {" 10.0.0.1 ", DottedForm::Address, "10.0.0.1"},
      {"010.0.0.255", DottedForm::Address, "10.0.0.255"},
      {"300.1.1.1", DottedForm::OutOfRange, nullptr},
      {"1.2.3.99999999999", DottedForm::OutOfRange, nullptr},
      {"1.2.3.x", DottedForm::NotDotted, nullptr},
      {"a.b.c.d", DottedForm::NotDotted, nullptr},
      {"ups.lab.example.com", DottedForm::NotDotted, nullptr},
      {"1.2.3", DottedForm::NotDotted, nullptr},
      {"1.2.3.4.5", DottedForm::NotDotted, nullptr},
      {"1..2.3", DottedForm::NotDotted, nullptr},
      {"-1.2.3.4", DottedForm::NotDotted, nullptr},
      {"", DottedForm::NotDotted, nullptr},
  };
  for (const auto& c : cases) {
    DeviceAddress address;
    address.bytes = {9, 9, 9, 9};
    EXPECT_EQ(ReadDottedAddress(c.text, &address), c.form) << c.text;
    EXPECT_EQ(address.Text(), c.address ? c.address : "9.9.9.9") << c.text;
  }
}

TEST(ConnectionRules, AddressForms) {
  DeviceAddress address;
  EXPECT_TRUE(address.IsDefault());
  EXPECT_EQ(address.Number(), 0x0A0A0A0Au);
  address.bytes = {192, 168, 1, 20};
  EXPECT_FALSE(address.IsDefault());
  EXPECT_EQ(address.Number(), 0xC0A80114u);
  EXPECT_EQ(ReplyLine(address), "192.168.1.20 replied\r\n");
  EXPECT_EQ(NoReplyLine(address, 10054), "Failed to connect to 192.168.1.20, last error was: 10054\r\n");
  // Unlike the two lines above, this one has no line break, because the result of the port check
  // is appended to the same line.
  EXPECT_EQ(PortCheckLine(4000), "Checking port 4000 ...");
}

struct PortFieldCase {
  const char* text;
  int port;             // the port read, -1 when the field holds none
  const char* message;  // the field's check message when it holds none
};

// A whole number outside the range gets the range message, even one of twenty digits that fits no
// integer type; anything else gets the integer message. Blanks around the number and a leading
// plus are accepted, a blank inside it is not.
TEST(ConnectionRules, PortFieldsTakeZeroTo65535AndSaySo) {
  const char* range = "Enter an integer between 0 and 65535.";
  const char* integer = "Please enter an integer.";
  const PortFieldCase cases[] = {
      {"4000", 4000, nullptr},   {" 21 ", 21, nullptr}, {"0", 0, nullptr},
      {"65535", 65535, nullptr}, {"+80", 80, nullptr},  {"70000", -1, range},
      {"65536", -1, range},      {"-1", -1, range},     {"99999999999999999999", -1, range},
      {"", -1, integer},         {"40x", -1, integer},  {"4 000", -1, integer},
      {"x", -1, integer},
  };
  for (const auto& c : cases) {
    // Starts at the value the failing rows expect, so a failed read that still stored its number,
    // such as 70000, would show.
    int port = -1;
    const Result read = ReadPortField(c.text, &port);
    EXPECT_EQ(read.ok, c.message == nullptr) << c.text;
    EXPECT_EQ(read.text, c.message ? c.message : "") << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// The page's side of a check: what the output box receives, in order, and the end.
class RecordingPage : public ConnectionPageSink {
 public:
  void ClearOutput() override {
    // With CConnectionThread the calls come from its thread while the test reads from its own, so
    // pieces_ and finished_ are touched only under this lock.
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing is recorded as a piece instead of emptying the list, so a test can see when it
    // happened and that it happened once.
    pieces_.push_back("<clear>");
  }
  void AppendOutput(const std::string& text) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pieces_.push_back(text);
      // The hook is copied under the lock but called after its release: a hook that asked for
      // pieces() would otherwise lock the same non-recursive mutex twice. The text is already
      // recorded when the hook runs.
      hook = onAppend;
    }
    if (hook) hook(text);
  }
  void CheckFinished(const NextOutcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = outcome;
  }
  std::vector<std::string> pieces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
  }
  // Stays empty until CheckFinished is called, which tells a check that never reported from one
  // that reported a failure.
  std::optional<NextOutcome> finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }
  // Set before a check starts.
  std::function<void(const std::string&)> onAppend;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pieces_;
  std::optional<NextOutcome> finished_;
};

const KeepGoing kAlways = [] { return true; };

class ConnectionCheck : public AppLogTest {
 protected:
  void SetUp() override {
    // Comes before the adapter, which has to open its socket inside the private network.
    const PrivateNetwork network;
    AppLogTest::SetUp();
    // ftp_timeouts() hands out shared settings by reference; TearDown puts the saved values back
    // so that later tests do not run with the ones set here.
    savedTimeouts_ = ftp_timeouts();
    ftp_timeouts() = FtpTimeouts{5000, 10, 10};
    theApp.bFtpActive = 0;
    // Port 0 lets the system pick a free port, which is why request() asks the adapter for its
    // port instead of using a fixed one.
    adapter = std::make_unique<testbed::SimAdapter>(kHost, 0);
  }
  void TearDown() override {
    ftp_timeouts() = savedTimeouts_;
    adapter.reset();
    AppLogTest::TearDown();
  }
  CheckRequest request(const std::string& address, bool portCheck = true) const {
    CheckRequest r;
    r.address = address;
    r.port = adapter->port();
    r.portCheck = portCheck;
    r.exeDir = dir.path();  // no firmhand.ini: the port check waits 10 s at most
    return r;
  }
  std::vector<std::string> replies(int n) const {
    return std::vector<std::string>(static_cast<std::size_t>(n), std::string(kHost) + " replied\r\n");
  }
  // Joins the parts into one flat list to compare with pieces(): "<clear>", replies(4) and the two
  // pieces of the port check make seven entries.
  std::vector<std::string> expected(std::initializer_list<std::vector<std::string>> parts) const {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  static constexpr const char* kHost = "127.0.0.41";
  std::unique_ptr<testbed::SimAdapter> adapter;
  RecordingPage page;
  DefaultRoute route;

 private:
  FtpTimeouts savedTimeouts_;
};

TEST_F(ConnectionCheck, NormalModeProbesFourTimesThenChecksThePort) {
  const CheckOutcome outcome = CheckDevice(request(kHost), route, page, kAlways);
  EXPECT_TRUE(outcome.result.ok);
  EXPECT_TRUE(outcome.resolved);
  EXPECT_EQ(outcome.address.Text(), kHost);
  const std::string port = std::to_string(adapter->port());
  EXPECT_EQ(page.pieces(), expected({{"<clear>"}, replies(4), {"Checking port " + port + " ...", " OK"}}));
  // Four probes and one more request for the port check; without the port check the count is four,
  // as the next test shows.
  EXPECT_EQ(adapter->request_count("<VERSION>"), 5u);
}

TEST_F(ConnectionCheck, ExpertModeShowsOnlyTheFourReplies) {
  const CheckOutcome outcome = CheckDevice(request(kHost, false), route, page, kAlways);
  EXPECT_TRUE(outcome.result.ok);
  EXPECT_EQ(page.pieces(), expected({{"<clear>"}, replies(4)}));
  EXPECT_EQ(adapter->request_count("<VERSION>"), 4u);
}

TEST_F(ConnectionCheck, DeviceAnsweringThreeOfFourProbesFails) {
  // The adapter falls silent once the page has shown its third reply.
  int shown = 0;
  page.onAppend = [&](const std::string& text) {
    // Clearing the box does not call the hook, so only appended lines arrive here. The hook runs
    // inside the check, so the adapter is already silent when the fourth probe goes out: three
    // replies, then the failure line, and no port check after it.
    if (text.find("replied") != std::string::npos && ++shown == 3) {
      testbed::FaultPlan plan;
      plan.silent = true;
      adapter->set_fault_plan(plan);
    }
  };
  const CheckOutcome outcome = CheckDevice(request(kHost), route, page, kAlways);
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_EQ(outcome.result.text, kCheckFailed);
  EXPECT_TRUE(outcome.resolved);  // resolved it was, only the device did not answer
  const std::string failedLine = std::string("Failed to connect to ") + kHost + ", last error was: 0\r\n";
  EXPECT_EQ(page.pieces(), expected({{"<clear>"}, replies(3), {failedLine}}));
  // The log gets the same line as the output box, but ending in a plain line feed.
  EXPECT_NE(log().find("Failed to connect to 127.0.0.41, last error was: 0\n"), std::string::npos);
}

TEST_F(ConnectionCheck, AddressesThatAreNoneAreNeverProbed) {
  // These fail in different ways: a part out of range, nothing typed, only blanks, a name under a
  // top-level domain reserved never to exist, and a nearly dotted text that is not read as an
  // address.
  for (const char* typed : {"300.1.1.1", "", "   ", "no-such-device.invalid", "1.2.3.x"}) {
    const CheckOutcome outcome = CheckDevice(request(typed), route, page, kAlways);
    EXPECT_FALSE(outcome.result.ok) << typed;
    EXPECT_FALSE(outcome.resolved) << typed;
    EXPECT_EQ(outcome.result.text, kCheckFailed) << typed;
  }
  EXPECT_TRUE(page.pieces().empty());  // the output box keeps what it showed
  EXPECT_EQ(adapter->requests().size(), 0u);
}

TEST_F(ConnectionCheck, ResolvingWithoutProbesSendsNothing) {
  CheckRequest r = request(kHost);
  r.withProbes = false;
  const CheckOutcome outcome = CheckDevice(r, route, page, kAlways);
  // Without probes, ok says only that the address was resolved, nothing about whether a device
  // answers there.
  EXPECT_TRUE(outcome.result.ok);
  EXPECT_TRUE(page.pieces().empty());
  EXPECT_EQ(adapter->requests().size(), 0u);
}

TEST_F(ConnectionCheck, StoppedCheckEndsBeforeItsProbesRunOut) {
  std::atomic<bool> going{true};
  // The "<clear>" does not reach this hook, so the first reply is what stops the check. One reply
  // is therefore shown, and a stopped check counts as failed.
  page.onAppend = [&](const std::string&) { going = false; };
  const CheckOutcome outcome = CheckDevice(request(kHost), route, page, [&] { return going.load(); });
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_EQ(page.pieces(), expected({{"<clear>"}, replies(1)}));
}

// Next: the repair shortcut, the check when none passed, and the FTP login test.
class NextStep : public ConnectionCheck {
 protected:
  void SetUp() override {
    ConnectionCheck::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before the peer is started.
    if (IsSkipped()) return;
    // The peer receives the faults when it is built, so a derived fixture must fill them before
    // calling this SetUp. It shares the adapter's address but has its own port.
    peer = std::make_unique<tessera::testkit::FtpPeer>(
        tessera::testkit::FtpPeerOptions{kHost, device.path(), faults});
  }
  NextRequest next(const std::string& address) const {
    NextRequest r;
    r.check = request(address);
    r.ftpUser = peer->user();
    r.ftpPassword = peer->password();
    r.ftpPort = peer->port();
    return r;
  }
  // Declared before peer and so destroyed after it: the directory lasts as long as the peer that
  // was given its path.
  tessera::testkit::TempDir device;
  std::vector<std::string> faults;
  std::unique_ptr<tessera::testkit::FtpPeer> peer;
};

// Repair probes nothing and tries no login, but checks the address as a normal run does: one
// that is none stays with message 106.
TEST_F(NextStep, RepairGoesToTheConfigurationPageWithoutProbeOrFtp) {
  const struct {
    const char* typed;
    NextPage page;
  } cases[] = {{"", NextPage::Stay},
               {"no-such-device.invalid", NextPage::Stay},
               {"300.1.1.1", NextPage::Stay},
               {kHost, NextPage::ConfigPage}};
  for (const auto& c : cases) {
    NextRequest r = next(c.typed);
    r.repair = true;
    const NextOutcome outcome = RunNextStep(r, route, page, kAlways);
    EXPECT_EQ(outcome.page, c.page) << c.typed;
    EXPECT_EQ(outcome.check.resolved, c.page == NextPage::ConfigPage) << c.typed;
    EXPECT_FALSE(outcome.ftpAvail);
    EXPECT_EQ(outcome.message, c.page == NextPage::Stay ? kCheckFailed : "") << c.typed;
  }
  // The counts cover all four cases together, including the one that reaches the configuration
  // page.
  EXPECT_EQ(adapter->requests().size(), 0u);
  EXPECT_EQ(peer->connections(), 0);
}

TEST_F(NextStep, FailedCheckStaysWithoutFtp) {
  testbed::FaultPlan plan;
  plan.silent = true;
  adapter->set_fault_plan(plan);
  const NextOutcome outcome = RunNextStep(next(kHost), route, page, kAlways);
  EXPECT_EQ(outcome.page, NextPage::Stay);
  EXPECT_EQ(outcome.message, kCheckFailed);
  EXPECT_FALSE(outcome.checkPassed);
  EXPECT_EQ(peer->connections(), 0);
}

TEST_F(NextStep, PassedCheckIsNotRepeatedAndTheLoginWorks) {
  // This text could not be resolved, so reaching the Info page shows that a passed check uses
  // checkedAddress and does not read the field again.
  NextRequest r = next("the field may hold anything now");
  r.checkPassed = true;
  ASSERT_EQ(ReadDottedAddress(kHost, &r.checkedAddress), DottedForm::Address);
  const NextOutcome outcome = RunNextStep(r, route, page, kAlways);
  EXPECT_EQ(outcome.page, NextPage::Info);
  EXPECT_TRUE(outcome.checkPassed);
  EXPECT_TRUE(outcome.ftpAvail);
  EXPECT_TRUE(outcome.message.empty());
  EXPECT_EQ(adapter->requests().size(), 0u);
  // The single connection is the login test, which runs even though the probes are skipped.
  EXPECT_EQ(peer->connections(), 1);
}

class RefusedLogin : public NextStep {
 protected:
  void SetUp() override {
    // Has to come before NextStep::SetUp, which hands the list to the peer.
    faults = {"refuse-login"};
    NextStep::SetUp();
  }
};

TEST_F(RefusedLogin, GoesOnWithoutFtpAndTellsWhy) {
  const NextOutcome outcome = RunNextStep(next(kHost), route, page, kAlways);
  EXPECT_EQ(outcome.page, NextPage::Info);
  EXPECT_FALSE(outcome.ftpAvail);
  // False although the device answered and the wizard moves on: after a refused login the outcome
  // does not carry the check over as passed.
  EXPECT_FALSE(outcome.checkPassed);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // 530 below is the FTP reply code for a login that was not accepted.
  EXPECT_EQ(outcome.message.rfind("FTP-Error: ", 0), 0u) << outcome.message;
  EXPECT_NE(outcome.message.find("530"), std::string::npos) << outcome.message;
  const std::string logged = log();
  EXPECT_NE(logged.find(outcome.message + "\n"), std::string::npos) << logged;
  // The failure is logged with its full message, but the password must not get into the log.
  EXPECT_EQ(logged.find(peer->password()), std::string::npos);
}

TEST_F(NextStep, ThreadReportsLinesAndTheEnd) {
  CConnectionThread thread(page, route);
  // The work is handed over before Start, since the thread may begin with it at once.
  thread.SetNext(next(kHost));
  ASSERT_TRUE(thread.Start(vwin::kInfinite, false));
  ASSERT_TRUE(tessera::testkit::wait_until([&] { return page.finished().has_value(); }));
  EXPECT_EQ(page.finished()->page, NextPage::Info);
  EXPECT_TRUE(page.finished()->ftpAvail);
  // One clear, four replies, and the port check's line and result as two pieces.
  EXPECT_EQ(page.pieces().size(), 1u + 4u + 2u);
}

TEST_F(ConnectionCheck, ThreadStoppedDuringACheckEndsWithoutReporting) {
  testbed::FaultPlan plan;
  plan.silent = true;
  adapter->set_fault_plan(plan);
  {
    CConnectionThread thread(page, route);
    thread.SetCheck(request(kHost));
    ASSERT_TRUE(thread.Start(vwin::kInfinite, false));
    // Waits until the first probe has arrived, so the thread is stopped in the middle of a check
    // and not before it began. The adapter is silent, so that probe gets no answer.
    ASSERT_TRUE(adapter->wait_for_request("<VERSION>", 1, tessera::testkit::kGenerousWait));
  }  // the destructor stops the thread
  EXPECT_FALSE(page.finished().has_value());
  EXPECT_LT(adapter->request_count("<VERSION>"), 4u);
}

// The default address: the route goes over the PC's own interface before the first probe,
// once in a run.
class DefaultAddress : public AppLogTest {
 protected:
  void SetUp() override {
    const PrivateNetwork network;
    // The adapter can listen on the default address only once the private network has it; the own
    // address added next gives the PC's side an interface for the route.
    network.add_address(kDefaultDeviceAddress);
    network.add_own_address("192.0.2.1/24");
    ip = platform::find_system_program("ip");
    AppLogTest::SetUp();
    adapter = std::make_unique<testbed::SimAdapter>(kDefaultDeviceAddress, 0);
  }
  // Asks the system's routing table instead of DefaultRoute, so a test can compare what the object
  // remembers with what is really there.
  bool routed() const {
    return tessera::testkit::run_child(ip, {"route", "show", "10.10.10.10"}).out.find("dev own0") !=
           std::string::npos;
  }
  CheckRequest request() const {
    CheckRequest r;
    r.address = kDefaultDeviceAddress;
    r.port = adapter->port();
    r.portCheck = false;
    return r;
  }
  std::string ip;
  std::unique_ptr<testbed::SimAdapter> adapter;
  RecordingPage page;
};

TEST_F(DefaultAddress, RouteIsAddedOncePerRun) {
  DefaultRoute route;
  ASSERT_FALSE(routed());
  EXPECT_TRUE(CheckDevice(request(), route, page, kAlways).result.ok);
  EXPECT_TRUE(route.Added());
  EXPECT_TRUE(routed());
  // Removing the route behind the object's back makes a second attempt to add it visible. The
  // check below still passes, because the address belongs to the test's own network and needs no
  // route to be reached.
  tessera::testkit::run_child(ip, {"route", "del", "10.10.10.10/32"});
  EXPECT_TRUE(CheckDevice(request(), route, page, kAlways).result.ok);
  EXPECT_FALSE(routed());  // not added again
  // The memory of having added the route is kept in the object, so a fresh one stands for a new
  // run and adds it again.
  DefaultRoute nextRun;
  EXPECT_TRUE(CheckDevice(request(), nextRun, page, kAlways).result.ok);
  EXPECT_TRUE(routed());
}

TEST_F(DefaultAddress, OtherAddressesAddNoRoute) {
  DefaultRoute route;
  CheckRequest r = request();
  r.address = "127.0.0.1";
  // The adapter listens on the default address, not on this one, so the check may only resolve it.
  r.withProbes = false;
  EXPECT_TRUE(CheckDevice(r, route, page, kAlways).result.ok);
  EXPECT_FALSE(route.Added());
  EXPECT_FALSE(routed());
}

// A host name resolved through the test's own hosts file, in a mount namespace of the test.
class HostName : public ConnectionCheck {
 protected:
  void SetUp() override {
    // Written before the network is told to use it, and both come before the base SetUp. The
    // second line maps the test's name to the adapter's address.
    hosts.write("hosts", std::string("127.0.0.1 localhost\n") + kHost + " ups.lab.example.com\n");
    const PrivateNetwork network;
    network.use_hosts_file(hosts.file("hosts"));
    ConnectionCheck::SetUp();
  }
  tessera::testkit::TempDir hosts;
};

TEST_F(HostName, NameFromTheHostsFileIsProbed) {
  const CheckOutcome outcome = CheckDevice(request("ups.lab.example.com", false), route, page, kAlways);
  EXPECT_TRUE(outcome.result.ok);
  EXPECT_EQ(outcome.address.Text(), kHost);
  EXPECT_EQ(adapter->request_count("<VERSION>"), 4u);
  const CheckOutcome unknown = CheckDevice(request("other.lab.example.com", false), route, page, kAlways);
  EXPECT_FALSE(unknown.result.ok);
  // Still four, all from the first check: a name missing from the hosts file fails while being
  // resolved, and no probe is sent.
  EXPECT_EQ(adapter->request_count("<VERSION>"), 4u);
}

}  // namespace
