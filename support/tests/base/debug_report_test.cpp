/*
 * Drives the debug report functions from the caller's side and compares the exact text that
 * reaches a file, a socket, a message-box hook or a report hook. The fixture moves into a
 * temporary directory, where ydebug.txt and debug.ini belong to one test, and points the
 * configuration variable at that debug.ini. Mode, hooks and buffer size outlive a test, so the
 * tear-down resets hooks and mode, and tests that touch the buffer size put it back to 1024
 * themselves. Network tests read records through a loopback listener that keeps its first accepted
 * connection.
 */
#include "support/debug_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

namespace {

// A TCP listener on 127.0.0.1 with a port of the system's choice.
class LoopbackListener {
 public:
  // With port 0 the system picks a free port at bind, and getsockname writes it back into address,
  // where port_ is taken from. The chain stops at the first call that fails, so a caller asking
  // for a fixed port must check listening() first.
  explicit LoopbackListener(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  bool listening() const { return listening_; }
  ~LoopbackListener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  int port() const { return port_; }

  // Everything received until `expected` bytes arrived or nothing came for a long while (only
  // a failing test waits that long).
  std::string receive(std::size_t expected) {
    const int wait_ms = tessera::testkit::kGenerousWaitMs;
    // The first call accepts the reporter's connection and keeps it, so later calls read on in the
    // same stream. Polling first bounds the wait, since accept would block for ever if nobody
    // connected.
    if (peer_ < 0) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, wait_ms) != 1) return {};
      peer_ = ::accept(fd_, nullptr, nullptr);
    }
    std::string data;
    char buffer[4096];
    // TCP may split a record, so pieces are gathered until the count is reached. A piece is
    // appended whole, so the result can be longer than `expected`; zero or less from recv means
    // the peer closed or failed.
    while (data.size() < expected) {
      pollfd pfd{peer_, POLLIN, 0};
      if (::poll(&pfd, 1, wait_ms) != 1) break;
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
  bool listening_ = false;
};

std::vector<std::string> g_box_texts;
// Keeps caption and text as "caption|text" and answers Ignore, so that the report returns and the
// test can go on.
int record_box(const char* text, const char* caption) {
  g_box_texts.push_back(std::string(caption) + "|" + text);
  return YDBG_BOX_IGNORE;
}

class DebugReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = ::getcwd(nullptr, 0);
    old_cwd_ = cwd;
    std::free(cwd);
    // ydebug.txt is named without a directory, so the process has to stand in dir for the tests to
    // find it there.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    setenv(kYDbgConfigEnv, dir.file("debug.ini").c_str(), 1);
    g_box_texts.clear();
    YDbgSetMessageBoxHook(record_box);
  }
  // Clears the hooks before the next test can report through them, and leaves the directory while
  // it still exists: dir is destroyed only after TearDown.
  void TearDown() override {
    YDbgSetMessageBoxHook(nullptr);
    YDbgSetHook(nullptr);
    YDbgSetHookEx(nullptr);
    YDbgSetMode(0, YDBG_FILE_NONE);
    unsetenv(kYDbgConfigEnv);
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
  }
  void configure(const std::string& ini) {
    dir.write("debug.ini", ini);
    YDbgLoadConfig(YDBG_MODE_REGISTRY, YDBG_FILE_REGISTRY);
  }
  std::string old_cwd_;

  tessera::testkit::TempDir dir;
};

struct ConfigCase {
  const char* name;
  const char* ini;  // empty: no configuration file
  const char* ydebug;
};

class ConfigFile : public DebugReportTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFile, DecidesWhatReachesYdebugTxt) {
  if (*GetParam().ini != '\0') dir.write("debug.ini", GetParam().ini);
  YDbgLoadConfig(YDBG_MODE_REGISTRY, YDBG_FILE_REGISTRY);
  YDbgTrace("trace %d\n", 1);
  YDbgWarning("warning\n");
  YDbgError("error\n");
  EXPECT_EQ(dir.read("ydebug.txt"), GetParam().ydebug);
}

// One Mode line governs traces, warnings and errors alike. Numbers are taken in hex and decimal:
// 0x21 is 0x20 plus 1 and gives the same three lines as Mode=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFile,
    ::testing::Values(
        ConfigCase{"NoFile", "", ""},
        ConfigCase{"FileToYdebug", "[Debug]\r\nMode=file\r\nFile=ydebug\r\n", "trace 1\nwarning\nerror\n"},
        ConfigCase{"WordsIgnoreCase", "[debug]\r\nmode=FILE\r\nfile=YDebug\r\n", "trace 1\nwarning\nerror\n"},
        ConfigCase{"FileWithoutTarget", "[Debug]\r\nMode=file\r\n", ""},
        ConfigCase{"None", "[Debug]\r\nMode=none\r\nFile=ydebug\r\n", ""},
        ConfigCase{"NumberWithLoadBitMasked", "[Debug]\r\nMode=0x21\r\nFile=ydebug\r\n",
                   "trace 1\nwarning\nerror\n"},
        ConfigCase{"DecimalNumber", "[Debug]\r\nMode=1\r\nFile=ydebug\r\n", "trace 1\nwarning\nerror\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugReportTest, FirstReportLoadsTheConfigurationOnce) {
  // The child starts afresh, so its first report is the process's first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dir.write("debug.ini", "[Debug]\nMode=file\nFile=ydebug\n");
  // The file switches to Mode=none between the reports, so finding both lines in ydebug.txt shows
  // that the second report did not load again. The child answers by its exit code, the one result
  // the parent can check.
  EXPECT_EXIT(
      {
        YDbgTrace("first\n");
        dir.write("debug.ini", "[Debug]\nMode=none\n");
        YDbgTrace("second\n");
        std::exit(dir.read("ydebug.txt") == "first\nsecond\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DebugReportTest, RegistryBitInSetModeLoadsWithoutRecursion) {
  dir.write("debug.ini", "[Debug]\nMode=0xff\nFile=ydebug\n");
  EXPECT_EQ(YDbgSetMode(YDBG_MODE_REGISTRY, YDBG_FILE_REGISTRY), 1);
  // The stored mode is the configured one less the load bit, so a mode taken from the file cannot
  // ask for another load.
  EXPECT_EQ(YDbgReportMode(YDBG_INFORMATION, -1), 0xff & ~YDBG_MODE_REGISTRY);
  YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_YDEBUG);
  YDbgTrace("x\n");
  EXPECT_EQ(dir.read("ydebug.txt"), "x\n");
}

TEST_F(DebugReportTest, FlagsGivenByTheCallerStillTakeFileAndTargetFromTheConfiguration) {
  dir.write("debug.ini", "[Debug]\nMode=none\nFile=ydebug\n");
  // The caller's YDBG_MODE_FILE wins over Mode=none in the file, while YDBG_FILE_REGISTRY still
  // takes the target from there.
  EXPECT_EQ(YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_REGISTRY), 1);
  YDbgTrace("to the configured file\n");
  EXPECT_EQ(dir.read("ydebug.txt"), "to the configured file\n");

  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  dir.write("debug.ini", "[Debug]\nport=" + std::to_string(listener.port()) + "\n");
  EXPECT_EQ(YDbgLoadConfig(YDBG_MODE_WINNET, YDBG_FILE_NONE), 1);
  YDbgTrace("to the configured port\n");
  EXPECT_EQ(listener.receive(30), "YDEBUG|22|to the configured port|");
}

TEST_F(DebugReportTest, NetworkRecordReachesListener) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  configure("[Debug]\nMode=winnet\nhost=127.0.0.1\nport=" + std::to_string(listener.port()) + "\n");
  // The outer blanks and the last line feed go, and the inner CR LF becomes two blanks: 8 + 2 + 8
  // characters give the 18 in the record.
  YDbgTrace("  line one\r\nline two\n");
  const std::string expected = "YDEBUG|18|line one  line two|";
  EXPECT_EQ(listener.receive(expected.size()), expected);
  // Arrives on the connection already accepted, because receive() accepts just once; a reporter
  // that reconnected would fail here.
  YDbgError("%s", "again");
  EXPECT_EQ(listener.receive(15), "YDEBUG|5|again|");
}

TEST_F(DebugReportTest, NetworkDefaultsToLocalPort962) {
  LoopbackListener listener(962);
  if (!listener.listening()) GTEST_SKIP() << "port 962 needs root or a private network namespace";
  configure("[Debug]\nMode=winnet\n");
  YDbgWarning("default target\n");
  EXPECT_EQ(listener.receive(24), "YDEBUG|14|default target|");
}

TEST_F(DebugReportTest, NetworkTextIsCutAt2047Characters) {
  LoopbackListener listener;
  configure("[Debug]\nMode=0x10\nport=" + std::to_string(listener.port()) + "\n");
  // With a buffer of 1024 the 3000 letters would be replaced by the overflow text before they
  // reached the network.
  YDbgSetBufferSize(8192);
  YDbgTrace("%s", std::string(3000, 'a').c_str());
  YDbgSetBufferSize(1024);
  const std::string record = listener.receive(2047);
  // The length field says 2047 and the record as a whole ends at 2047 too: the prefix takes 12
  // characters, which leaves 2035 letters and no closing bar.
  EXPECT_EQ(record, "YDEBUG|2047|" + std::string(2047 - 12, 'a'));
}

TEST_F(DebugReportTest, NoListenerDropsTheRecordQuickly) {
  int port = 0;
  {
    LoopbackListener closed;
    port = closed.port();
  }
  configure("[Debug]\nMode=winnet\nport=" + std::to_string(port) + "\n");
  YDbgSetNetConnectTimeout(200);
  const auto start = std::chrono::steady_clock::now();
  YDbgTrace("nobody listens\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(DebugReportTest, ConfiguredStreamAndColour) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  YDbgSetMode(YDBG_MODE_FILE | YDBG_MODE_COLOR, stream);
  // In colour mode a leading E or W with its bracketed tag turns into "ERROR: " or "Warning: ",
  // and these texts gain a line feed. The plain YDbgTrace below is written as given.
  YDbgTraceColor("E [net] boom");
  YDbgTraceColor("W [net] careful");
  YDbgTraceColor("plain without marker");
  YDbgTrace("as is");
  // C requires a reposition or flush between writing and reading the same stream.
  std::rewind(stream);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, n), "ERROR: boom\nWarning: careful\nplain without marker\nas is");
}

TEST_F(DebugReportTest, OverlongMessageBecomesOverflowText) {
  YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_YDEBUG);
  // With a buffer of 1024, 1023 characters and the terminator fit. One more and the whole message
  // is replaced, not cut.
  YDbgTrace("%s", std::string(1024, 'x').c_str());
  YDbgTrace("%s", std::string(1023, 'y').c_str());
  EXPECT_EQ(dir.read("ydebug.txt"), "YDbgReport: string too long or io error\r\n" + std::string(1023, 'y'));
  // Both calls answer 1024, so the request for 100 took no effect.
  EXPECT_EQ(YDbgSetBufferSize(100), 1024);
  EXPECT_EQ(YDbgSetBufferSize(1024), 1024);
}

TEST_F(DebugReportTest, SilentTypeStaysSilentAndFlagsReplaceConfiguredMode) {
  YDbgSetMode(0, YDBG_FILE_YDEBUG);
  // A type whose mode is 0 stays silent even when the call itself carries a mode.
  YDbgPrintf(YDBG_INFORMATION, YDBG_MODE_FILE, "silent\n");
  EXPECT_EQ(dir.read("ydebug.txt"), "");
  YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_YDEBUG);
  // Once the type has a mode, the call's flags replace it and do not add to it: the box gets the
  // text and the file nothing.
  YDbgPrintf(YDBG_WARNING, YDBG_MODE_MSGBOX, "boxed\n");
  EXPECT_EQ(dir.read("ydebug.txt"), "");
  ASSERT_EQ(g_box_texts.size(), 1u);
  EXPECT_EQ(
      g_box_texts[0],
      "Velmor Debug Library|Debug Warning!\n\nFile: <file unknown>\nLine: <line unknown>\n\nboxed\n\n\n");
}

TEST_F(DebugReportTest, AssertShowsBaseNameAndLine) {
  YDbgAssert("C:\\src\\lib\\module.cpp", 42);
  YDbgAssert("/home/dev/src/other.cpp", 7);
  ASSERT_EQ(g_box_texts.size(), 2u);
  EXPECT_EQ(
      g_box_texts[0],
      "Velmor Debug Library|Debug Assertion Failed!\n\nFile: module.cpp\nLine: 42\n\nAssertion failed!\n\n");
  EXPECT_NE(g_box_texts[1].find("\n\nFile: other.cpp\nLine: 7\n\n"), std::string::npos);
}

TEST_F(DebugReportTest, AbortInTheBoxEndsTheProgram) {
  EXPECT_EXIT(
      {
        signal(SIGABRT, SIG_IGN);
        YDbgSetMessageBoxHook([](const char*, const char*) { return int{YDBG_BOX_ABORT}; });
        YDbgAssert("f.cpp", 1);
      },
      ::testing::ExitedWithCode(3), "");
}

// The hook lambdas capture nothing and leave their records here, so a test clears it before use.
std::vector<std::string> g_hooked;
TEST_F(DebugReportTest, HooksSeeTheTextAndMayStopTheReport) {
  YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_YDEBUG);
  g_hooked.clear();
  YDbgSetHook([](int type, int, char* text, int size) {
    g_hooked.push_back(std::to_string(type) + ":" + text + ":" + std::to_string(size));
    return 0;
  });
  YDbgWarning("stopped\n");
  EXPECT_EQ(dir.read("ydebug.txt"), "");
  // The plain hook was not taken back, yet the next report adds one record, from this hook alone.
  // Returning 1 lets the text go on to the file, where the 0 above stopped it.
  YDbgSetHookEx([](int, int, char* text, int, int color) {
    g_hooked.push_back(std::string("ex") + std::to_string(color) + text);
    return 1;
  });
  YDbgTraceColor("passed\n");
  EXPECT_EQ(dir.read("ydebug.txt"), "passed\n");
  EXPECT_EQ(g_hooked, (std::vector<std::string>{"1:stopped\n:1024", "ex1passed\n"}));
}

TEST_F(DebugReportTest, HexDumpRows) {
  g_hooked.clear();
  YDbgSetMode(YDBG_MODE_FILE, YDBG_FILE_NONE);
  YDbgSetHook([](int, int, char* text, int) {
    g_hooked.push_back(text);
    return 0;
  });
  // Twenty bytes with the terminating zero: a full row of 16 and a row of 4. The 12 absent bytes
  // are filled with three blanks each to keep the text column in line, and 0x01 and 0x00 show as
  // dots.
  const char data[20] = "0123456789ABCDEF\x01xy";
  YDbgHexDump(data, sizeof data);
  ASSERT_EQ(g_hooked.size(), 2u);
  auto address = [](const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%08lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return std::string(text);
  };
  EXPECT_EQ(g_hooked[0],
            address(data) + "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF\n");
  EXPECT_EQ(g_hooked[1], address(data + 16) + "01 78 79 00 " + std::string(12 * 3, ' ') + ".xy.\n");
}

TEST_F(DebugReportTest, TypeModeAndFileQueries) {
  EXPECT_EQ(YDbgReportMode(4, 1), 0);
  EXPECT_EQ(YDbgReportMode(YDBG_ASSERT, -1), YDBG_MODE_MSGBOX);
  // A call that sets a mode returns the one before it, here 0, and -1 only asks. The file calls
  // below follow the same pattern.
  EXPECT_EQ(YDbgReportMode(YDBG_ERROR, YDBG_MODE_FILE), 0);
  EXPECT_EQ(YDbgReportMode(YDBG_ERROR, -1), YDBG_MODE_FILE);
  EXPECT_EQ(YDbgReportFile(YDBG_ERROR, stderr), nullptr);
  EXPECT_EQ(YDbgReportFile(YDBG_ERROR, YDBG_FILE_QUERY), stderr);
  EXPECT_EQ(YDbgReportFile(-1, stderr), nullptr);
}

TEST_F(DebugReportTest, WindowOutputHasNoTargetOnLinux) {
  YDbgSetMode(YDBG_MODE_WINDOW, YDBG_FILE_NONE);
  YDbgTrace("one\n\nthree\n");
  EXPECT_EQ(logpane_print(nullptr, "one\n\nthree\n"), 1);
  EXPECT_EQ(logpane_line(nullptr, "one"), 0);
  EXPECT_EQ(logpane_start("logpane", "logpane_class", 0), 0);
  EXPECT_EQ(YDbgSetNetHost("127.0.0.1", 962, 9), 1);
}

}  // namespace
