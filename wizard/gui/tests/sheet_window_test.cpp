// Firmhand's sheet and page base on the offscreen platform: the pages of every mode on a
// large screen and on a netbook's, the icons, the banner with its logo, tool tips, Help, the
// buttons and the blackboard.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/gui/multi_flash_page.h"
#include "wizard/gui/oem_gif.h"
#include "wizard/gui/wizard_page.h"
#include "wizard/sheet_rules.h"

namespace {

using tessera::testkit::SaveScreenshot;
using tessera::testkit::ScreenshotSlug;
using tessera::testkit::TempDir;

// Puts the pointer on the screen of that name, where dialogs then open; null when there is
// none.
QScreen* PointAt(const char* name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() != QLatin1String(name)) continue;
    QCursor::setPos(screen->availableGeometry().center());
    return screen;
  }
  return nullptr;
}

class SheetWindow : public tessera::testkit::QtFixture {
 protected:
  // Showing the pages asks the system to forget the device's neighbour entry: in a network of
  // the test's own. The sheets open on the large screen unless a test points at the netbook.
  static void SetUpTestSuite() { SetUpQtInPrivateNetwork(tessera::testkit::kNetbookAndDesktopScreens); }
  void SetUp() override {
    ASSERT_NE(PointAt("desktop"), nullptr);
    theApp.ParseCommandLine(1, kNoArguments);
    // A package with one adapter type that can be flashed, for the pages that list them.
    package.write("firmhand.ini", "[AdapterTypes]\r\nadap00=7|ax320|AX 320|\r\n[ax320]\r\nfiles=fw\r\n"
                                  "hecfile=hec.bin|hec.bin\r\n");
    package.write("fw/version.txt", "4.30\r\n");
    package.write("hec.bin", "hec");
    theApp.exeDir = package.path();
    theApp.helpFile.clear();
  }
  static constexpr const char* kNoArguments[] = {"firmhand", nullptr};
  TempDir package;
  FakePeers fakes;
};

std::vector<int> TemplatesOf(const CWizardSheet& sheet) {
  std::vector<int> templates;
  for (int i = 0; i < sheet.GetPageCount(); ++i) templates.push_back(sheet.GetPage(i)->TemplateId());
  return templates;
}

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<int> templates;
  int sheetIcon;
  int pageIcon;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class SheetModes : public SheetWindow, public testing::WithParamInterface<ModeCase> {};

TEST_P(SheetModes, FirmhandRunsTheSheetWithThePagesOfItsMode) {
  const ModeCase& c = GetParam();
  bool ran = false;
  RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
    ran = true;
    EXPECT_EQ(TemplatesOf(sheet), c.templates);
    EXPECT_EQ(sheet.windowTitle(), "Firmhand");
    EXPECT_EQ(sheet.IconId(), c.sheetIcon);
    for (int i = 0; i < sheet.GetPageCount(); ++i) EXPECT_EQ(sheet.GetPage(i)->IconId(), c.pageIcon);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(sheet.GetPage(0)->HasWindow());
    for (int i = 1; i < sheet.GetPageCount(); ++i) EXPECT_FALSE(sheet.GetPage(i)->HasWindow());
    SaveScreenshot(sheet, std::string("firmhand_") + c.name);
  });
  EXPECT_TRUE(ran);
}

INSTANTIATE_TEST_SUITE_P(Firmhand, SheetModes,
                         testing::Values(ModeCase{"normal", {}, {129, 130, 131, 132, 134}, 132, 132},
                                         ModeCase{"expert", {"-expert"}, {129, 130, 131, 132, 134}, 133, 133},
                                         ModeCase{"repair", {"-repair"}, {129, 130, 131, 132, 134}, 132, 133},
                                         ModeCase{"prism", {"-prism"}, {140, 139}, 133, 133},
                                         ModeCase{"prism56", {"-prism56"}, {140, 139}, 133, 133},
                                         ModeCase{"both", {"-prism56", "-prism"}, {140, 139}, 133, 133}),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                           return std::string(info.param.name);
                         });

// Each page of the sheet in turn, shown as the user moves on to it.
void ForEachPage(CWizardSheet& sheet, const std::function<void(CTooltipPropertyPageEx&)>& check) {
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i);
    ASSERT_TRUE(sheet.SetActivePage(i));
    ASSERT_EQ(sheet.GetActiveIndex(), i);
    QCoreApplication::processEvents();  // the layouts settle
    check(*sheet.GetPage(i));
  }
}

QScrollArea* PageArea(CWizardSheet& sheet) { return sheet.findChild<QScrollArea*>(); }

// The sheet and its buttons lie on the screen's free part, where the user can press them.
void ExpectButtonsOn(const QScreen& screen, CWizardSheet& sheet) {
  const QRect room = screen.availableGeometry();
  EXPECT_TRUE(room.contains(sheet.frameGeometry()));
  for (const QPushButton* button :
       {sheet.backButton(), sheet.nextButton(), sheet.finishButton(), sheet.cancelButton()}) {
    if (!button->isVisible()) continue;
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_TRUE(room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
  }
}

// Every wrapped text of the page has the height its width needs.
void ExpectTextsWhole(const CTooltipPropertyPageEx& page) {
  for (const QLabel* label : page.findChildren<QLabel*>()) {
    if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty()) continue;
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  }
}

// A GIF of width x height pixels in one colour, as a package's logo.gif is: its codes are
// written 3 bits wide, the table cleared after every second pixel so that it never grows.
QByteArray OneColourGif(int width, int height) {
  QByteArray gif("GIF89a");
  const auto word = [&gif](int value) {
    gif.append(static_cast<char>(value & 0xFF));
    gif.append(static_cast<char>((value >> 8) & 0xFF));
  };
  word(width);
  word(height);
  gif.append("\x80\x00\x00", 3);              // a table of 2 colours, background 0
  gif.append("\xF0\xC8\x28\x00\x00\x00", 6);  // (240, 200, 40) and black
  gif.append(',');
  word(0);
  word(0);
  word(width);
  word(height);
  gif.append('\0');
  constexpr int kClear = 4;
  constexpr int kEnd = 5;
  std::vector<int> codes;
  for (int pixel = 0; pixel < width * height; ++pixel) {
    if (pixel % 2 == 0) codes.push_back(kClear);
    codes.push_back(0);
  }
  codes.push_back(kEnd);
  QByteArray data;
  unsigned bits = 0;
  int count = 0;
  for (const int code : codes) {
    bits |= static_cast<unsigned>(code) << count;
    for (count += 3; count >= 8; count -= 8, bits >>= 8) data.append(static_cast<char>(bits & 0xFF));
  }
  if (count > 0) data.append(static_cast<char>(bits & 0xFF));
  gif.append('\x02');  // the codes' least width
  for (qsizetype at = 0; at < data.size(); at += 255) {
    const QByteArray block = data.mid(at, 255);
    gif.append(static_cast<char>(block.size()));
    gif.append(block);
  }
  gif.append('\0');
  gif.append(';');
  return gif;
}

// Where the page's controls below the banner lie, measured from the banner's lower edge, each
// with its class: the layout the user sees.
std::vector<std::string> LayoutBelowBanner(const CTooltipPropertyPageEx& page) {
  const int top = page.BannerStrip()->geometry().bottom() + 1;
  std::vector<std::string> placed;
  for (const QWidget* widget : page.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget == page.BannerStrip() || page.BannerStrip()->isAncestorOf(widget) ||
        widget == static_cast<const QWidget*>(page.LogoWindow()))
      continue;
    const QPoint at = widget->mapTo(&page, QPoint(0, 0));
    placed.push_back(std::string(widget->metaObject()->className()) + " at " + std::to_string(at.x()) + "," +
                     std::to_string(at.y() - top) + " " + std::to_string(widget->width()) + "x" +
                     std::to_string(widget->height()));
  }
  return placed;
}

TEST_P(SheetModes, OnALargeScreenEveryPageHasTheSizeOfTheLargestTemplate) {
  // The sheet is as large as the largest page of its mode and shows it whole, as it always did.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "the sheet is sized when it is shown";
  const ModeCase& c = GetParam();
  RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
    // A page is made when the user first reaches it and may then need more than its template
    // (three columns of whole MACs on the 56-output multi-flash page).
    ForEachPage(sheet, [](CTooltipPropertyPageEx&) {});
    QSize largest;
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      largest = largest.expandedTo(sheet.GetPage(i)->minimumSize());
    ForEachPage(sheet, [&](CTooltipPropertyPageEx& page) {
      EXPECT_EQ(sheet.screen()->name(), "desktop");
      EXPECT_EQ(page.size(), largest);
      // All of it shows, from edge to edge of the sheet, above the buttons.
      const QRect shown(page.mapTo(&sheet, QPoint(0, 0)), page.size());
      EXPECT_EQ(shown.left(), 0);
      EXPECT_EQ(shown.width(), sheet.width());
      EXPECT_GT(shown.top(), 0);  // below the menu
      EXPECT_LT(shown.bottom(), sheet.cancelButton()->mapTo(&sheet, QPoint(0, 0)).y());
      ExpectTextsWhole(page);
    });
  });
}

TEST_P(SheetModes, OnANetbookEveryPageKeepsItsSizeAndTheButtonsStayOnTheScreen) {
  // The multi-flash page is higher than the netbook's screen: the sheet keeps to the screen and
  // the pages scroll in it, each at the size it has on a large screen.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "the sheet is sized when it is shown";
  const ModeCase& c = GetParam();
  std::vector<QSize> large;
  RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
    ForEachPage(sheet, [&](CTooltipPropertyPageEx& page) { large.push_back(page.size()); });
  });
  const QScreen* netbook = PointAt("netbook");
  ASSERT_NE(netbook, nullptr);
  RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
    ASSERT_EQ(sheet.screen(), netbook);
    ForEachPage(sheet, [&](CTooltipPropertyPageEx& page) {
      ExpectButtonsOn(*netbook, sheet);
      EXPECT_EQ(page.size(), large.at(static_cast<std::size_t>(sheet.GetActiveIndex())));
      ExpectTextsWhole(page);
      QScrollArea* area = PageArea(sheet);
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(area->verticalScrollBar()->isVisible(), page.height() > area->viewport()->height());
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
      SaveScreenshot(sheet,
                     std::string("firmhand_netbook_") + c.name + "_" + std::to_string(page.TemplateId()));
      // Scrolled to its end, the page shows its last part.
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      EXPECT_EQ(page.mapTo(&sheet, QPoint(0, page.height())).y(),
                area->viewport()->mapTo(&sheet, QPoint(0, area->viewport()->height())).y());
      area->verticalScrollBar()->setValue(0);
    });
  });
}

TEST_P(SheetModes, WithALogoEveryPageKeepsItsLayoutAndTheSheetStillFitsTheNetbook) {
  // The logo makes the banner higher than its title does; the pages and the sheet grow by as
  // much, so that the controls below lie as they do without a logo (on "Find device" the repair
  // box keeps its distance from the address line), and the buttons stay on a 1024 x 600 screen.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "the sheet is sized when it is shown";
  const ModeCase& c = GetParam();
  std::vector<std::vector<std::string>> without;
  RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
    ForEachPage(sheet, [&](CTooltipPropertyPageEx& page) { without.push_back(LayoutBelowBanner(page)); });
  });
  package.write("logo.gif", OneColourGif(100, 40).toStdString());
  for (const char* screen : {"desktop", "netbook"}) {
    SCOPED_TRACE(screen);
    const QScreen* shown = PointAt(screen);
    ASSERT_NE(shown, nullptr);
    RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
      ASSERT_EQ(fakes.logo.size(), QSize(100, 40));
      ForEachPage(sheet, [&](CTooltipPropertyPageEx& page) {
        ASSERT_NE(page.LogoWindow(), nullptr);
        EXPECT_EQ(page.BannerStrip()->height(), 42);
        EXPECT_EQ(LayoutBelowBanner(page), without.at(static_cast<std::size_t>(sheet.GetActiveIndex())));
        ExpectButtonsOn(*shown, sheet);
        SaveScreenshot(sheet, std::string("firmhand_logo_") + screen + "_" + c.name + "_" +
                                  std::to_string(page.TemplateId()));
      });
    });
  }
}

TEST_F(SheetWindow, AMultiFlashRunLeadsFromItsFirstPageToItsFlashPage) {
  // The first page lets the user on once a type is chosen; the flash page offers Next, which
  // starts the relay-box run and never leaves the page.
  RunFirmhand(package, {"-prism"}, fakes, [&](CFirmhandDlg& sheet) {
    auto* types = qobject_cast<QComboBox*>(sheet.GetPage(0)->Control(1014));
    ASSERT_NE(types, nullptr);
    ASSERT_GT(types->count(), 1);
    types->setCurrentIndex(1);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_NE(dynamic_cast<CMultiFlashPage30*>(sheet.GetPage(1)), nullptr);
    EXPECT_EQ(sheet.GetWizardButtons(), unsigned{PSWIZB_BACK | PSWIZB_NEXT});
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
  });
}

bool IsReadOnlyField(const QWidget* widget) {
  const auto* line = qobject_cast<const QLineEdit*>(widget);
  const auto* plain = qobject_cast<const QPlainTextEdit*>(widget);
  return (line && line->isReadOnly()) || (plain && plain->isReadOnly());
}

// Neither does a read-only field of the page hold the focus nor show a selection.
void ExpectNoReadOnlyFieldFocused(const CTooltipPropertyPageEx& page) {
  const QWidget* focus = QApplication::focusWidget();
  if (focus) {
    EXPECT_FALSE(IsReadOnlyField(focus)) << focus->metaObject()->className();
  }
  for (const QLineEdit* field : page.findChildren<QLineEdit*>()) {
    if (field->isReadOnly()) {
      EXPECT_FALSE(field->hasSelectedText()) << field->text().toStdString();
    }
  }
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int flashPage;
};

TEST_F(SheetWindow, WhenTheButtonsTurnOffForARunNoReadOnlyFieldTakesTheFocus) {
  // Next pressed from the keyboard starts the run, which turns the sheet's buttons off and then
  // on again, as the flash page and the multi-flash page do: the focus Next and Cancel hand on
  // passes the pages' read-only fields by ("Selected device", "Device type"), to a control that
  // takes input or, on the flash page, to none; during the run and after it.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "the focus moves in a shown window";
  for (const RunCase& c : {RunCase{"flash page", {}, 3}, RunCase{"multi-flash page", {"-prism"}, 1}}) {
    SCOPED_TRACE(c.name);
    RunFirmhand(package, c.args, fakes, [&](CFirmhandDlg& sheet) {
      ASSERT_TRUE(tessera::testkit::ActivateWindow(sheet));
      if (auto* types = qobject_cast<QComboBox*>(sheet.GetPage(0)->Control(1014))) types->setCurrentIndex(1);
      ASSERT_TRUE(sheet.SetActivePage(c.flashPage));
      ASSERT_EQ(sheet.GetActiveIndex(), c.flashPage);
      CTooltipPropertyPageEx& page = *sheet.GetPage(c.flashPage);
      auto* deviceType = qobject_cast<QLineEdit*>(page.Control(1013));
      ASSERT_NE(deviceType, nullptr);
      ASSERT_TRUE(deviceType->isReadOnly());
      deviceType->setText(QStringLiteral("Device type of the run"));
      sheet.nextButton()->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(sheet.nextButton()->hasFocus());

      sheet.SetWizardButtons(0);
      sheet.cancelButton()->setEnabled(false);
      QCoreApplication::processEvents();
      ExpectNoReadOnlyFieldFocused(page);
      SaveScreenshot(sheet, std::string("firmhand_run_focus_") + ScreenshotSlug(c.name));

      sheet.cancelButton()->setEnabled(true);
      sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
      QCoreApplication::processEvents();
      ExpectNoReadOnlyFieldFocused(page);
      // The user still reaches the field, to copy from it: its label's key moves the focus there,
      // and the value shows unselected.
      const QLabel* label = nullptr;
      for (const QLabel* each : page.findChildren<QLabel*>())
        if (each->buddy() == deviceType) label = each;
      ASSERT_NE(label, nullptr);
      const qsizetype mnemonic = label->text().indexOf(QLatin1Char('&'));
      ASSERT_GE(mnemonic, 0);
      const QChar key = label->text().at(mnemonic + 1).toUpper();
      QTest::keyClick(&sheet, static_cast<Qt::Key>(key.unicode()), Qt::AltModifier);
      EXPECT_TRUE(deviceType->hasFocus());
      EXPECT_FALSE(deviceType->hasSelectedText());
    });
  }
}

TEST_F(SheetWindow, TheAboutEntryOpensTheAboutBox) {
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    auto* menu = sheet.findChild<QMenuBar*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Inf&o about Firmhand...");
    menu->actions().front()->trigger();
    EXPECT_EQ(fakes.dialogs.aboutShown, 1);
  });
}

TEST_F(SheetWindow, TheLogoSitsAtTheBannersRightEnd) {
  WriteLogo(package, 100, 40);
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    CTooltipPropertyPageEx* page = sheet.GetPage(0);
    ASSERT_NE(page->LogoWindow(), nullptr);
    sheet.resize(sheet.sizeHint());
    page->resize(page->minimumSize());
    const QRect strip = page->BannerStrip()->geometry();
    EXPECT_EQ(strip.x(), 0);
    EXPECT_EQ(strip.y(), 0);
    EXPECT_GE(strip.height(), 42);
    const int right = strip.x() + strip.width();
    EXPECT_EQ(page->LogoWindow()->geometry(), QRect(right - 105, 1, 100, 40));
    // It follows the banner's right edge when the page grows (a page that is not shown
    // gets its size when it is).
    if (!tessera::testkit::kPaintWindows) return;
    page->resize(page->width() + 60, page->height());
    EXPECT_EQ(page->LogoWindow()->geometry(), QRect(right + 60 - 105, 1, 100, 40));
    SaveScreenshot(sheet, "firmhand_logo");
  });
}

TEST_F(SheetWindow, TheBannerShowsTheTitleBoldAndWhiteOnDarkBlue) {
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    CTooltipPropertyPageEx* page = sheet.GetPage(0);
    EXPECT_EQ(page->BannerStrip()->palette().color(QPalette::Window), QColor(64, 80, 128));
    EXPECT_TRUE(page->BannerStrip()->autoFillBackground());
    EXPECT_EQ(page->BannerTitle()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(page->BannerTitle()->font().bold());
    EXPECT_EQ(page->BannerTitle()->font().pixelSize(), 14);
  });
}

TEST_F(SheetWindow, WithoutALogoTheBannerHasNone) {
  package.write("logo.gif", "not a picture");
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    EXPECT_EQ(sheet.GetPage(0)->LogoWindow(), nullptr);
    EXPECT_EQ(sheet.GetPage(0)->BannerTitle()->text(), "Find device");
  });
}

TEST_F(SheetWindow, HelpButtonOpensTheHelpfileThroughTheDesktop) {
  package.write("firmhand.ini", "[Settings]\r\nHelpfile=help.pdf\r\n");
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    for (int i = 0; i < sheet.GetPageCount(); ++i) EXPECT_TRUE(sheet.GetPage(i)->HasHelp());
    EXPECT_FALSE(sheet.helpButton()->isHidden());
    sheet.helpButton()->click();
    EXPECT_EQ(fakes.shell.files, std::vector<std::string>{package.file("help.pdf")});
    SaveScreenshot(sheet, "firmhand_help");
  });
}

TEST_F(SheetWindow, WithoutHelpfileThereIsNoHelpButton) {
  package.write("firmhand.ini", "[Settings]\r\nUDPWait=10\r\n");
  RunFirmhand(package, {}, fakes, [&](CFirmhandDlg& sheet) {
    for (int i = 0; i < sheet.GetPageCount(); ++i) EXPECT_FALSE(sheet.GetPage(i)->HasHelp());
    EXPECT_TRUE(sheet.helpButton()->isHidden());
    sheet.PressHelp();
    EXPECT_TRUE(fakes.shell.files.empty());
  });
}

// A page of the test: controls 1023 and 1400, an address it answers with once shown, and
// what it was asked and answered.
class TestPage : public CTooltipPropertyPageEx {
 public:
  TestPage(int templateId, std::string ip = {})
      : CTooltipPropertyPageEx(templateId, firmhand::IDS_FIND_DEVICE), ip_(ip) {}

  bool OnInitDialog() override {
    CTooltipPropertyPageEx::OnInitDialog();
    ++inits;
    auto* layout = new QVBoxLayout(Body());
    port = new QLineEdit(Body());
    active = new QRadioButton(QStringLiteral("&Active mode"), Body());
    layout->addWidget(port);
    layout->addWidget(active);
    RegisterControl(1023, port);
    RegisterControl(1400, active);
    return initResult;
  }
  bool OnSetActive() override {
    ++activations;
    SetWizardButtons(buttons);
    std::string ip;
    askedAnswer = QuerySiblings<PQ_IP_TEXT>(ip);
    askedIp = ip;
    return acceptActivation;
  }
  int OnWizardNext() override { return nextResult; }
  bool OnWizardFinish() override { return finishResult; }
  bool OnQueryCancel() override {
    ++cancelAsked;
    return cancelResult;
  }
  int OnQuerySiblings(PageQuery& query) override {
    if (query.id() == PQ_IP_TEXT && !ip_.empty()) return query.Answer<PQ_IP_TEXT>(ip_);
    return 0;
  }
  using CTooltipPropertyPageEx::OpenDeviceWebPage;

  QLineEdit* port = nullptr;
  QRadioButton* active = nullptr;
  unsigned buttons = PSWIZB_BACK | PSWIZB_NEXT;
  int nextResult = 0;
  bool finishResult = true;
  bool cancelResult = true;
  bool acceptActivation = true;
  bool initResult = true;
  int inits = 0;
  int activations = 0;
  int cancelAsked = 0;
  bool askedAnswer = false;
  std::string askedIp;

 private:
  std::string ip_;
};

TEST_F(SheetWindow, APageThatGrowsOnceShownGetsItsRoomWithinTheScreensHeight) {
  // The sheet follows a page that needs more room after it is shown: it grows, no higher than
  // the screen's free height, and beyond that the page scrolls.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "the sheet is sized when it is shown";
  struct Case {
    const char* screen;
    bool scrolls;
  };
  for (const Case& c : {Case{"desktop", false}, Case{"netbook", true}}) {
    SCOPED_TRACE(c.screen);
    const QScreen* screen = PointAt(c.screen);
    ASSERT_NE(screen, nullptr);
    CWizardSheet sheet(fakes.peers());
    auto* page = new TestPage(129);
    sheet.AddPage(page);
    sheet.show();
    ASSERT_EQ(sheet.GetActiveIndex(), 0);
    const int before = sheet.height();
    const QSize grown = page->minimumSize() + QSize(0, 300);
    page->setMinimumSize(grown);
    EXPECT_TRUE(tessera::testkit::WaitFor([&] { return sheet.height() > before; }));
    EXPECT_EQ(page->size(), grown);
    EXPECT_LE(sheet.frameGeometry().height(), screen->availableGeometry().height());
    EXPECT_EQ(PageArea(sheet)->verticalScrollBar()->isVisible(), c.scrolls);
    SaveScreenshot(sheet, std::string("sheet_grown_page_") + c.screen);
  }
}

TEST_F(SheetWindow, TheKeyboardReachesEveryControlAndEnterAndEscapeAnswerAsTheButtons) {
  // On the netbook the page scrolls: Tab goes through the page's controls and the buttons only
  // (never the scrolling area itself) and brings the control it reaches into view; Enter
  // presses Next, Escape asks the page as Cancel does.
  if (!tessera::testkit::kPaintWindows) GTEST_SKIP() << "keys go to a shown window";
  ASSERT_NE(PointAt("netbook"), nullptr);
  CWizardSheet sheet(fakes.peers());
  auto* first = new TestPage(129);
  auto* second = new TestPage(130);
  sheet.AddPage(first);
  sheet.AddPage(second);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  // Higher than the netbook's screen, with its second control at the bottom.
  first->setMinimumSize(first->minimumSize() + QSize(0, 900));
  static_cast<QVBoxLayout*>(first->active->parentWidget()->layout())->insertStretch(1);
  QScrollArea* area = PageArea(sheet);
  ASSERT_TRUE(tessera::testkit::WaitFor([&] { return area->verticalScrollBar()->isVisible(); }));

  first->port->setFocus();
  std::vector<QWidget*> visited;
  for (int n = 0; n < 5; ++n) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    visited.push_back(focus);
    if (first->isAncestorOf(focus)) {
      const QRect shown(focus->mapTo(area->viewport(), QPoint(0, 0)), focus->size());
      EXPECT_TRUE(area->viewport()->rect().contains(shown)) << focus->metaObject()->className();
    }
  }
  const std::vector<QWidget*> order{first->active, sheet.backButton(), sheet.nextButton(),
                                    sheet.cancelButton(), first->port};
  EXPECT_EQ(visited, order);

  QTest::keyClick(first->port, Qt::Key_Return);
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  second->cancelResult = false;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(second->cancelAsked, 1);
  EXPECT_TRUE(sheet.isVisible());
  second->cancelResult = true;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SheetWindow, PagesAskEachOtherThroughTheSheet) {
  CWizardSheet sheet(fakes.peers());
  auto* owner = new TestPage(129, "192.168.1.20");
  auto* asker = new TestPage(130);
  auto* skipped = new TestPage(131, "10.10.10.10");
  auto* last = new TestPage(132);
  for (TestPage* page : {owner, asker, skipped, last}) sheet.AddPage(page);
  owner->nextResult = 131;  // jumps over the asker, as the repair run does

  ASSERT_TRUE(sheet.SetActivePage(0));
  EXPECT_EQ(owner->askedIp, "192.168.1.20");  // a page's own answer counts like any other
  sheet.PressNext();
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  EXPECT_FALSE(asker->HasWindow());
  EXPECT_EQ(asker->inits, 0);
  // The owner comes first in page order.
  EXPECT_TRUE(skipped->askedAnswer);
  EXPECT_EQ(skipped->askedIp, "192.168.1.20");

  sheet.PressNext();
  EXPECT_EQ(sheet.GetActiveIndex(), 3);
  EXPECT_EQ(last->askedIp, "192.168.1.20");

  // A page never shown does not answer: the asker's value stays.
  std::string rom = "none";
  PageQuery query = PageQuery::For<PQ_ROM_VERSION>(rom);
  EXPECT_EQ(sheet.Blackboard().Query(query), 0);
  EXPECT_EQ(rom, "none");
}

TEST_F(SheetWindow, APageWithoutWindowDoesNotAnswer) {
  CWizardSheet sheet(fakes.peers());
  auto* asker = new TestPage(129);
  auto* owner = new TestPage(130, "192.168.1.20");
  sheet.AddPage(asker);
  sheet.AddPage(owner);
  ASSERT_TRUE(sheet.SetActivePage(0));
  EXPECT_FALSE(asker->askedAnswer);
  EXPECT_EQ(asker->askedIp, "");
  sheet.PressNext();
  sheet.PressBack();
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_EQ(asker->activations, 2);
  EXPECT_EQ(asker->inits, 1);  // the window is made once
  EXPECT_TRUE(asker->askedAnswer);
  EXPECT_EQ(asker->askedIp, "192.168.1.20");
}

TEST_F(SheetWindow, TheButtonsAreThePagesToSet) {
  CWizardSheet sheet(fakes.peers());
  auto* first = new TestPage(129);
  auto* second = new TestPage(130);
  first->buttons = PSWIZB_NEXT;
  second->buttons = 0;  // none, as a multi page before its type is chosen
  sheet.AddPage(first);
  sheet.AddPage(second);
  ASSERT_TRUE(sheet.SetActivePage(0));
  EXPECT_FALSE(sheet.backButton()->isEnabled());
  EXPECT_TRUE(sheet.nextButton()->isEnabled());
  sheet.PressBack();
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  first->nextResult = kStayOnPage;
  sheet.PressNext();
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  first->nextResult = 0;
  sheet.PressNext();
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_FALSE(sheet.backButton()->isEnabled());
  EXPECT_FALSE(sheet.nextButton()->isEnabled());
  sheet.PressBack();
  sheet.PressNext();
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
}

TEST_F(SheetWindow, APageThatDeclinesIsSkippedInTheDirectionOfTheMove) {
  CWizardSheet sheet(fakes.peers());
  TestPage* pages[] = {new TestPage(129), new TestPage(130), new TestPage(131)};
  for (TestPage* page : pages) sheet.AddPage(page);
  pages[1]->acceptActivation = false;
  ASSERT_TRUE(sheet.SetActivePage(0));
  sheet.PressNext();
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  sheet.PressBack();
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
}

TEST_F(SheetWindow, FinishAndCancelEndTheSheetWhenThePageAgrees) {
  CWizardSheet sheet(fakes.peers());
  auto* page = new TestPage(134);
  page->buttons = PSWIZB_FINISH;
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.SetActivePage(0));
  EXPECT_TRUE(sheet.nextButton()->isHidden());
  sheet.PressNext();  // hidden: nothing
  page->finishResult = false;
  sheet.PressFinish();
  EXPECT_EQ(sheet.result(), 0);
  page->cancelResult = false;
  sheet.reject();  // Escape or the window's close button
  EXPECT_EQ(page->cancelAsked, 1);
  page->finishResult = true;
  sheet.PressFinish();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(SheetWindow, APageThatFailsToStartEndsTheSheet) {
  CWizardSheet sheet(fakes.peers());
  auto* page = new TestPage(129);
  page->initResult = false;
  sheet.AddPage(page);
  EXPECT_FALSE(sheet.SetActivePage(0));
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_EQ(page->activations, 0);
}

TEST_F(SheetWindow, ControlsGetTheTablesToolTips) {
  CWizardSheet sheet(fakes.peers());
  auto* page = new TestPage(129);
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.SetActivePage(0));
  // 1023: row 2's text on every page; 1400 has no row and no tip.
  EXPECT_EQ(page->ToolTipOf(1023).replace(QLatin1Char('\n'), QLatin1Char(' ')),
            "Enter the port number of the device here. The default port is 4000.");
  EXPECT_EQ(page->port->toolTipDuration(), 30000);
  EXPECT_TRUE(page->ToolTipOf(1400).isEmpty());
  EXPECT_TRUE(page->active->toolTip().isEmpty());
  // The long tips break their lines at 300 pixels.
  const QString tip = page->ToolTipOf(1023);
  const QFontMetrics metrics(QToolTip::font());
  for (const QString& line : tip.split(QLatin1Char('\n'))) EXPECT_LE(metrics.horizontalAdvance(line), 300);
  SaveScreenshot(sheet, "sheet_test_page");
}

TEST_F(SheetWindow, TheDevicesWebPageOpensWithTheAnsweredAddress) {
  CWizardSheet sheet(fakes.peers());
  auto* owner = new TestPage(129, "192.168.1.20");
  auto* finish = new TestPage(134);
  sheet.AddPage(owner);
  sheet.AddPage(finish);
  ASSERT_TRUE(sheet.SetActivePage(1));
  // Without an answer: nothing opened, nothing said.
  EXPECT_FALSE(finish->OpenDeviceWebPage());
  EXPECT_TRUE(fakes.shell.urls.empty());
  EXPECT_TRUE(fakes.boxes.texts.empty());
  sheet.PressBack();
  sheet.PressNext();
  EXPECT_TRUE(finish->OpenDeviceWebPage());
  EXPECT_EQ(fakes.shell.urls, std::vector<std::string>{"http://192.168.1.20"});
  fakes.shell.openSucceeds = false;
  EXPECT_FALSE(finish->OpenDeviceWebPage());
  EXPECT_EQ(fakes.boxes.texts, std::vector<std::string>{"Failed to launch external configuration."});
}

}  // namespace
