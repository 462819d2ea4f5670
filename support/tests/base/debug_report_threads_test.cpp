// Reports from many threads at once share the first configuration load, the settings and
// the network connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/debug_report.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

namespace {

class DebugReportThreads : public ::testing::Test {
 protected:
  tessera::testkit::TempDir dir;
};

TEST_F(DebugReportThreads, ConcurrentReportsShareLoadAndConnection) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the address makes the system choose; getsockname below fetches the number for the
  // ini file.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  dir.write("debug.ini",
            "[Debug]\nMode=winnet\nhost=127.0.0.1\nport=" + std::to_string(ntohs(address.sin_port)) + "\n");
  setenv(kYDbgConfigEnv, dir.file("debug.ini").c_str(), 1);

  constexpr int kThreads = 8;
  constexpr int kReports = 50;
  const std::string one = "YDEBUG|6|report|";
  std::string received;
  // Polls the listener and the accepted connections together, so records are gathered however many
  // connections the reporters open. It stops after 8 * 50 records of 16 bytes, which is 6400
  // bytes. Only this thread touches `received` until the join.
  std::thread reader([&] {
    std::vector<int> peers;
    char buffer[4096];
    while (received.size() < one.size() * kThreads * kReports) {
      std::vector<pollfd> fds{{listener, POLLIN, 0}};
      for (int peer : peers) fds.push_back({peer, POLLIN, 0});
      // Only a failing test waits this long: every record comes at once.
      if (::poll(fds.data(), fds.size(), tessera::testkit::kGenerousWaitMs) <= 0) {
        break;
      }
      if (fds[0].revents & POLLIN) peers.push_back(::accept(listener, nullptr, nullptr));
      // Slot 0 is the listener. A peer accepted in this round is polled from the next one on.
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      }
    }
    for (int peer : peers) ::close(peer);
  });
  // Holds the reporters back until all eight exist, so that their first reports, and with them the
  // first load, fall together.
  std::atomic<bool> go{false};
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t) {
    reporters.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kReports; ++i) {
        YDbgTrace("report\n");
        // Reads the settings between reports, so that queries too run against the load.
        YDbgReportMode(YDBG_WARNING, -1);
      }
    });
  }
  go = true;
  for (auto& r : reporters) r.join();
  reader.join();
  ::close(listener);
  unsetenv(kYDbgConfigEnv);
  std::string expected;
  // A torn, mixed or lost record would break the equality with 400 whole copies.
  for (int i = 0; i < kThreads * kReports; ++i) expected += one;
  EXPECT_EQ(received, expected);
}

TEST_F(DebugReportThreads, SettingsChangeWhileReporting) {
  std::atomic<bool> stop{false};
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  std::thread changer([&] {
    for (int i = 0; i < 200; ++i) {
      // Odd rounds write to the sink and even rounds are silent, while the buffer size climbs from
      // 1024 to 1223 under the running reporters.
      YDbgSetMode(i % 2 ? YDBG_MODE_FILE : 0, sink);
      YDbgSetBufferSize(1024 + i);
      YDbgReportFile(YDBG_INFORMATION, sink);
    }
    stop = true;
  });
  std::vector<std::thread> reporters;
  for (int t = 0; t < 4; ++t) {
    reporters.emplace_back([&] {
      while (!stop) YDbgTrace("x\n");
    });
  }
  // The changer sets `stop` as it ends, which lets the reporters finish. The sink may be closed
  // only after they are joined and the mode no longer names it.
  changer.join();
  for (auto& r : reporters) r.join();
  YDbgSetMode(0, YDBG_FILE_NONE);
  std::fclose(sink);
}

}  // namespace
