// The connection pages and the information page in a sheet, on the offscreen platform, against
// the simulated adapter, the FTP test peer and the real tessflash in a private network; each
// window shown is saved as a picture. The program folder of these tests is a package folder
// of the test: a firmhand.ini with adapter types and the maker's MAC prefix, and tessflash.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "scanner/firmhand_package.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_stand_in_page.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/tests/full_temp_base.h"
#include "wizard/ftp_client.h"
#include "wizard/gui/connection_page.h"
#include "wizard/gui/info_page.h"
#include "wizard/gui/multi_connection_page.h"
#include "wizard/gui/wizard_sheet.h"
#include "wizard/sheet_rules.h"

namespace {

namespace fs = std::filesystem;
using tessera::testkit::SaveScreenshot;
using tessera::testkit::WaitFor;

// Compared whole in the tests below. The page gives this one text both for an address that cannot
// be used and for a device that leaves a probe unanswered.
const std::string kCheckFailed =
    "Please enter a valid IP address and port number or check the network connection and try again.";
// A loopback address, shared by the simulated adapter and the FTP peers, because the page takes
// one device address for its probes and for its FTP login. As a number it is 0x7F00003D: 7F is 127
// and 3D is 61.
constexpr const char* kHost = "127.0.0.61";

// A page that stands for every page after the tested ones.
CTooltipPropertyPageEx* Later(int templateId) { return new tessera::testkit::StandInPage(templateId, 109); }

// Fixture for the sheet tests. SetUp prepares the package folder, theApp and the adapter but no
// window, so that a test can still set theApp.ip, bExpert or bRepairMode before it calls
// MakeNormalSheet. The derived fixtures build sheets with other pages on the same base.
class PageWindows : public tessera::testkit::QtFixture {
 protected:
  // Static and inherited, so googletest calls it once for PageWindows and again for each suite of
  // a derived fixture.
  static void SetUpTestSuite() { SetUpQtInPrivateNetwork(); }
  // Neither type names a firmware folder or a hecfile itself; both get them from [default], and
  // without that section neither would be offered. The info= entry of ax320 and the missing
  // description of AX 330 give the multi-flash page one type of each kind to show.
  void SetUp() override {
    package.write("firmhand.ini",
                  "[Settings]\r\nFtpUser=admin\r\nFtpPassword=test-only-pw\r\nVendorMacPrefix=00-11-22\r\n"
                  "[AdapterTypes]\r\nadap00=7|ax320|AX 320|The second model\r\nadap01=8|ax330|AX 330|\r\n"
                  "[ax320]\r\ninfo=ax320.pdf\r\n[default]\r\nfiles=fw\r\nhecfile=hec.bin|hec.bin\r\n");
    package.write("fw/version.txt", "4.30\r\n");
    package.write("hec.bin", "hec");
    // A link stands in for a copy. Where tessflash has not been built the package simply has none,
    // rather than a link that leads nowhere.
    if (fs::exists(TESSERA_PACKAGE_DIR "/tessflash"))
      fs::create_symlink(TESSERA_PACKAGE_DIR "/tessflash", package.file("tessflash"));
    // theApp is global and outlives the test, so the folder has to be set before a page is made
    // that looks for its files there.
    theApp.exeDir = package.path();
    // ftp_timeouts() hands out a reference to one shared set of values; the old ones are kept
    // first so that TearDown can put them back.
    savedTimeouts_ = ftp_timeouts();
    ftp_timeouts() = FtpTimeouts{5000, 10, 10};
    // Port 0 leaves the choice to the system, which is why the tests take the number from
    // adapter->port() and never write it out.
    adapter = std::make_unique<testbed::SimAdapter>(kHost, 0);
  }
  // Puts back the global state that a test may have changed, since the next test in the same
  // process would start with it.
  void TearDown() override {
    // The sheet goes first: its pages and a check that may still run end while the adapter and the
    // fakes they use are alive.
    sheet.reset();
    ftp_timeouts() = savedTimeouts_;
    theApp.ip.clear();
    theApp.bExpert = theApp.bRepairMode = theApp.bMultiFlash30 = theApp.bMultiFlash56 = false;
    theApp.bFtpActive = 0;
  }
  // A normal run's first pages: the connection page, the information page, then the rest.
  void MakeNormalSheet() {
    sheet = std::make_unique<CWizardSheet>(fakes.peers());
    // The sheet owns the pages it is given. These two pointers only look at them and dangle once
    // the sheet is reset.
    connection = new CConnectionPage;
    info = new CInfoPage;
    sheet->AddPage(connection);
    sheet->AddPage(info);
    // 131 is the template of the configuration page. With it in third place a test can tell a step
    // to the information page, 130, from a jump over it.
    sheet->AddPage(Later(131));
    tessera::testkit::ShowWindow(*sheet);
    // Activation is what fills the page's fields, so whatever a test types has to come after this
    // call.
    sheet->SetActivePage(0);
  }
  // Finds a control by its dialog id. The cast gives null when the id belongs to another class of
  // widget, and callers use the result unchecked, so the class named must be the real one.
  template <class Widget>
  Widget* Control(CTooltipPropertyPageEx* page, int id) const {
    return qobject_cast<Widget*>(page->Control(id));
  }
  // Needs the sheet to be there already. The port is the adapter's own even when the address is a
  // bad one, so that the address is the one thing wrong.
  void TypeDevice(const std::string& address) {
    Control<QLineEdit>(connection, 1022)->setText(QString::fromStdString(address));
    Control<QLineEdit>(connection, 1023)->setText(QString::number(adapter->port()));
  }
  // The user and port fields are read-only for the keyboard, but setText still changes them. Call
  // it after the sheet is made, or the page has no fields to fill.
  void UseFtpPeer(const tessera::testkit::FtpPeer& peer) {
    Control<QLineEdit>(connection, 1011)->setText(QString::fromStdString(peer.password()));
    Control<QLineEdit>(connection, 1010)->setText(QString::fromStdString(peer.user()));
    Control<QLineEdit>(connection, 1012)->setText(QString::number(peer.port()));
  }
  // False means that the wait ran out. It is also true when no check was ever started, so tests
  // that need a running one assert CheckRunning first.
  bool CheckEnded() const {
    return WaitFor([this] { return !connection->CheckRunning(); });
  }
  // Gives 0 when no page is active; otherwise 129 is the connection page, 130 the information page
  // and 140 the multi-flash one.
  int ActiveTemplate() const { return sheet->GetActivePage() ? sheet->GetActivePage()->TemplateId() : 0; }
  // toPlainText parts lines with a bare \n, whatever line ends the page's own texts carry, so
  // expected texts are written with \n.
  std::string Output() const {
    return Control<QPlainTextEdit>(connection, 1002)->toPlainText().toStdString();
  }
  // Puts a question to the pages as a sibling page would. No value means that no page answered,
  // which differs from an answer of false: in repair mode PQ_FTP_AVAILABLE is answered with false,
  // on the multi-flash sheet it is not answered at all. Comparing the result with false therefore
  // also proves that there was an answer.
  template <PageQueryId Id>
  std::optional<PageQueryValueOf<Id>> Ask() const {
    PageQueryValueOf<Id> value{};
    if (!sheet->Blackboard().Ask<Id>(value)) return std::nullopt;
    return value;
  }

  tessera::testkit::TempDir package;
  std::unique_ptr<testbed::SimAdapter> adapter;
  // Declared before shell and boxes, which are references into it, and before the sheet, which
  // works with its peers and so must be destroyed earlier.
  FakePeers fakes;
  RecordingShell& shell = fakes.shell;
  ScriptedBoxes& boxes = fakes.boxes;
  std::unique_ptr<CWizardSheet> sheet;
  CConnectionPage* connection = nullptr;
  CInfoPage* info = nullptr;

 private:
  FtpTimeouts savedTimeouts_;
};

// The page fills the address from theApp.ip each time it becomes active, so what was typed over it
// is gone after Back: .99 turns into .20 again.
TEST_F(PageWindows, HandedOverAddressIsShownOnEveryActivation) {
  theApp.ip = "192.168.1.20";
  MakeNormalSheet();
  auto* address = Control<QLineEdit>(connection, 1022);
  EXPECT_EQ(address->text().toStdString(), "192.168.1.20");
  EXPECT_EQ(Control<QLineEdit>(connection, 1023)->text().toStdString(), "4000");
  EXPECT_EQ(Control<QLineEdit>(connection, 1011)->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Control<QRadioButton>(connection, 1400)->isChecked());
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_NEXT});
  SaveScreenshot(*sheet, "connection_page");
  address->setText("192.168.1.99");
  // SetActivePage changes the page without a check. Next would start one, and no device answers at
  // the typed address.
  sheet->SetActivePage(1);
  sheet->PressBack();
  ASSERT_EQ(sheet->GetActivePage(), connection);
  EXPECT_EQ(address->text().toStdString(), "192.168.1.20");
}

TEST_F(PageWindows, WithoutHandOverTheDefaultAddressIsOffered) {
  MakeNormalSheet();
  EXPECT_EQ(Control<QLineEdit>(connection, 1022)->text().toStdString(), "10.10.10.10");
  // The shipped factory password is in the field, but nowhere to be read on the window.
  const std::string password = Control<QLineEdit>(connection, 1011)->text().toStdString();
  // An empty string is found in every text, so the two searches below mean something only when
  // there is a password.
  EXPECT_FALSE(password.empty());
  // displayText is what the field paints: in password mode the mask characters, not the text
  // behind them.
  EXPECT_EQ(Control<QLineEdit>(connection, 1011)->displayText().toStdString().find(password),
            std::string::npos);
  EXPECT_EQ(connection->ToolTipOf(1011).toStdString().find(password), std::string::npos);
}

// The label becomes part of the test's name and of the picture's file name, so it may hold only
// letters, digits and underscores and must differ between cases.
struct ModeCase {
  const char* label;
  bool expert;
};

class CheckButton : public PageWindows, public testing::WithParamInterface<ModeCase> {};

// A check sends four probes, each of which adds a line when answered; a normal run then checks the
// port as a fifth request, while expert mode stops after the four. The adapter's count and the
// text must both fit, so a probe too many shows up in either.
TEST_P(CheckButton, ShowsTheProbeLinesAsTheyComeAndRunsOneCheckAtATime) {
  theApp.bExpert = GetParam().expert;
  MakeNormalSheet();
  TypeDevice(kHost);
  auto* check = Control<QPushButton>(connection, 1000);
  // The first line is on the window while the check still runs.
  check->click();
  // The click returns at once and the check goes on beside the window. That is why the tests wait
  // for its results and do not read them straight after the click.
  EXPECT_TRUE(connection->CheckRunning());
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  check->click();              // a second click starts nothing
  connection->OnWizardNext();  // nor does Next
  ASSERT_TRUE(WaitFor([this] { return Output().find("replied") != std::string::npos; }));
  // One line is there and the check still runs, so the lines come one by one and not together at
  // the end.
  EXPECT_TRUE(connection->CheckRunning());
  SaveScreenshot(*sheet, std::string("connection_check_running_") + GetParam().label);
  ASSERT_TRUE(CheckEnded());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const std::string replied = std::string(kHost) + " replied\n";
  // Exactly four replies also prove that the second click and Next added no probes. The port line
  // ends without a line break.
  std::string expected = replied + replied + replied + replied;
  if (!GetParam().expert) expected += "Checking port " + std::to_string(adapter->port()) + " ... OK";
  EXPECT_EQ(Output(), expected);
  // The port check asks with the same <VERSION> request as the probes, hence 4 + 1 = 5 in a normal
  // run.
  EXPECT_EQ(adapter->request_count("<VERSION>"), GetParam().expert ? 4u : 5u);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(Ask<PQ_DEVICE_CHECKED>(), true);
  EXPECT_EQ(Ask<PQ_IP_TEXT>(), std::string(kHost));
  EXPECT_EQ(Ask<PQ_IP_ADDRESS>(), 0x7F00003Du);
  EXPECT_EQ(Ask<PQ_UDP_PORT>(), adapter->port());
  // The Next pressed during the check was dropped, not kept for later; otherwise the sheet would
  // have moved on by now.
  EXPECT_EQ(ActiveTemplate(), 129);
  SaveScreenshot(*sheet, std::string("connection_check_done_") + GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckButton,
                         testing::Values(ModeCase{"normal", false}, ModeCase{"expert", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Three ways to be no address: a part above 255, a name that cannot be resolved (.invalid is
// reserved for that) and nothing at all. The same page is used for all three, so a failed check
// must leave it ready for another.
TEST_F(PageWindows, AddressThatIsNoneGivesMessage106WithoutProbe) {
  MakeNormalSheet();
  for (const char* typed : {"300.1.1.1", "no-such-device.invalid", ""}) {
    TypeDevice(typed);
    Control<QPushButton>(connection, 1000)->click();
    ASSERT_TRUE(CheckEnded());
    // The message may come a moment after the check has ended, so it is waited for before back()
    // is read.
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts.back(), kCheckFailed) << typed;
    boxes.texts.clear();
  }
  EXPECT_EQ(adapter->requests().size(), 0u);
  EXPECT_EQ(Ask<PQ_DEVICE_CHECKED>(), false);
}

// One row for each way a port field can be wrong and each button that finds it. The message is
// compared whole, since an empty field and a number out of range are told apart.
struct PortFieldCase {
  const char* label;
  int field;  // 1023, the UDP port, or 1012, the FTP port
  const char* typed;
  bool next;  // Next rather than the check button
  const char* message;
};

class PortField : public PageWindows, public testing::WithParamInterface<PortFieldCase> {};

// Port fields are read before a check starts, so the message is there as soon as the press returns
// and nothing has to be waited for.
TEST_P(PortField, ThatHoldsNoPortIsNamedBeforeAnyProbe) {
  const PortFieldCase& c = GetParam();
  MakeNormalSheet();
  TypeDevice(kHost);
  auto* field = Control<QLineEdit>(connection, c.field);
  field->setText(c.typed);
  if (c.next)
    sheet->PressNext();
  else
    Control<QPushButton>(connection, 1000)->click();
  EXPECT_FALSE(connection->CheckRunning());
  EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message});
  // The sheet's own focusWidget names the field that would have the focus even when the window is
  // not the active one, so this works without a painted window.
  EXPECT_EQ(sheet->focusWidget(), field);
  EXPECT_TRUE(Output().empty());
  EXPECT_EQ(ActiveTemplate(), 129);
  EXPECT_EQ(Ask<PQ_DEVICE_CHECKED>(), false);
  // Should a check have started after all, it is given time to end, so that its probes would be in
  // the count below.
  ASSERT_TRUE(CheckEnded());
  EXPECT_EQ(adapter->requests().size(), 0u);
}

// 65536 is the first number past the range, 70000 one well beyond it.
INSTANTIATE_TEST_SUITE_P(
    Fields, PortField,
    testing::Values(
        PortFieldCase{"udp_above_range_check", 1023, "70000", false, "Enter an integer between 0 and 65535."},
        PortFieldCase{"udp_above_range_next", 1023, "70000", true, "Enter an integer between 0 and 65535."},
        PortFieldCase{"udp_empty_next", 1023, "", true, "Please enter an integer."},
        PortFieldCase{"ftp_above_range_next", 1012, "65536", true, "Enter an integer between 0 and 65535."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PageWindows, TabWalksTheControlsInTheOrderOfThePagesData) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  MakeNormalSheet();
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  // Names for the widgets make a wrong stop readable in the failure. Address and passive are named
  // too, though a right walk of eight steps from the address meets neither.
  std::map<const QWidget*, std::string> names;
  const std::pair<int, const char*> controls[] = {
      {1022, "address"},  {1023, "port"},     {1000, "check"},  {1002, "output"}, {1010, "username"},
      {1011, "password"}, {1012, "FTP port"}, {1037, "repair"}, {1400, "active"}, {1401, "passive"}};
  for (const auto& [id, name] : controls) names[connection->Control(id)] = name;
  // The last step lands on the checked radio button of the pair.
  EXPECT_EQ(tessera::testkit::TabWalk(connection->Control(1022), 8, names),
            (std::vector<std::string>{"port", "check", "output", "username", "password", "FTP port", "repair",
                                      "active"}));
}

// The FTP user and port are shown, not typed: Tab reaches them to copy from, their value unselected.
TEST_F(PageWindows, TabShowsTheReadOnlyFtpFieldsUnselected) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  MakeNormalSheet();
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  // Each pair is the control before the field in the tab order and the field itself: output to
  // username, password to FTP port.
  for (const auto& [from, to] : {std::pair{1002, 1010}, std::pair{1011, 1012}}) {
    auto* field = Control<QLineEdit>(connection, to);
    ASSERT_TRUE(field->isReadOnly());
    // A field without text has no selection anyway, so the last check would hold for nothing.
    ASSERT_FALSE(field->text().isEmpty());
    connection->Control(from)->setFocus(Qt::TabFocusReason);
    // The key has to go through the real focus change: a QLineEdit reached by Tab normally selects
    // its whole text, which is what must not happen here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(field->hasSelectedText()) << to;
  }
}

// A button that is disabled while it has the focus makes Qt hand the focus on along the tab order.
// The password field lies on that way, past the output and the read-only username, and a further
// Space would be typed into it.
TEST_F(PageWindows, SpaceOnCheckDeviceKeepsTheFocusOnTheButtonForTheNextCheck) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window takes no keys";
  MakeNormalSheet();
  ASSERT_TRUE(tessera::testkit::ActivateWindow(*sheet));
  TypeDevice(kHost);
  auto* check = Control<QPushButton>(connection, 1000);
  check->setFocus();
  auto* password = Control<QLineEdit>(connection, 1011);
  const QString typed = password->text();
  QTest::keyClick(check, Qt::Key_Space);
  EXPECT_TRUE(connection->CheckRunning());
  // A key pressed while the check runs types over no field.
  QWidget* during = QApplication::focusWidget();
  // Null passes as well: during the check there may be no widget with the focus, and then there is
  // none to send a key to.
  EXPECT_EQ(qobject_cast<QLineEdit*>(during), nullptr);
  if (during) QTest::keyClick(during, Qt::Key_Space);
  EXPECT_EQ(password->text(), typed);
  ASSERT_TRUE(CheckEnded());
  EXPECT_TRUE(boxes.texts.empty());
  // The focus is back on the button, so that another Space starts the next check.
  EXPECT_EQ(QApplication::focusWidget(), check);
}

TEST_F(PageWindows, OutputBoxShowsAWholeCheckAtTheDefaultSize) {
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "an unshown window is not laid out";
  MakeNormalSheet();
  auto* output = Control<QPlainTextEdit>(connection, 1002);
  DeviceAddress device;
  const std::string replied = ReplyLine(device);
  // The text is built with the program's own line functions, so the test follows their wording:
  // four replies and one port line make five lines. Their \r\n is turned into \n so that no line
  // is counted twice.
  output->setPlainText(QString::fromStdString(replied + replied + replied + replied + PortCheckLine(4000) +
                                              PortCheckResult(true))
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // Nothing of the box is cut off by the page (the sheet takes the page's height through the
  // window thread's events), and the box holds all five lines without scrolling.
  EXPECT_TRUE(WaitFor([output] { return output->visibleRegion().boundingRect().size() == output->size(); }));
  // The document keeps its margin above and below the text, hence twice.
  const int margins = 2 * static_cast<int>(output->document()->documentMargin());
  // Whole lines that fit, rounded down. With a margin of 4 and a line spacing of 17, a height of
  // 93 gives (93 - 8) / 17 = 5, while 92 gives 4 and fails.
  EXPECT_GE((output->viewport()->height() - margins) / output->fontMetrics().lineSpacing(), 5);
  EXPECT_EQ(output->verticalScrollBar()->maximum(), 0);
  SaveScreenshot(*sheet, "connection_page_five_lines");
}

// One missing answer is enough to fail a check, even after three good ones.
TEST_F(PageWindows, DeviceAnsweringThreeOfFourProbesFailsTheCheck) {
  MakeNormalSheet();
  TypeDevice(kHost);
  Control<QPushButton>(connection, 1000)->click();
  // Three line breaks mean three answered probes. The adapter is silenced in the pause before the
  // fourth, which then finds no answer.
  ASSERT_TRUE(WaitFor([this] {
    const std::string shown = Output();
    return std::count(shown.begin(), shown.end(), '\n') >= 3;
  }));
  testbed::FaultPlan plan;
  plan.silent = true;
  adapter->set_fault_plan(plan);
  ASSERT_TRUE(CheckEnded());
  ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kCheckFailed});
  EXPECT_NE(Output().find("Failed to connect to 127.0.0.61, last error was: 0"), std::string::npos)
      << Output();
  // The port is checked only after four replies, so a failed check never gets that far.
  EXPECT_EQ(Output().find("Checking port"), std::string::npos);
}

TEST_F(PageWindows, ClosingTheWindowDuringACheckEndsItInOrder) {
  testbed::FaultPlan plan;
  plan.silent = true;
  // Set before the click, so that not even the first probe is answered.
  adapter->set_fault_plan(plan);
  MakeNormalSheet();
  TypeDevice(kHost);
  Control<QPushButton>(connection, 1000)->click();
  ASSERT_TRUE(WaitFor([this] { return Output().find("Failed to connect") != std::string::npos; }));
  // One failed probe does not end the check at once; it is still busy, which is the state the
  // window has to be closed in.
  ASSERT_TRUE(connection->CheckRunning());
  sheet->PressCancel();
  sheet.reset();  // the pages go with the sheet, the check with its page
  // A check that ends with its page must report nothing: its message would open after the window
  // has gone.
  EXPECT_TRUE(boxes.texts.empty());
  // The wait cursor belongs to the whole application and not to the window, so it would stay
  // behind if the ended check did not take it back.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PageWindows, RepairGoesToTheConfigurationPageWithoutProbe) {
  // Read when the page is made ready, so it has to be set before the sheet.
  theApp.bRepairMode = true;
  MakeNormalSheet();
  // The box shows the mode but cannot be cleared, and the password is closed because no login
  // takes place.
  EXPECT_TRUE(Control<QCheckBox>(connection, 1037)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(connection, 1037)->isEnabled());
  EXPECT_FALSE(Control<QLineEdit>(connection, 1011)->isEnabled());
  SaveScreenshot(*sheet, "connection_page_repair");
  // The address is checked as in a normal run: one that is none keeps the page.
  for (const char* typed : {"", "300.1.1.1"}) {
    TypeDevice(typed);
    sheet->PressNext();
    ASSERT_TRUE(CheckEnded());
    EXPECT_EQ(ActiveTemplate(), 129) << typed;
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kCheckFailed}) << typed;
    boxes.texts.clear();
  }
  TypeDevice(kHost);
  sheet->PressNext();
  ASSERT_TRUE(WaitFor([this] { return ActiveTemplate() == 131; }));
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(adapter->requests().size(), 0u);
  // In repair mode a usable address alone counts as checked: the adapter has had no request, yet
  // the answer is true.
  EXPECT_EQ(Ask<PQ_DEVICE_CHECKED>(), true);
  EXPECT_EQ(Ask<PQ_REPAIR_DEVICE>(), true);
  EXPECT_EQ(Ask<PQ_FTP_AVAILABLE>(), false);
  EXPECT_FALSE(info->HasWindow());  // jumped over: it answers nothing
  EXPECT_FALSE(Ask<PQ_FIRMWARE_VERSION>().has_value());
}

// FTP is not needed to go on. A refused login gives one message and then the information page,
// which still reads the MAC address from the device and leaves only the firmware version out.
TEST_F(PageWindows, RefusedFtpLoginIsShownAndTheWizardGoesOn) {
  tessera::testkit::TempDir device;
  tessera::testkit::FtpPeer peer({kHost, device.path(), {"refuse-login"}});
  MakeNormalSheet();
  TypeDevice(kHost);
  UseFtpPeer(peer);
  sheet->PressNext();
  ASSERT_TRUE(WaitFor([this] { return ActiveTemplate() == 130; }));
  ASSERT_EQ(boxes.texts.size(), 1u);
  // rfind with position 0 looks at the start of the text only, so 0 means that the message begins
  // with these words.
  EXPECT_EQ(boxes.texts[0].rfind("FTP-Error: ", 0), 0u) << boxes.texts[0];
  // The message is shown to the user, so the password that was refused must not be part of it.
  EXPECT_EQ(boxes.texts[0].find(peer.password()), std::string::npos);
  EXPECT_EQ(Ask<PQ_FTP_AVAILABLE>(), false);
  EXPECT_EQ(Control<QLineEdit>(info, 1006)->text().toStdString(), "Not available");
  EXPECT_EQ(Control<QLineEdit>(info, 1027)->text().toStdString(), "00-11-22-33-44-55");
  SaveScreenshot(*sheet, "info_page_without_ftp");
}

struct FtpModeCase {
  const char* label;
  bool active;
};

class FtpMode : public PageWindows, public testing::WithParamInterface<FtpModeCase> {};

// The mode chosen on the connection page must reach the login and the later reading of the version
// alike. The peer's record of commands covers both.
TEST_P(FtpMode, ChosenModeIsCarriedToTheLaterFtpOperations) {
  tessera::testkit::TempDir device;
  // The version shown on the information page comes from this file by way of FTP, so seeing 4.25
  // proves a transfer and not just a login.
  device.write("flash/version.txt", "4.25\r\n");
  tessera::testkit::FtpPeer peer({kHost, device.path(), {}});
  MakeNormalSheet();
  TypeDevice(kHost);
  UseFtpPeer(peer);
  // The active button is the one checked at the start, so the passive case also shows that a
  // changed choice is taken over.
  Control<QRadioButton>(connection, GetParam().active ? 1400 : 1401)->setChecked(true);
  sheet->PressNext();
  ASSERT_TRUE(WaitFor([this] { return ActiveTemplate() == 130; }));
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(theApp.bFtpActive, GetParam().active ? 1 : 0);
  EXPECT_EQ(Ask<PQ_FTP_AVAILABLE>(), true);
  // Only the first four characters are compared; what may follow the number is not this test's
  // matter.
  EXPECT_EQ(Control<QLineEdit>(info, 1006)->text().toStdString().substr(0, 4), "4.25");
  EXPECT_EQ(Ask<PQ_FIRMWARE_VERSION>().value_or("").substr(0, 4), "4.25");
  // In FTP the client asks for active mode with PORT or EPRT and for passive mode with PASV or
  // EPSV. Both flags are checked, so a fall back to the other mode after a failed try would be
  // noticed.
  bool passive = false, active = false;
  for (const std::string& command : peer.commands()) {
    passive = passive || command.rfind("PASV", 0) == 0 || command.rfind("EPSV", 0) == 0;
    active = active || command.rfind("PORT", 0) == 0 || command.rfind("EPRT", 0) == 0;
  }
  EXPECT_EQ(active, GetParam().active);
  EXPECT_EQ(passive, !GetParam().active);
  SaveScreenshot(*sheet, std::string("info_page_") + GetParam().label);

  // Back on the connection page, a check alone leaves the tested login as it was.
  sheet->PressBack();
  ASSERT_EQ(ActiveTemplate(), 129);
  Control<QPushButton>(connection, 1000)->click();
  ASSERT_TRUE(CheckEnded());
  EXPECT_EQ(Ask<PQ_FTP_AVAILABLE>(), true);
}

INSTANTIATE_TEST_SUITE_P(Ftp, FtpMode,
                         testing::Values(FtpModeCase{"active", true}, FtpModeCase{"passive", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The information page behind a page that answers as the connection page would.
class AnsweringPage : public CTooltipPropertyPageEx {
 public:
  // 129 is the template of the real connection page, whose place this page takes.
  AnsweringPage() : CTooltipPropertyPageEx(129, 104) {}
  // Answers what the information page needs to know about the device. A return of 0 leaves a
  // question open for other pages, as for those this page does not list.
  int OnQuerySiblings(PageQuery& query) override {
    switch (query.id()) {
      case PQ_IP_ADDRESS:
        return query.Answer<PQ_IP_ADDRESS>(0x7F00003D);
      case PQ_IP_TEXT:
        return query.Answer<PQ_IP_TEXT>(kHost);
      case PQ_DEVICE_CHECKED:
        return query.Answer<PQ_DEVICE_CHECKED>(checked);
      case PQ_DEFAULT_IP:
        return query.Answer<PQ_DEFAULT_IP>(defaultIp);
      case PQ_UDP_PORT:
        return query.Answer<PQ_UDP_PORT>(port);
      case PQ_FTP_AVAILABLE:
        return query.Answer<PQ_FTP_AVAILABLE>(false);
      default:
        return 0;
    }
  }
  bool checked = true;
  bool defaultIp = false;
  // Without use until MakeInfoSheet puts the adapter's port in; the test with an unchecked device
  // leaves it at 0, as nothing is read there.
  int port = 0;
};

// shown is the text of the MAC field and red its colour. defaultIp says whether the device answers
// at the default address, which decides about the colour of a foreign MAC.
struct MacCase {
  const char* label;
  const char* reported;  // null: the device is silent
  bool defaultIp;
  const char* shown;
  bool red;
};

class InfoWindow : public PageWindows, public testing::WithParamInterface<MacCase> {
 protected:
  // The information page asks its questions when it is activated, so the answers must be set
  // before the last line here, and the adapter must be set up before this call.
  void MakeInfoSheet(bool defaultIp) {
    sheet = std::make_unique<CWizardSheet>(fakes.peers());
    answering = new AnsweringPage;
    answering->defaultIp = defaultIp;
    answering->port = adapter->port();
    info = new CInfoPage;
    sheet->AddPage(answering);
    sheet->AddPage(info);
    sheet->AddPage(Later(131));
    tessera::testkit::ShowWindow(*sheet);
    sheet->SetActivePage(0);
    sheet->SetActivePage(1);
  }
  AnsweringPage* answering = nullptr;
};

TEST_P(InfoWindow, MacColourByPrefixAndAddressAndTheVersions) {
  const MacCase& c = GetParam();
  if (c.reported) {
    // The configuration is taken, changed in one place and given back, so everything else about
    // the adapter stays as it was.
    auto config = adapter->config();
    config.syspar_datagrams = testbed::syspar_answer(c.reported);
    adapter->set_config(config);
  } else {
    testbed::FaultPlan plan;
    plan.silent = true;
    adapter->set_fault_plan(plan);
    // tessflash gives up on a silent device after its re-sends; short periods make that quick.
    setenv("TESSFLASH_TEST_PERIOD_MS", "200", 1);
  }
  MakeInfoSheet(c.defaultIp);
  ASSERT_EQ(sheet->GetActivePage(), info);
  auto* mac = Control<QLineEdit>(info, 1027);
  // Read without a wait: the information page has done its reading by the time its activation
  // returns.
  EXPECT_EQ(mac->text().toStdString(), c.shown);
  // Red marks a MAC outside the maker's prefix, 00-11-22 in this package. 0A-0B-0C-0D-0E-0F is red
  // at an ordinary address and black at the default one; a device that gives no MAC has its text
  // in black.
  EXPECT_EQ(mac->palette().color(QPalette::Text), c.red ? QColor(255, 0, 0) : QColor(0, 0, 0));
  EXPECT_EQ(Control<QLineEdit>(info, 1009)->text().toStdString(), c.reported ? "1.23" : "");
  EXPECT_EQ(Control<QLineEdit>(info, 1006)->text().toStdString(), "Not available");
  // For a silent device the version is answered with an empty text, not left unanswered.
  EXPECT_EQ(Ask<PQ_ROM_VERSION>(), std::string(c.reported ? "1.23" : ""));
  SaveScreenshot(*sheet, std::string("info_page_") + c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Info, InfoWindow,
    testing::Values(MacCase{"makers_mac", "00-11-22-33-44-55", false, "00-11-22-33-44-55", false},
                    MacCase{"foreign_mac", "0A-0B-0C-0D-0E-0F", false, "0A-0B-0C-0D-0E-0F", true},
                    MacCase{"foreign_mac_at_default", "0A-0B-0C-0D-0E-0F", true, "0A-0B-0C-0D-0E-0F", false},
                    MacCase{"silent_device", nullptr, false, "Not available", false}),
    [](const auto& info) { return std::string(info.param.label); });

// An unchecked device leaves "n/a" in the version field, unlike "Not available" for one that was
// asked in vain. The sheet is never shown, as activation alone fills the fields.
TEST_F(InfoWindow, UncheckedDeviceIsNotRead) {
  sheet = std::make_unique<CWizardSheet>(fakes.peers());
  answering = new AnsweringPage;
  answering->checked = false;
  info = new CInfoPage;
  sheet->AddPage(answering);
  sheet->AddPage(info);
  sheet->SetActivePage(0);
  sheet->SetActivePage(1);
  EXPECT_EQ(Control<QLineEdit>(info, 1006)->text().toStdString(), "n/a");
  EXPECT_EQ(Control<QLineEdit>(info, 1027)->text().toStdString(), "");
  EXPECT_EQ(adapter->requests().size(), 0u);
}

// Ticking the box replaces Back and Next by Finish, and clearing it brings both back, so the
// choice can be undone until Finish is pressed.
TEST_F(InfoWindow, ConfigureBoxTurnsTheButtonsIntoFinishWhichOpensTheDevicesPage) {
  MakeInfoSheet(false);
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  auto* configure = Control<QCheckBox>(info, 1023);
  configure->click();
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_FINISH});
  configure->click();
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
  configure->click();
  // The shell notes the URL even when it is told to fail, so one press shows both the address
  // opened and the message about the failure.
  shell.openSucceeds = false;
  sheet->PressFinish();
  EXPECT_EQ(shell.urls, std::vector<std::string>{std::string("http://") + kHost});
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to launch external configuration."});
}

// The multi-flash runs' first page, with the adapter types of this program folder's
// firmhand.ini.
class MultiWindow : public PageWindows {
 protected:
  void SetUp() override {
    PageWindows::SetUp();
    // A skip in the base class ends only that function and comes back here; without this line a
    // sheet would be built on a half-made fixture.
    if (IsSkipped()) return;
    // A variable that is not set is kept as an empty text, since a std::string cannot be made from
    // null.
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    // The page makes its temporary folder on activation, so the variable must point to the test's
    // own folder before the sheet is made.
    setenv("TMPDIR", temp.path().c_str(), 1);
    theApp.bMultiFlash30 = true;
    MakeMultiSheet();
  }
  // The multi-flash connection page and a stand-in for the page after it, shown.
  void MakeMultiSheet() {
    sheet = std::make_unique<CWizardSheet>(fakes.peers());
    multi = new CMultiConnectionPage;
    sheet->AddPage(multi);
    sheet->AddPage(Later(139));
    tessera::testkit::ShowWindow(*sheet);
    sheet->SetActivePage(0);
  }
  void TearDown() override {
    // The base goes first because it destroys the sheet, and with it the page removes its folder
    // while the test's own temporary folder still exists.
    PageWindows::TearDown();
    setenv("TMPDIR", savedTmp_.c_str(), 1);
  }
  std::string TempDirAnswer() const { return Ask<PQ_TEMP_DIR>().value_or(""); }

  // Members of this class are destroyed before those of the base, so the sheet must already be
  // gone by then; TearDown sees to that.
  tessera::testkit::TempDir temp;
  CMultiConnectionPage* multi = nullptr;
  std::string savedTmp_;
};

TEST_F(MultiWindow, PlaceholderTypeListAndTemporaryDirectory) {
  auto* types = Control<QComboBox>(multi, 1014);
  // The placeholder and the two types of the package.
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->currentIndex(), 0);
  EXPECT_EQ(types->itemText(0).toStdString(), "--- Choose your model from this list ---");
  EXPECT_EQ(types->itemText(1).toStdString(), "AX 320");
  EXPECT_EQ(sheet->GetWizardButtons(), 0u);  // Back and Next wait for a type
  EXPECT_FALSE(Control<QLineEdit>(multi, 1022)->isVisible());
  const std::string first = TempDirAnswer();
  EXPECT_TRUE(fs::is_directory(first));
  // The folder lies directly under TMPDIR and not somewhere deeper.
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(temp.path()));
  SaveScreenshot(*sheet, "multi_connection_page");

  types->setCurrentIndex(1);
  EXPECT_EQ(sheet->GetWizardButtons(), unsigned{PSWIZB_NEXT});
  EXPECT_EQ(Control<QLabel>(multi, 1015)->text().toStdString(), "The second model");
  // The label appears for AX 320, whose section names an info file, and goes again for AX 330,
  // which has none. isVisibleTo asks about the label itself, whether or not the window is on the
  // screen.
  EXPECT_TRUE(Control<QLabel>(multi, 1050)->isVisibleTo(multi));
  const AdapterTypeEntry* chosen = nullptr;
  ASSERT_TRUE(sheet->Blackboard().Ask<PQ_ADAPTER_TYPE>(chosen));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->section, "ax320");
  SaveScreenshot(*sheet, "multi_connection_page_type");
  types->setCurrentIndex(2);
  EXPECT_FALSE(Control<QLabel>(multi, 1050)->isVisibleTo(multi));

  // No device is probed here: Next leads on at once, with the default address and port as the
  // answers.
  sheet->PressNext();
  ASSERT_EQ(ActiveTemplate(), 139);
  EXPECT_EQ(Ask<PQ_IP_TEXT>(), std::string("10.10.10.10"));
  EXPECT_EQ(Ask<PQ_UDP_PORT>(), 4000);
  EXPECT_FALSE(Ask<PQ_FTP_AVAILABLE>().has_value());  // the multi page owns no FTP login
  sheet->PressBack();
  // Back activates the page anew: the choice is cleared, the list is filled again without
  // doubling, and the old temporary folder gives way to a new one.
  EXPECT_EQ(types->currentIndex(), 0);
  EXPECT_EQ(types->count(), 3);
  EXPECT_EQ(sheet->GetWizardButtons(), 0u);
  const std::string second = TempDirAnswer();
  EXPECT_FALSE(fs::exists(first));
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::is_directory(second));
  // The last folder goes with the page, so a closed wizard leaves nothing behind.
  sheet.reset();
  EXPECT_FALSE(fs::exists(second));
}

// A run never starts without its temporary folder: Next names it and why it could not be
// made, and the page stays.
TEST_F(MultiWindow, WithoutTheTemporaryFolderNextStays) {
  auto* types = Control<QComboBox>(multi, 1014);
  // The first pass has a good temporary folder and shows that the way is open, so the later
  // refusal can only come from the folder.
  types->setCurrentIndex(1);
  sheet->PressNext();
  ASSERT_EQ(ActiveTemplate(), 139);
  // A base whose path is already so long that a folder below it exceeds the system's limit. It
  // exists, yet nothing can be made in it.
  const std::string full = full_temp_base::Make(temp);
  setenv("TMPDIR", full.c_str(), 1);
  sheet->PressBack();  // the page's activation makes the folder anew
  EXPECT_EQ(TempDirAnswer(), "");
  types->setCurrentIndex(1);
  sheet->PressNext();
  // 140 is the multi-flash page itself.
  EXPECT_EQ(ActiveTemplate(), 140);
  // Every number was tried on the activation; Next starts again at the first.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"The temporary folder " + full +
                                                  "/flash00001 could not be created: File name too long"});
  SaveScreenshot(*sheet, "multi_connection_page_no_temporary_folder");
  setenv("TMPDIR", temp.path().c_str(), 1);
  // Next tries to make the folder again by itself, so once the cause is gone the user need not
  // leave the page and return.
  sheet->PressNext();
  EXPECT_EQ(ActiveTemplate(), 139);
  EXPECT_TRUE(fs::is_directory(TempDirAnswer()));
}

TEST_F(MultiWindow, PackageWithoutTypesSaysWhyAndOffersNone) {
  // The sheet from SetUp was built from the full firmhand.ini; it is dropped so that the new one
  // reads the file written next.
  sheet.reset();
  package.write("firmhand.ini", "[AdapterTypes]\r\nadap00=8|ax330|AX 330|\r\n");
  MakeMultiSheet();
  // Both reasons for the one type stand in a single message. There is no [ax330] section and no
  // [default] to fall back on, so the folder and the hecfile are both missing.
  EXPECT_EQ(boxes.texts,
            std::vector<std::string>{
                package.file("firmhand.ini") +
                " offers no adapter type that can be flashed:\nadap00 (AX 330): [ax330] names no firmware "
                "folder in \"files\".\nadap00 (AX 330): [ax330] names no hecfile."});
  EXPECT_EQ(Control<QComboBox>(multi, 1014)->count(), 1);  // the placeholder alone
  EXPECT_EQ(sheet->GetWizardButtons(), 0u);
}

// Lookout's hand-over command line on the real program: Firmhand opens on its connection page
// with the device's address in the field (the page's trace says so).
TEST(FirmhandProgram, HandOverOpensTheConnectionPageWithTheAddress) {
  const std::string program = TESSERA_PACKAGE_DIR "/firmhand";
  if (!fs::exists(program)) GTEST_SKIP() << "firmhand is not built";
  tessera::testkit::TempDir folder;
  // A folder of its own, so that its flash.log is the test's.
  fs::copy_file(program, folder.file("firmhand"));
  // The copy must be executable to be started, whatever rights the source file has.
  fs::permissions(folder.file("firmhand"), fs::perms::owner_all);
  fs::copy_file(TESSERA_PACKAGE_DIR "/firmhand.ini", folder.file("firmhand.ini"));
  // Sends the trace to standard output, where the test can wait for the page's line.
  folder.write("debug.ini", "[Debug]\nMode=1\nFile=stdout\n");
  DeviceRecord device;
  device.ip = "192.168.1.20";
  tessera::testkit::ChildOptions options;
  options.env = {"QT_QPA_PLATFORM=offscreen", "TESSERA_DEBUG_INI=" + folder.file("debug.ini")};
  // The arguments come from the function that builds the hand-over, not from a text written here,
  // so both sides of the command line are tested together.
  tessera::testkit::ChildProcess firmhand(folder.file("firmhand"), FirmhandArguments(&device), options);
  EXPECT_TRUE(
      firmhand.wait_for_output("CConnectionPage: address 192.168.1.20", tessera::testkit::kGenerousWait))
      << firmhand.output() << firmhand.errors();
  // The wizard would stay open waiting for its user. It is ended and waited for before its folder
  // is removed at the end of the test.
  firmhand.send_signal(SIGTERM);
  firmhand.wait_exit(tessera::testkit::kGenerousWait);
}

}  // namespace
