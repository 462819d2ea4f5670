/*
 * Runs the whole application object without a window: InitInstance gets an argument list, a host
 * that only records what it is asked to do, and a temporary folder that holds flash.log. The
 * host's RunSheet calls back into the test, which is the moment when the log is open and the
 * wizard would be on screen. Whatever a test wants logged or opened during a run therefore goes
 * into onSheet before InitInstance is called, and the results are checked after it returns.
 */
#include "wizard/firmhand_app.h"

#include "tests/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessera::testkit::TempDir;

// Stands in for the user interface. Messages are kept in the order shown, so a test can check both
// their number and their sequence.
class RecordingHost : public AppHost {
 public:
  void ShowMessage(const std::string& text, MessageIcon icon) override { messages.push_back({text, icon}); }
  bool LoadLogo(const std::string& path) override {
    logoPath = path;
    // The run must go on without a logo: the tests still expect the sheet to run and ReleaseLogo
    // to be called after this answer.
    return false;
  }
  void ReleaseLogo() override { logoReleased = true; }
  void RunSheet() override {
    ++sheetRuns;
    if (onSheet) onSheet();
  }
  void OpenDocument(const std::string& path) override { opened.push_back(path); }

  std::vector<std::pair<std::string, MessageIcon>> messages;
  std::string logoPath;
  bool logoReleased = false;
  int sheetRuns = 0;
  // Runs inside RunSheet, between the opening and the closing of the log. Left empty, the sheet
  // closes at once.
  std::function<void()> onSheet;
  std::vector<std::string> opened;
};

struct Flags {
  bool expert, enhanced, mf30, mf56, repair;
  const char* ip;  // not a std::string: GCC 12 warns falsely (-Wmaybe-uninitialized) at the table's clean-up
};

// One command line and the state it must leave. The args leave out the program name, which the
// test puts in front, and messages lists only the icons, in the order shown.
struct CommandLineCase {
  const char* label;
  std::vector<std::string> args;
  bool wizardRuns;
  Flags flags;
  std::vector<MessageIcon> messages;
};

class FirmhandCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(FirmhandCommandLine, SetsTheSwitches) {
  const auto& c = GetParam();
  std::vector<const char*> argv{"firmhand"};
  // The pointers stay valid because the strings belong to the test parameter, which outlives the
  // call.
  for (const auto& a : c.args) argv.push_back(a.c_str());
  TempDir dir;
  RecordingHost host;
  CFirmhandApp app;
  // Set beforehand so that the check below proves that InitInstance clears it, rather than that it
  // merely starts out false.
  app.bMailtrapEnabled = true;
  // The result is false whether the wizard ran or the help ended the run, so only sheetRuns tells
  // the two apart.
  EXPECT_FALSE(app.InitInstance(static_cast<int>(argv.size()), argv.data(), host, dir.path()));
  EXPECT_EQ(host.sheetRuns, c.wizardRuns ? 1 : 0);
  EXPECT_EQ(app.bExpert, c.flags.expert);
  EXPECT_EQ(app.bEnhancedExpert, c.flags.enhanced);
  EXPECT_EQ(app.bMultiFlash30, c.flags.mf30);
  EXPECT_EQ(app.bMultiFlash56, c.flags.mf56);
  EXPECT_EQ(app.bRepairMode, c.flags.repair);
  EXPECT_EQ(app.ip, c.flags.ip);
  EXPECT_TRUE(app.bWriteLog);
  EXPECT_FALSE(app.bMailtrapEnabled);
  std::vector<MessageIcon> icons;
  for (const auto& m : host.messages) icons.push_back(m.second);
  EXPECT_EQ(icons, c.messages);
}

const Flags kNone{false, false, false, false, false, ""};
constexpr auto kEx = MessageIcon::Exclamation;
constexpr auto kPlain = MessageIcon::None;

// The switch -ip takes the next argument whatever it is, so "-ip -e" leaves expert mode off, and
// the last address given wins. Help does not end the parsing: "/? -rf" still sets the repair mode,
// though no sheet runs. The names "--e" and "/ipx:" match no switch and are ignored without a
// message.
INSTANTIATE_TEST_SUITE_P(
    Firmhand, FirmhandCommandLine,
    testing::Values(
        CommandLineCase{"none", {}, true, kNone, {}},
        CommandLineCase{
            "ip_next", {"-ip", "192.168.1.5"}, true, {false, false, false, false, false, "192.168.1.5"}, {}},
        CommandLineCase{"ip_slash_upper",
                        {"/IP", "192.168.1.5"},
                        true,
                        {false, false, false, false, false, "192.168.1.5"},
                        {}},
        CommandLineCase{
            "ip_colon", {"-ip:192.168.1.5"}, true, {false, false, false, false, false, "192.168.1.5"}, {}},
        CommandLineCase{
            "ip_takes_next_whatever", {"-ip", "-e"}, true, {false, false, false, false, false, "-e"}, {}},
        CommandLineCase{"ip_twice",
                        {"-ip", "1.2.3.4", "/ip:5.6.7.8"},
                        true,
                        {false, false, false, false, false, "5.6.7.8"},
                        {}},
        CommandLineCase{"ip_without_value", {"-ip"}, true, kNone, {}},
        CommandLineCase{"expert_upper", {"-E"}, true, {true, false, false, false, false, ""}, {}},
        CommandLineCase{"expert_long", {"/expert"}, true, {true, false, false, false, false, ""}, {}},
        CommandLineCase{"enhanced", {"-ee"}, true, {true, true, false, false, false, ""}, {kEx}},
        CommandLineCase{
            "enhanced_then_help", {"-ee", "-?"}, false, {true, true, false, false, false, ""}, {kEx, kPlain}},
        CommandLineCase{
            "help_then_more", {"/?", "-rf"}, false, {false, false, false, false, true, ""}, {kPlain}},
        CommandLineCase{
            "both_multiflash", {"-prism", "-prism56"}, true, {true, true, true, true, false, ""}, {}},
        CommandLineCase{"mf56", {"-mf56"}, true, {true, true, false, true, false, ""}, {}},
        CommandLineCase{"mf", {"-MF"}, true, {true, true, true, false, false, ""}, {}},
        CommandLineCase{"repair", {"-repair"}, true, {false, false, false, false, true, ""}, {}},
        CommandLineCase{"unknown_and_plain", {"-x", "plain", "--e", "/ipx:1.2.3.4"}, true, kNone, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Firmhand, HelpShowsTheUsageAndWritesNoLog) {
  TempDir dir;
  RecordingHost host;
  CFirmhandApp app;
  const char* argv[] = {"firmhand", "-?"};
  app.InitInstance(2, argv, host, dir.path());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first, "Arguments:\n-e to enable expert mode\n-? to show this dialog.");
  // bWriteLog is true after a help run too, so the flag alone does not mean that a log file
  // exists.
  EXPECT_FALSE(std::filesystem::exists(dir.file("flash.log")));
}

TEST(Firmhand, EachRunEmptiesTheLogAndClosesItAfterTheSheet) {
  TempDir dir;
  // Old content makes the difference between emptying the log and appending to it visible.
  dir.write("flash.log", "left over from an earlier run\n");
  RecordingHost host;
  CFirmhandApp app;
  host.onSheet = [&app] {
    app.Log("  first line \t");
    app.Log(std::string("second"));
    app.Log(static_cast<const char*>(nullptr));
    app.LogRes(103);
    app.LogRaw("raw\r\n", 5);
    // A null pointer adds no bytes, even with a length of 4: the log ends with the raw text before
    // it.
    app.LogRaw(nullptr, 4);
  };
  const char* argv[] = {"firmhand"};
  app.InitInstance(1, argv, host, dir.path());
  // The log is closed by now, so this line must vanish without harm.
  app.Log("after the sheet closed");
  EXPECT_EQ(dir.read("flash.log"), "first line\nsecond\nError!\nraw\r\n");
  EXPECT_EQ(host.logoPath, dir.file("logo.gif"));
  EXPECT_TRUE(host.logoReleased);
}

TEST(Firmhand, LinesOfTwoThreadsStayWhole) {
  TempDir dir;
  RecordingHost host;
  CFirmhandApp app;
  const char* argv[] = {"firmhand"};
  host.onSheet = [&app] {
    const auto writer = [&app](const std::string& line) {
      for (int i = 0; i < 500; ++i) app.Log(line);
    };
    // The two lengths differ, so a line cut short or mixed from both threads equals neither
    // expected string.
    std::thread window(writer, std::string(100, 'w'));
    std::thread flash(writer, std::string(150, 'f'));
    // Both threads must end before the sheet returns, because the log is closed right after it and
    // a thread still joinable at its destruction would end the process.
    window.join();
    flash.join();
  };
  app.InitInstance(1, argv, host, dir.path());
  std::istringstream log(dir.read("flash.log"));
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines)
    EXPECT_TRUE(line == std::string(100, 'w') || line == std::string(150, 'f')) << line.size();
  EXPECT_EQ(lines, 1000);
}

TEST(Firmhand, UnwritableFolderLeavesLoggingOff) {
  TempDir dir;
  RecordingHost host;
  CFirmhandApp app;
  const char* argv[] = {"firmhand"};
  host.onSheet = [&app] { app.Log("nowhere"); };
  // The parent folders do not exist, so the log cannot be created. The wizard must still run, and
  // the Log call inside the sheet must do nothing.
  app.InitInstance(1, argv, host, dir.file("no/such/folder"));
  EXPECT_EQ(host.sheetRuns, 1);
}

TEST(Firmhand, HelpFileOpensOnlyWhenSet) {
  TempDir dir;
  RecordingHost host;
  CFirmhandApp app;
  const char* argv[] = {"firmhand"};
  host.onSheet = [&app] {
    app.WinHelp();
    app.SetHelpFile(nullptr);
    app.WinHelp();
    app.SetHelpFile("/pkg/firmhand.html");
    app.WinHelp();
  };
  app.InitInstance(1, argv, host, dir.path());
  // Of three calls only the last opens a document: with no help file set, or with a null one,
  // WinHelp asks nothing of the host.
  EXPECT_EQ(host.opened, std::vector<std::string>{"/pkg/firmhand.html"});
}

}  // namespace
