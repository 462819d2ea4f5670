/*
 * Checks the wizard's decisions without opening a window: which pages and icons the command line
 * selects, where Next and Back lead, which tips and banner sizes apply, and which help file is
 * named. Most tests feed plain numbers or strings to a free function and compare the answer with a
 * table. The last group covers the blackboard, through which one page asks the others for a value;
 * there pages must first be added, then marked as created, before a question reaches them.
 */
#include "wizard/sheet_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/page_query.h"

namespace {

using tessera::testkit::TempDir;
using P = WizardPage;

// One command line and what must follow from it; args leaves out the program name, which the test
// puts in front.
struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<WizardPage> pages;
  int sheetIcon;
  int pageIcon;
};

// The sheet and its pages have separate icon fields because repair mode gives them different
// icons.
class WizardModes : public testing::TestWithParam<ModeCase> {};

TEST_P(WizardModes, PagesAndIconsFollowTheSwitches) {
  const ModeCase& c = GetParam();
  std::vector<const char*> argv{"firmhand"};
  // argv borrows the characters of c.args, which belongs to the test parameter and so outlives the
  // parse.
  for (const auto& arg : c.args) argv.push_back(arg.c_str());
  CFirmhandApp app;
  ASSERT_TRUE(app.ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
  EXPECT_EQ(PageSet(app), c.pages);
  EXPECT_EQ(SheetIconId(app), c.sheetIcon);
  EXPECT_EQ(PageIconId(app), c.pageIcon);
}

const std::vector<WizardPage> kNormalPages{P::Connection, P::Info, P::Config, P::Flash, P::Finish};

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sheet, WizardModes,
    testing::Values(ModeCase{"normal", {}, kNormalPages, 132, 132},
                    ModeCase{"expert", {"-e"}, kNormalPages, 133, 133},
                    ModeCase{"enhanced_expert", {"-ee"}, kNormalPages, 133, 133},
                    // Repair mode: the pages carry the expert icon, the sheet keeps its own.
                    ModeCase{"repair", {"-rf"}, kNormalPages, 132, 133},
                    ModeCase{"repair_expert", {"-repair", "-expert"}, kNormalPages, 133, 133},
                    ModeCase{"prism", {"-prism"}, {P::MultiConnection, P::MultiFlash30}, 133, 133},
                    ModeCase{"mf56", {"-mf56"}, {P::MultiConnection, P::MultiFlash56}, 133, 133},
                    // Both boxes named: the 30-output box wins.
                    ModeCase{"both", {"-prism56", "-prism"}, {P::MultiConnection, P::MultiFlash30}, 133, 133}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Both multi-flash pages share template 139. Jumps go by template id, and this stays unambiguous
// because the page sets above hold one of the two at most.
TEST(WizardTemplates, EveryPageHasItsTemplateAndTitle) {
  struct Row {
    WizardPage page;
    int templateId;
    int titleId;
    const char* title;
  };
  const Row rows[] = {
      {P::Connection, 129, 104, "Find device"},
      {P::MultiConnection, 140, 104, "Find device"},
      {P::Info, 130, 108, "Information about found device"},
      {P::Config, 131, 109, "Current configuration of device"},
      {P::Flash, 132, 112, "Flashing device"},
      {P::MultiFlash30, 139, 112, "Flashing device"},
      {P::MultiFlash56, 139, 112, "Flashing device"},
      {P::Finish, 134, 144, "Device flashing finished"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TemplateOf(row.page).templateId, row.templateId);
    EXPECT_EQ(TemplateOf(row.page).titleId, row.titleId);
    // Ties the id to the text the user sees, so a renumbered string table fails here even if the
    // ids still agree.
    EXPECT_EQ(firmhand::LoadString(row.titleId), row.title);
  }
  EXPECT_EQ(TemplateSizeOf(132).width, 275);
  EXPECT_EQ(TemplateSizeOf(132).height, 199);
  EXPECT_EQ(TemplateSizeOf(139).width, 399);
  EXPECT_EQ(TemplateSizeOf(139).height, 402);
}

// Finish takes the place of Next: with either finish flag Next is hidden, and
// PSWIZB_DISABLEDFINISH leaves the finish button without being enabled. With no flags at all Next
// is still shown, but greyed.
TEST(WizardButtons, FlagsGiveTheButtonStates) {
  struct Row {
    unsigned flags;
    bool back, nextShown, next, finish;
  };
  const Row rows[] = {
      {0, false, true, false, false},
      {PSWIZB_NEXT, false, true, true, false},
      {PSWIZB_BACK | PSWIZB_NEXT, true, true, true, false},
      {PSWIZB_FINISH, false, false, false, true},
      {PSWIZB_BACK | PSWIZB_FINISH, true, false, false, true},
      {PSWIZB_BACK | PSWIZB_DISABLEDFINISH, true, false, false, false},
  };
  for (const Row& row : rows) {
    const WizardButtonStates states = ButtonStatesOf(row.flags);
    EXPECT_EQ(states.backEnabled, row.back) << row.flags;
    EXPECT_EQ(states.nextShown, row.nextShown) << row.flags;
    EXPECT_EQ(states.nextEnabled, row.next) << row.flags;
    EXPECT_EQ(states.finishEnabled, row.finish) << row.flags;
  }
}

// The arguments are the set's template ids, the current index, the direction and the page
// handler's answer. Answer 0 takes the neighbour in that direction, kStayOnPage refuses the move,
// and another number is looked up as a template id: 131 stands at index 2, so the result is 2 and
// not 0 + 1.
TEST(WizardButtons, NextAndBackMoveByTheHandlersAnswer) {
  const std::vector<int> normal{129, 130, 131, 132, 134};
  EXPECT_EQ(TargetPageIndex(normal, 0, +1, 0), 1);
  EXPECT_EQ(TargetPageIndex(normal, 1, -1, 0), 0);
  EXPECT_EQ(TargetPageIndex(normal, 0, +1, kStayOnPage), 0);
  // Repair: the connection page jumps over the information page to the configuration page.
  EXPECT_EQ(TargetPageIndex(normal, 0, +1, 131), 2);
  // A template the set does not have, and the ends of the set, keep the page.
  EXPECT_EQ(TargetPageIndex(normal, 0, +1, 139), 0);
  // Index 4 is the last page and index 0 the first, so a step outwards returns the same index
  // rather than one outside the set.
  EXPECT_EQ(TargetPageIndex(normal, 4, +1, 0), 4);
  EXPECT_EQ(TargetPageIndex(normal, 0, -1, 0), 0);
}

// String id 0 means that the control has no tip, so a caller can test the result before it loads a
// string.
TEST(WizardToolTips, TheFirstRowOfAControlGivesItsTip) {
  struct Row {
    int control;
    int stringId;
  };
  const Row rows[] = {
      {1022, 128}, {1023, 188}, {1002, 129}, {1000, 130}, {1010, 131}, {1011, 132}, {1037, 151},
      {1014, 133}, {1013, 134}, {1016, 135}, {1017, 169}, {1018, 194}, {1027, 136}, {1006, 137},
      {1007, 139}, {1008, 140}, {1005, 141}, {1030, 142},
      // No row: no tip.
      {1400, 0},   {1401, 0},   {1035, 0},   {1036, 0},   {0, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ToolTipStringId(row.control), row.stringId) << row.control;
  EXPECT_EQ(firmhand::LoadString(ToolTipStringId(1023)),
            "Enter the port number of the device here. The default port is 4000.");
  EXPECT_EQ(kToolTipShowMs, 30000);
  EXPECT_EQ(kToolTipMaxWidth, 300);
}

// The logo keeps 5 from the right edge and 1 from the top: right = 400 - 5 = 395, left = 395 - 100
// = 295, bottom = 1 + 40 = 41.
TEST(WizardBanner, LogoSitsAtTheBannersRightEnd) {
  const PixelRect logo = LogoRect(400, 100, 40);
  EXPECT_EQ(logo.left, 295);
  EXPECT_EQ(logo.right, 395);
  EXPECT_EQ(logo.top, 1);
  EXPECT_EQ(logo.bottom, 41);
}

// The banner needs the logo's height plus 2 and never shrinks: 40 + 2 - 31 = 11, while 10 + 2 - 31
// is negative and gives 0. The pair 29 and 30 marks the exact point where growth starts.
TEST(WizardBanner, ALogoHigherThanTheTitleGrowsTheBannerAndThePage) {
  struct Case {
    int titleBanner;
    int logoHeight;
    int growth;
  };
  const Case cases[] = {{31, 40, 11}, {31, 29, 0}, {31, 30, 1}, {31, 10, 0}, {26, 40, 16}};
  for (const Case& c : cases)
    EXPECT_EQ(LogoBannerGrowth(c.titleBanner, c.logoHeight), c.growth)
        << c.titleBanner << " " << c.logoHeight;
}

// An absent file and an empty entry both give an empty path. A relative entry is joined to the
// package folder with backslashes turned into slashes, and an absolute one is taken as it stands.
// No help file is created here, so the path is returned without the file having to exist.
TEST(WizardHelp, HelpfileOfTheSettingsNamesThePackagesFile) {
  TempDir dir;
  EXPECT_EQ(ReadHelpFile(dir.path()), "");  // no firmhand.ini
  dir.write("firmhand.ini", "[Settings]\r\nHelpfile=\r\n");
  EXPECT_EQ(ReadHelpFile(dir.path()), "");
  dir.write("firmhand.ini", "[Settings]\r\nHelpfile=help.pdf\r\n");
  EXPECT_EQ(ReadHelpFile(dir.path()), dir.file("help.pdf"));
  dir.write("firmhand.ini", "[Settings]\r\nHelpfile=doc\\help.pdf\r\n");
  EXPECT_EQ(ReadHelpFile(dir.path()), dir.file("doc/help.pdf"));
  dir.write("firmhand.ini", "[Settings]\r\nHelpfile=/usr/share/doc/firmhand/help.pdf\r\n");
  EXPECT_EQ(ReadHelpFile(dir.path()), "/usr/share/doc/firmhand/help.pdf");
}

TEST(WizardWebPage, TheDevicesAddressOverHttp) { EXPECT_EQ(DeviceWebAddress("10.10.10.10"), "http://10.10.10.10"); }

// A page as the blackboard sees it: it owns the ids it was given values for.
struct OwnerPage : PageQueryAnswerer {
  // The return value tells whether the page owns the id: 0 for no, non-zero for an answer. An
  // empty ip, or a port of 0, counts as not owned.
  int OnQuerySiblings(PageQuery& query) override {
    ++asked;
    switch (query.id()) {
      case PQ_IP_TEXT:
        return ip.empty() ? 0 : query.Answer<PQ_IP_TEXT>(ip);
      case PQ_UDP_PORT:
        return port ? query.Answer<PQ_UDP_PORT>(port) : 0;
      case PQ_ADAPTER_TYPE:
        // With no selection the owner answers and leaves the asker's value alone.
        return type ? query.Answer<PQ_ADAPTER_TYPE>(type) : 1;
      default:
        return 0;
    }
  }
  std::string ip;
  int port = 0;
  const AdapterTypeEntry* type = nullptr;
  // Counts the questions that reach the page, to tell a page that was not asked from one that
  // declined.
  int asked = 0;
};

TEST(PageBlackboard, TheFirstShownOwnerInPageOrderAnswers) {
  OwnerPage first, second, third;
  first.ip = "192.168.1.20";
  second.ip = "10.10.10.10";
  second.port = 4001;
  third.port = 4002;
  // The board is given pointers, so the pages are declared before it and destroyed after it.
  PageBlackboard board;
  board.Add(&first);
  board.Add(&second);
  board.Add(&third);

  // No page shown yet: nobody answers, the value stays the asker's default.
  int port = 4000;
  EXPECT_FALSE(board.Ask<PQ_UDP_PORT>(port));
  EXPECT_EQ(port, 4000);
  // The sum shows that the board skips pages not yet created, instead of asking them and dropping
  // the answer.
  EXPECT_EQ(first.asked + second.asked + third.asked, 0);

  board.MarkCreated(&third);
  EXPECT_TRUE(board.Ask<PQ_UDP_PORT>(port));
  EXPECT_EQ(port, 4002);

  board.MarkCreated(&second);
  EXPECT_TRUE(board.Ask<PQ_UDP_PORT>(port));
  EXPECT_EQ(port, 4001);  // page order, not the order of showing

  std::string ip;
  EXPECT_TRUE(board.Ask<PQ_IP_TEXT>(ip));
  EXPECT_EQ(ip, "10.10.10.10");  // the first page was never shown
  EXPECT_FALSE(board.IsCreated(&first));
  board.MarkCreated(&first);
  EXPECT_TRUE(board.Ask<PQ_IP_TEXT>(ip));
  EXPECT_EQ(ip, "192.168.1.20");

  // An id no page owns.
  std::string version = "unchanged";
  // All three pages are created by now and all decline, so the result is false and the text stays.
  EXPECT_FALSE(board.Ask<PQ_ROM_VERSION>(version));
  EXPECT_EQ(version, "unchanged");
}

// Being answered and being changed are two things: Ask returns true although the value is still
// the asker's own. The asker must therefore start with a usable default.
TEST(PageBlackboard, AnOwnerWithoutSelectionAnswersWithoutTouchingTheValue) {
  OwnerPage owner;
  PageBlackboard board;
  board.Add(&owner);
  board.MarkCreated(&owner);
  const AdapterTypeEntry asked{};
  // The address of a local entry serves as a marker, and the comparison below is of pointers, not
  // of contents.
  const AdapterTypeEntry* type = &asked;
  EXPECT_TRUE(board.Ask<PQ_ADAPTER_TYPE>(type));
  EXPECT_EQ(type, &asked);
  const AdapterTypeEntry selected{16, "AX 310", "", "AX310", ""};
  owner.type = &selected;
  EXPECT_TRUE(board.Ask<PQ_ADAPTER_TYPE>(type));
  EXPECT_EQ(type, &selected);
}

// The page answers the UDP port question with the FTP port's id. Ask must report no answer and
// leave 4000, or 21 would end up as the wrong port.
TEST(PageBlackboard, AnAnswerToAnotherIdWritesNothing) {
  struct WrongPage : PageQueryAnswerer {
    int OnQuerySiblings(PageQuery& query) override { return query.Answer<PQ_FTP_PORT>(21); }
  } wrong;
  PageBlackboard board;
  board.Add(&wrong);
  board.MarkCreated(&wrong);
  int port = 4000;
  EXPECT_FALSE(board.Ask<PQ_UDP_PORT>(port));
  EXPECT_EQ(port, 4000);
}

}  // namespace
