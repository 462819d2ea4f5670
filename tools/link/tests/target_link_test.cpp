/*
 * Runs the link functions against real loopback sockets: a UDP peer plays the adapter, takes what
 * the link sends and answers the address it last heard from. Tests that need the watch thread
 * start it themselves, with periods cut to milliseconds so that re-sends and time-outs come
 * quickly. Where an answer has to be held back, a second thread plays the adapter while the test's
 * own thread blocks in link_receive. Paths that end the process run in a child, which builds its
 * own link and is judged by its exit code and standard error.
 */
#include "tools/link/target_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/wait_until.h"

namespace tessera {
namespace {

// A UDP peer on loopback that the link under test talks to.
class Peer {
 public:
  Peer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The bind left the port at 0, so the kernel chose a free one; getsockname reads it back for
    // the link to use.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Only a failing test waits this long for a datagram.
    timeval tv{testkit::kGenerousWait.count() / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Peer() { ::close(fd_); }
  int port() const { return port_; }
  // Receives one datagram and remembers who sent it.
  std::string receive() {
    char buf[2048];
    socklen_t len = sizeof from_;
    // Keeps the sender in from_, the only place answer() takes its destination from, so a receive
    // has to come before an answer. A time-out yields an empty string, which makes the caller's
    // comparison fail instead of hanging the test.
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from_), &len);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  }
  void answer(const std::string& text) {
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  sockaddr_in from_{};
};

class TargetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_set_target(link, "127.0.0.1", peer.port()).ok);
    link_open_socket(link);
    // For a datagram socket this only fixes the peer address; no packet travels, and the peer need
    // not be reading yet.
    ASSERT_EQ(link_connect(link), 1);
  }
  void TearDown() override {
    // The watch thread goes first, so that it cannot use the socket while it is being closed.
    // Tests that never started it pass straight through, since thread_id is still 0 and the thread
    // is not joinable.
    stop_watch_thread();
    link_close_socket(link);
  }
  // Ends the watch thread the way link_exit does, without ending the test.
  void stop_watch_thread() {
    link.running = 0;
    // The join has no time limit, so this bounded wait comes before it: a watch thread that does
    // not stop fails the assertion, which returns before the join.
    ASSERT_TRUE(testkit::wait_until([this] { return link.thread_id == 0; })) << "the watch thread ended";
    if (link.watch_thread.joinable()) link.watch_thread.join();
  }

  Peer peer;
  TargetLink link;
};

TEST(TargetLinkTarget, AcceptsOnlyDottedIpv4) {
  struct Case {
    const char* host;
    bool accepted;
  };
  // "10.1" and "0x7f.0.0.1" are forms that older parsers such as inet_aton accept; here only four
  // decimal parts count.
  const Case cases[] = {
      {"127.0.0.1", true},  {"10.10.10.10", true}, {"255.255.255.255", true},
      {"localhost", false}, {"10.1", false},       {"0x7f.0.0.1", false},
      {"", false},          {"1.2.3.4.5", false},  {"300.1.1.1", false},
  };
  for (const Case& c : cases) {
    TargetLink link;
    EXPECT_EQ(link_set_target(link, c.host, 4000).ok, c.accepted) << c.host;
  }
}

TEST(TargetLinkTarget, KeepsTheLow16BitsOfThePort) {
  TargetLink link;
  // 65536 + 4000 is 69536, which does not fit in 16 bits; what remains is 4000.
  ASSERT_TRUE(link_set_target(link, "127.0.0.1", 65536 + 4000).ok);
  EXPECT_EQ(ntohs(link.target.sin_port), 4000);
}

TEST_F(TargetLinkTest, SendKeepsItsOwnCopyOfTheRequest) {
  char request[] = "<VERSION>";
  link_send(link, request, 9);
  std::memset(request, 'x', sizeof request);
  EXPECT_EQ(peer.receive(), "<VERSION>");
  std::lock_guard lock(link.mutex);
  EXPECT_EQ(std::string(link.last_sent.begin(), link.last_sent.end()), "<VERSION>");
}

TEST_F(TargetLinkTest, ReceiveEndsAFullBufferWithNulAndCutsLongerDatagrams) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  // With a size of 8, one byte is kept for the NUL: seven 'a' just fit, eight 'b' lose one, and
  // 300 'c' lose 293. The cut part of a datagram is discarded, so it cannot turn up in the next
  // case.
  const Case cases[] = {
      {"<ACK>", "<ACK>"},
      {std::string(7, 'a'), std::string(7, 'a')},
      {std::string(8, 'b'), std::string(7, 'b')},
      {std::string(300, 'c'), std::string(7, 'c')},
  };
  for (const Case& c : cases) {
    link_send(link, "<VERSION>", 9);
    peer.receive();
    peer.answer(c.answer);
    // Four bytes more than link_receive is told about, filled with '#', so that a write past the
    // size lands in this array and can be noticed.
    char buf[8 + 4];
    std::memset(buf, '#', sizeof buf);
    const int n = link_receive(link, buf, 8);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buf), c.expected);
    EXPECT_EQ(buf[9], '#') << "wrote past the buffer";
    EXPECT_EQ(link.waiting, 0);
    // A received answer clears the stored request, which leaves the watch thread nothing to
    // re-send.
    EXPECT_TRUE(link.last_sent.empty());
  }
}

TEST_F(TargetLinkTest, ReceiveWithinReportsSilence) {
  char buf[16];
  EXPECT_EQ(link_receive_within(link, buf, sizeof buf, 50), -1);
  link_send(link, "<VERSION>", 9);
  peer.receive();
  peer.answer("<VERSION> x");
  EXPECT_EQ(link_receive_within(link, buf, sizeof buf, 1000), 11);
  EXPECT_STREQ(buf, "<VERSION> x");
}

TEST_F(TargetLinkTest, WatchThreadResendsTheRequestAsSentWhileTheAnswerIsAwaited) {
  link.period_ms = 30;
  link.threshold = 100000;  // a loaded machine may delay the peer's answer by many periods
  link_start_watch_thread(link);
  char request[] = "<VERSION>";
  link_send(link, request, 9);
  std::memset(request, 'x', sizeof request);  // the caller may reuse its buffer at once
  // Takes the original request and two re-sends before it answers, so link_receive can only return
  // after the watch thread has re-sent twice.
  std::thread adapter([this] {
    EXPECT_EQ(peer.receive(), "<VERSION>");
    EXPECT_EQ(peer.receive(), "<VERSION>") << "re-sent after a period";
    EXPECT_EQ(peer.receive(), "<VERSION>");
    peer.answer("<VERSION> late");
  });
  char buf[32];
  EXPECT_EQ(link_receive(link, buf, sizeof buf), 14);
  adapter.join();
  EXPECT_STREQ(buf, "<VERSION> late");
  EXPECT_EQ(link.periods, 0);
  // A lower bound, because further re-sends may go out before the answer is read.
  EXPECT_GE(link.sent_count, 3);
}

TEST_F(TargetLinkTest, NoResendWhenAskedNot) {
  link.period_ms = 20;
  link.threshold = 100000;
  link.no_resend = 1;
  link_start_watch_thread(link);
  link_send(link, "<ACK?>", 6);
  std::thread adapter([this] {
    EXPECT_EQ(peer.receive(), "<ACK?>");
    // Five periods give the watch thread five occasions to re-send, so the count of exactly one
    // below means something.
    EXPECT_TRUE(testkit::wait_until([this] { return link.periods >= 5; })) << "periods passed";
    peer.answer("<ACK>");
  });
  char buf[16];
  link_receive(link, buf, sizeof buf);
  adapter.join();
  EXPECT_EQ(link.sent_count, 1);
}

TEST_F(TargetLinkTest, KeepAliveTimeoutWithNonstopIsLoggedAndKeepsGoing) {
  TargetLink trace(kTraceLink);
  ASSERT_TRUE(link_set_target(trace, "127.0.0.1", peer.port()).ok);
  link_open_socket(trace);
  ASSERT_EQ(link_connect(trace), 1);
  std::FILE* log = std::tmpfile();
  trace.file = log;
  trace.period_ms = 10;
  trace.threshold = 3;
  trace.nonstop = 1;
  // Progress characters would otherwise mix with the time-out lines, and the output has to begin
  // with those.
  trace.quiet = 1;
  // The empty hint selects the keep-alive case. The text is a format and gets the number 30
  // whatever the real timing, which here is 3 periods of 10 ms.
  link_set_texts(trace, "Keep-alive timeout (%ld secs), target system no longer responding.\n", "");
  link_start_watch_thread(trace);
  link_send(trace, "<NTR>", 5);
  std::thread adapter([this, &trace] {
    EXPECT_EQ(peer.receive(), "<NTR>");
    // Two time-outs of three periods, the second one reported once a seventh period began.
    EXPECT_TRUE(testkit::wait_until([&trace] { return trace.periods >= 7; })) << "periods passed";
    peer.answer("<TRKAA>");
  });
  // Early enough although the watch thread already runs: periods pass only while link_receive
  // waits, so no time-out can be printed before the capture starts.
  testing::internal::CaptureStdout();
  char buf[64];
  link_receive(trace, buf, sizeof buf);
  const std::string printed = testing::internal::GetCapturedStdout();
  adapter.join();
  // The fixture's helper stops only its own link, so this one is stopped here. The thread must
  // have ended before the log is read back and closed, because it writes there.
  trace.running = 0;
  ASSERT_TRUE(testkit::wait_until([&trace] { return trace.thread_id == 0; })) << "the watch thread ended";
  trace.watch_thread.join();
  link_close_socket(trace);

  const std::string line = "Keep-alive timeout (30 secs), target system no longer responding.\n";
  EXPECT_TRUE(printed.starts_with(line + line)) << printed;
  std::rewind(log);
  char logged[512] = {};
  std::fread(logged, 1, sizeof logged - 1, log);
  std::fclose(log);
  EXPECT_TRUE(std::string(logged).starts_with(line + line)) << logged;
  EXPECT_STREQ(buf, "<TRKAA>");
}

TEST(TargetLinkStream, PendingConnectReportsZeroThenConnected) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

  TargetLink link(kTraceLink);
  link.stream = true;
  ASSERT_TRUE(link_set_target(link, "127.0.0.1", ntohs(a.sin_port)).ok);
  link_open_socket(link);
  link_set_blocking(link, false);
  int connected = 0;
  // Each call either finds the connect still under way and returns 0, or reports 1. No accept is
  // needed for that, as the kernel completes the connection into the listener's queue.
  EXPECT_TRUE(testkit::wait_until([&] { return (connected = link_connect(link)) != 0; }));
  EXPECT_EQ(connected, 1);
  // Back to blocking, so that link_receive waits for the bytes.
  link_set_blocking(link, true);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // The data contains a zero byte, so the result is checked by its count of 6 and not as a string.
  ASSERT_EQ(::write(accepted, "\xC1\x02\x00hi\xC0", 6), 6);
  char buf[16];
  EXPECT_EQ(link_receive(link, buf, sizeof buf), 6);
  EXPECT_EQ(link.waiting, 0);
  ::close(accepted);
  ::close(listener);
  link_close_socket(link);
}

// Each of these ends the process; they run in a child of the test.
class TargetLinkDeathTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh instead of continuing from a bare fork,
  // which matters for code that runs threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A link whose peer is a port where nothing listens.
void open_to_nowhere(TargetLink& link) {
  int port = 0;
  {
    // Leaving the block closes the peer, so the port was just valid but has no socket behind it.
    // Datagrams sent there are refused, and a connected UDP socket reports that as an error.
    Peer gone;
    port = gone.port();
  }
  (void)link_set_target(link, "127.0.0.1", port);  // a dotted address: always taken
  link_open_socket(link);
  link_connect(link);
}

// link_set_last_sent stores the request without sending it, so the first send is made by the watch
// thread, 20 ms into link_receive. It fails there, and the exit runs on the very thread that
// link_exit normally stops.
TEST_F(TargetLinkDeathTest, ResendFailureOnTheWatchThreadEndsTheProgramWithoutWaitingForItself) {
  EXPECT_EXIT(
      {
        alarm(10);  // a watch thread waiting for itself would hang here
        Peer peer;
        TargetLink link;
        (void)link_set_target(link, "127.0.0.1", peer.port());  // a dotted address: always taken
        link_open_socket(link);
        link_connect(link);
        link.period_ms = 20;
        link_start_watch_thread(link);
        const std::vector<char> oversized(70000, 'x');  // more than one datagram can hold
        link_set_last_sent(link, oversized.data(), static_cast<int>(oversized.size()));
        char buf[16];
        link_receive(link, buf, sizeof buf);
      },
      ::testing::ExitedWithCode(1), "FAILED \\(error 10040\\)");
}

// Ten failed receives, each followed by a pause of about 100 ms, take around a second, during
// which the 5 ms period brings many re-sends. The high threshold keeps a time-out from ending the
// program first, also with code 1.
TEST_F(TargetLinkDeathTest, UnreachablePeerFailsAtTheTenthReceiveWhileTheWatchThreadResends) {
  EXPECT_EXIT(
      {
        alarm(20);
        TargetLink link;
        open_to_nowhere(link);
        link.period_ms = 5;  // re-sends race with every socket swap
        link.threshold = 100000;
        link_start_watch_thread(link);
        link_send(link, "<VERSION>", 9);
        char buf[16];
        link_receive(link, buf, sizeof buf);
      },
      ::testing::ExitedWithCode(1), "FAILED \\(connection reset by remote host\\)\\.\n");
}

// Setting waiting by hand makes the watch thread act as if link_receive were running, while this
// thread controls when the new socket is connected. The exit codes tell the failures apart: 2 when
// the first request did not arrive, 3 when no re-send followed the connect, 1 when the link itself
// ended the program.
TEST_F(TargetLinkDeathTest, NoResendOnANewSocketBeforeItIsConnected) {
  // The receive path makes a new socket and only then connects it; a re-send in between would
  // find no peer and end the program.
  EXPECT_EXIT(
      {
        alarm(10);
        Peer peer;
        TargetLink link;
        (void)link_set_target(link, "127.0.0.1", peer.port());  // a dotted address: always taken
        link_open_socket(link);
        link_connect(link);
        link_send(link, "<VERSION>", 9);
        if (peer.receive() != "<VERSION>") std::_Exit(2);
        link_close_socket(link);
        link_open_socket(link);
        link.period_ms = 5;
        link.threshold = 100000;
        link.waiting = 1;
        link_start_watch_thread(link);
        // Twenty periods in which nothing must happen: no re-send on the unconnected socket.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        link_connect(link);
        if (peer.receive() != "<VERSION>") std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A death test matches standard error only, hence the redirected output. The threshold stays at
// its default of 20, so the time-out comes after about 20 x 10 ms = 200 ms.
TEST_F(TargetLinkDeathTest, SilenceTimesOutWithBothLines) {
  EXPECT_EXIT(
      {
        alarm(10);
        ::dup2(2, 1);  // the time-out lines go to standard output
        Peer peer;
        TargetLink link;
        (void)link_set_target(link, "127.0.0.1", peer.port());  // a dotted address: always taken
        link_open_socket(link);
        link_connect(link);
        link.period_ms = 10;
        link.quiet = 1;
        link_set_texts(link, "timeout.", "Target system not responding.");
        link_start_watch_thread(link);
        link_send(link, "<VERSION>", 9);
        char buf[16];
        link_receive(link, buf, sizeof buf);
      },
      ::testing::ExitedWithCode(1), "timeout\\.\nTarget system not responding\\.\n");
}

// No socket was opened, so link_exit also has to cope with a socket of -1. Code 3 differs from the
// 1 of a link failure and shows that the caller's code is passed on.
TEST_F(TargetLinkDeathTest, ExitFromTheMainThreadStopsTheWatchThreadFirst) {
  EXPECT_EXIT(
      {
        alarm(10);
        TargetLink link;
        link_start_watch_thread(link);
        link_exit(link, 3);
      },
      ::testing::ExitedWithCode(3), "");
}

// The broadcast address is valid dotted text, but a socket without the broadcast option may not
// connect to it. The pattern is anchored at both ends, so nothing else may be printed.
TEST_F(TargetLinkDeathTest, ConnectFailureEndsTessflash) {
  EXPECT_EXIT(
      {
        TargetLink link;
        (void)link_set_target(link, "255.255.255.255", 4000);  // taken; the connect is what is refused
        link_open_socket(link);
        link_connect(link);
      },
      ::testing::ExitedWithCode(1), "^connect\\(\\) failed: Error 100[0-9][0-9]\n$");
}

}  // namespace
}  // namespace tessera
