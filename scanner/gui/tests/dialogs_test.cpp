// Lookout's dialogs on the offscreen platform: the settings dialog's checks, the keyboard,
// Qt's own texts and the pictures of every dialog in both languages.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "platform/qt/qt_message_boxes.h"
#include "scanner/gui/about_dlg.h"
#include "scanner/gui/firmware_dlg.h"
#include "scanner/gui/net_cfg_dlg.h"
#include "scanner/gui/no_route_dlg.h"
#include "scanner/gui/tests/both_languages.h"
#include "scanner/lookout_texts.h"
#include "support/version_info.h"
#include "tests/testkit/lookout_window_fakes.h"
#include "tests/testkit/qt_screenshot.h"

namespace {

using tessera::testkit::ActivateWindow;
using tessera::testkit::SaveScreenshot;
using tessera::testkit::TabWalk;

// On the smallest screen Lookout is made for.
class LookoutDialog : public InBothLanguages {
 public:
  // Runs once before the suite's first test, since no widget can be made without the Qt
  // application.
  static void SetUpTestSuite() { SetUpQt(tessera::testkit::kNetbookScreen); }

 protected:
  // Collects message texts instead of showing them. GoogleTest makes a new fixture for each test,
  // so the list starts empty every time.
  ScriptedBoxes boxes;
};

// Each test runs twice, and LanguageName turns "de_DE.UTF-8" into the ending "de", which shows the
// language in a failure's name.
INSTANTIATE_TEST_SUITE_P(Languages, LookoutDialog, kBothLanguages, LanguageName);

// Notes the text each entry of a list shows, shortened as the style shortens it to its room.
class ShownItemTexts : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        item != nullptr && element == CE_ItemViewItem) {
      // The style keeps this margin on both sides of an entry's text, so it comes off the room
      // twice before the text is shortened.
      const int margin = pixelMetric(PM_FocusFrameHMargin, option, widget) + 1;
      const int room = subElementRect(SE_ItemViewItemText, item, widget).width() - 2 * margin;
      texts[item->text] = item->fontMetrics.elidedText(item->text, item->textElideMode, room);
    }
    // The entry is still drawn by the usual style; this class only listens in.
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // Whole text to shown text. Mutable because drawControl is const.
  mutable QMap<QString, QString> texts;
};

// Takes one dialog through four refused OKs and then an accepted one. Each step changes only what
// it needs, so the values left by earlier steps matter to the later ones.
TEST_P(LookoutDialog, SettingsDialogChecks) {
  ScanSettings s;
  s.subnet = "192.168.1.*";
  s.storedSubnets = {"192.168.7.*", "10.0.0.*"};
  s.rangeStart = 1;
  s.rangeEnd = 254;
  s.scanSubnet = 1;
  s.useHttps = 1;
  CNetCfg dialog(s, boxes);
  EXPECT_FALSE(dialog.https()->isEnabled());
  EXPECT_TRUE(dialog.https()->isChecked());
  // Two stored subnets plus the selected one, which is not among them.
  EXPECT_EQ(dialog.storedEntries()->count(), 3);
  EXPECT_EQ(dialog.storedEntries()->currentText().toStdString(), "192.168.1.*");
  // The first three numbers come from the subnet, the fourth from rangeStart.
  EXPECT_EQ(dialog.address()->Fields(), (AddressFields{192, 168, 1, 1}));
  EXPECT_EQ(dialog.password()->echoMode(), QLineEdit::Password);
  SaveScreenshot(dialog, "settings." + Lang());

  // A stored entry: its numbers, the current start kept.
  dialog.address()->Field(3)->setText("20");
  // Choosing by text changes the current index, which runs OnStoredChanged as a user's pick would.
  dialog.storedEntries()->setCurrentText("10.0.0.*");
  EXPECT_EQ(dialog.address()->Fields(), (AddressFields{10, 0, 0, 20}));

  // 100 with end 50: stays open with "Invalid IP range".
  dialog.address()->Field(3)->setText("100");
  dialog.rangeEnd()->setText("50");
  dialog.accept();
  // Rejected is also the result a new dialog starts with, so this shows that QDialog::accept was
  // not reached.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts.back(), LookoutText(IDS_INVALID_RANGE));
  // 255: the range message, once.
  dialog.rangeEnd()->setText("255");
  dialog.accept();
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts.back(), LookoutFormat(WindowText(kSettingsTemplate, kRangeMessage), 1, 254));
  // An incomplete address.
  dialog.rangeEnd()->setText("254");
  // An emptied field has no value in Fields(), which is not the same as 0.
  dialog.address()->Field(2)->clear();
  dialog.accept();
  EXPECT_EQ(boxes.texts.back(), LookoutText(IDS_INVALID_ADDRESS));
  // 999 typed into a subnet number: the range message, and that field takes the focus.
  QTest::keyClicks(dialog.address()->Field(2), "999");
  ASSERT_EQ(dialog.address()->Field(2)->text().toStdString(), "999");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(boxes.texts.back(), LookoutFormat(WindowText(kSettingsTemplate, kRangeMessage), 0, 254));
  EXPECT_EQ(dialog.focusWidget(), dialog.address()->Field(2));
  // 192.168.1.0 with end 254: accepted.
  dialog.address()->SetFields({192, 168, 1, 0});
  dialog.user()->setText("operator");
  dialog.scan10()->setChecked(false);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The pick above had set the subnet to 10.0.0.*; on OK the numbers in the address fields decide.
  EXPECT_EQ(dialog.Settings().subnet, "192.168.1.*");
  EXPECT_EQ(dialog.Settings().rangeStart, 0);
  EXPECT_EQ(dialog.Settings().rangeEnd, 254);
  EXPECT_EQ(dialog.Settings().user, "operator");
  EXPECT_EQ(dialog.Settings().scan10, 0);
  // One message for each refused OK: start above end, end 255, missing number, 999. The accepted
  // one adds none.
  EXPECT_EQ(boxes.texts.size(), 4u);
}

QPushButton* ButtonWithText(QWidget& dialog, const std::string& text) {
  // The search goes down through nested widgets, so it finds buttons inside a button box. The
  // first match wins; without one the result is null, which callers must check before use.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text().toStdString() == text) return button;
  }
  return nullptr;
}

// The address control as a user types or pastes an address: a dot moves on to the next field,
// a pasted address fills the fields it names, and no field takes digits typed for another.
TEST_P(LookoutDialog, SettingsAddressTakesTypedDotsAndPastedAddresses) {
  // Exactly one of typed and pasted is set. The loop pastes when typed is null.
  struct Case {
    const char* name;
    AddressFields before;
    int field;          // where the focus is
    const char* typed;  // keys, one by one to the focused field
    const char* pasted;
    AddressFields after;
  };
  const AddressFields empty;
  const AddressFields full{192, 168, 1, 1};
  // Three cases traced: "1000" leaves 100, as the fourth digit is refused. ".7" from field 0 moves
  // on to field 1, whose selected 168 is replaced by 7. "7.9.1" at field 2 has three parts for two
  // fields, so nothing changes at all. Refused texts must leave the fields exactly as they were
  // before.
  const Case cases[] = {
      {"a subnet typed with dots", empty, 0, "10.0.0", nullptr, {10, 0, 0, std::nullopt}},
      {"a whole address typed", empty, 0, "192.168.1.7", nullptr, {192, 168, 1, 7}},
      {"typed over the fields", full, 0, "10.0.0", nullptr, {10, 0, 0, 1}},
      {"no field takes a fourth digit", empty, 0, "1000", nullptr, AddressFields{100}},
      {"a dot passes a field by", full, 0, ".7", nullptr, {192, 7, 1, 1}},
      {"a dot in the last field", full, 3, "5.", nullptr, {192, 168, 1, 5}},
      {"an address pasted", empty, 0, nullptr, "192.168.1.7", {192, 168, 1, 7}},
      {"an address pasted into the third field", full, 2, nullptr, "10.0.0.5", {10, 0, 0, 5}},
      {"the end of an address pasted", full, 2, nullptr, "7.9", {192, 168, 7, 9}},
      {"more parts than fields left", full, 2, nullptr, "7.9.1", full},
      {"a part too long", full, 0, nullptr, "1921.168.1.7", full},
      {"no address", full, 0, nullptr, "10.0.x.1", full},
  };
  ScanSettings s;
  s.subnet = "192.168.1.*";
  s.scanSubnet = 1;
  CNetCfg dialog(s, boxes);
  // Without an active window there is no focus widget to send the keys to.
  ASSERT_TRUE(ActivateWindow(dialog));
  for (const Case& c : cases) {
    dialog.address()->SetFields(c.before);
    // Tab focus selects the field's text, so the first key typed replaces the old number instead
    // of adding to it.
    dialog.address()->Field(c.field)->setFocus(Qt::TabFocusReason);
    if (c.typed != nullptr) {
      // The focus widget is asked for again at each key, because a dot may have moved the focus.
      for (const char* key = c.typed; *key != '\0'; ++key) QTest::keyClick(QApplication::focusWidget(), *key);
    } else {
      QGuiApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
      QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    }
    EXPECT_EQ(dialog.address()->Fields(), c.after) << c.name;
  }
  // The paste of a field's menu (or of a middle click) is the same, over the field's selected text.
  dialog.address()->SetFields(full);
  dialog.address()->Field(1)->selectAll();
  QGuiApplication::clipboard()->setText(QStringLiteral("10.1.2.3"));
  dialog.address()->Field(1)->paste();
  EXPECT_EQ(dialog.address()->Fields(), (AddressFields{10, 1, 2, 3}));
  // The typed subnet is the one taken.
  dialog.address()->SetFields(empty);
  dialog.address()->Field(0)->setFocus(Qt::TabFocusReason);
  for (const char key : std::string("10.0.0.5")) QTest::keyClick(QApplication::focusWidget(), key);
  // The settings began with 192.168.1.*, so the subnet checked below can only come from the typed
  // numbers.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Settings().subnet, "10.0.0.*");
  EXPECT_EQ(dialog.Settings().rangeStart, 5);
  EXPECT_TRUE(boxes.texts.empty());
}

// The longest stored entry lookout.ini keeps leaves the dialog as wide as ever, its buttons on
// a 1024 x 600 screen; the entry shows shortened in the list and whole in its tooltip.
TEST_P(LookoutDialog, SettingsDialogKeepsItsWidthWithALongStoredEntry) {
  ScanSettings s;
  s.subnet = "192.168.1.*";
  s.scanSubnet = 1;
  // The yardstick: the same dialog without a long entry, in the same language, since the texts
  // differ in width.
  CNetCfg usual(s, boxes);
  ASSERT_TRUE(ActivateWindow(usual));
  // A row of wide letters, far wider than the dialog if it were shown whole.
  const std::string longEntry(127, 'W');
  s.storedSubnets = {"10.0.0.*", longEntry};
  CNetCfg dialog(s, boxes);
  ASSERT_TRUE(ActivateWindow(dialog));
  EXPECT_EQ(dialog.width(), usual.width());
  const QRect screen = dialog.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(dialog.frameGeometry()));
  for (const int button : {1, 2}) {
    QPushButton* shown = ButtonWithText(dialog, WindowString(kSettingsTemplate, button));
    ASSERT_NE(shown, nullptr);
    // The button's place is turned into screen coordinates, as it is relative to its parent
    // otherwise.
    EXPECT_TRUE(screen.contains(QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()))) << button;
  }
  QComboBox* stored = dialog.storedEntries();
  const int entry = stored->findText(QString::fromStdString(longEntry));
  ASSERT_GE(entry, 0);
  EXPECT_EQ(stored->itemData(entry, Qt::ToolTipRole).toString().toStdString(), longEntry);
  // Selecting the entry changes the current text, and the box's tooltip follows it.
  stored->setCurrentIndex(entry);
  EXPECT_EQ(stored->toolTip().toStdString(), longEntry);
  SaveScreenshot(dialog, "settings_long_entry." + Lang());
  stored->showPopup();
  QAbstractItemView* list = stored->view();
  ASSERT_TRUE(tessera::testkit::WaitFor([&] { return list->isVisible(); }));
  EXPECT_LE(list->window()->frameGeometry().right(), screen.right());
  EXPECT_TRUE(screen.contains(list->window()->frameGeometry()));
  // The list is narrower than the entry's text, so the entry cannot be shown whole.
  EXPECT_LT(list->width(), list->fontMetrics().horizontalAdvance(QString::fromStdString(longEntry)));
  EXPECT_NE(list->textElideMode(), Qt::ElideNone);
  const QWidget* popup = list->window();
  // The two limits set in showPopup: no wider than the dialog, no narrower than the box.
  EXPECT_LE(popup->width(), dialog.width());
  EXPECT_GE(popup->width(), stored->width());
  EXPECT_TRUE(screen.contains(popup->frameGeometry()));
  auto* shown = new ShownItemTexts;
  // setStyle does not take ownership, so the list is made the parent and deletes the style with
  // itself.
  shown->setParent(list);
  list->setStyle(shown);
  // Grabbing paints the list at once, and that painting fills the map of shown texts.
  list->viewport()->grab();
  ASSERT_TRUE(shown->texts.contains(QString::fromStdString(longEntry)));
  EXPECT_TRUE(shown->texts[QString::fromStdString(longEntry)].contains(QChar(0x2026)));
  // An entry that fits must stay whole; otherwise shortening everything would pass as well.
  EXPECT_EQ(shown->texts[QStringLiteral("10.0.0.*")], QStringLiteral("10.0.0.*"));
  stored->hidePopup();
}

// Tab visits the controls in the order of their template, once round.
TEST_P(LookoutDialog, TabFollowsEveryTemplate) {
  ScanSettings s;
  s.subnet = "192.168.1.*";
  // With the subnet scan off, the address, range end and stored list would be disabled and Tab
  // would skip them.
  s.scanSubnet = 1;
  CNetCfg settings(s, boxes);
  ASSERT_TRUE(ActivateWindow(settings));
  std::map<const QWidget*, std::string> names = {
      {settings.scanSubnet(), "subnet"},
      {settings.address()->Field(0), "address 1"},
      {settings.address()->Field(1), "address 2"},
      {settings.address()->Field(2), "address 3"},
      {settings.address()->Field(3), "range start"},
      {settings.rangeEnd(), "range end"},
      {settings.storedEntries(), "stored"},
      {settings.user(), "user"},
      {settings.password(), "password"},
      {settings.scan10(), "10.10.10.10"},
      {settings.autoscan(), "autoscan"},
      {ButtonWithText(settings, WindowString(kSettingsTemplate, 1)), "OK"},
      {ButtonWithText(settings, WindowString(kSettingsTemplate, 2)), "Cancel"},
  };
  // The HTTPS box is disabled, so Tab passes it by.
  EXPECT_EQ(
      TabWalk(settings.scanSubnet(), 13, names),
      (std::vector<std::string>{"address 1", "address 2", "address 3", "range start", "range end", "stored",
                                "user", "password", "10.10.10.10", "autoscan", "OK", "Cancel", "subnet"}));
  settings.close();

  CNoRoute noRoute;
  ASSERT_TRUE(ActivateWindow(noRoute));
  names = {{noRoute.dontShow(), "don't show"},
           {ButtonWithText(noRoute, WindowString(kNoRouteTemplate, 1)), "OK"}};
  EXPECT_EQ(TabWalk(noRoute.dontShow(), 2, names), (std::vector<std::string>{"OK", "don't show"}));
  noRoute.close();

  FirmwareDialogRequest request;
  request.downloadText = LookoutFormat(IDS_DOWNLOAD_VERSION, "4.30");
  request.updateText = LookoutFormat(IDS_UPDATE_TO_VERSION, "4.26");
  // Both optional buttons must show, since Tab does not stop at a hidden one.
  request.showDownload = request.showUpdate = true;
  CFirmwareDlg firmware(request);
  ASSERT_TRUE(ActivateWindow(firmware));
  names = {{firmware.downloadButton(), "Download"},
           {firmware.cancelButton(), "Cancel"},
           {firmware.updateButton(), "Update"}};
  EXPECT_EQ(TabWalk(firmware.downloadButton(), 3, names),
            (std::vector<std::string>{"Cancel", "Update", "Download"}));
  firmware.close();
}

// Qt's own texts, as the program shows them: the buttons of a question and an edit's menu.
TEST_P(LookoutDialog, QtsOwnTextsInTheWindowsLanguage) {
  const bool german = Lang() == "de";
  // Real message boxes this time, because the texts on Qt's own buttons are what is being tested.
  platform::QtMessageBoxes questions(WindowString(kMainTemplate, kCaption));
  std::vector<std::string> buttons;
  QTimer answer;
  // Show blocks until the question is answered, so a timer running inside its event loop has to
  // answer it.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The box may not be up yet at this tick; the timer then simply tries again 10 ms later.
    if (box == nullptr) return;
    // Stopped first, so that a further tick cannot handle the same box twice.
    answer.stop();
    buttons = {box->button(QMessageBox::Yes)->text().toStdString(),
               box->button(QMessageBox::No)->text().toStdString()};
    SaveScreenshot(*box, "oem_question." + Lang());
    box->button(QMessageBox::No)->click();
  });
  answer.start(10);
  EXPECT_EQ(questions.Show(LookoutFormat(IDS_OEM_WARNING, 12, 7), platform::BoxButtons::YesNo,
                           platform::BoxIcon::Exclamation),
            platform::BoxAnswer::No);
  EXPECT_EQ(buttons,
            german ? (std::vector<std::string>{"&Ja", "&Nein"}) : (std::vector<std::string>{"&Yes", "&No"}));

  ScanSettings s;
  CNetCfg settings(s, boxes);
  // The caller owns the menu that createStandardContextMenu returns.
  const std::unique_ptr<QMenu> menu(settings.user()->createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  // A tab parts the entry's name from its shortcut, so only the piece before it is compared.
  EXPECT_EQ(menu->actions().front()->text().section(QLatin1Char('\t'), 0, 0).toStdString(),
            german ? "&Rückgängig" : "&Undo");
}

TEST_P(LookoutDialog, SettingsDialogReportsFileRangesAsItOpens) {
  ScanSettings s;
  s.subnet = "192.168.1.*";
  s.rangeStart = 300;
  s.rangeEnd = 254;
  CNetCfg dialog(s, boxes);
  dialog.CheckOnOpen();
  // Comparing the whole list also proves that there is just one message, and that the valid end of
  // 254 adds none.
  EXPECT_EQ(boxes.texts,
            std::vector<std::string>{LookoutFormat(WindowText(kSettingsTemplate, kRangeMessage), 0, 254)});
  ScanSettings off = s;
  off.rangeStart = 1;
  off.scanSubnet = 0;
  CNetCfg disabled(off, boxes);
  EXPECT_FALSE(disabled.address()->isEnabled());
  EXPECT_FALSE(disabled.storedEntries()->isEnabled());
  SaveScreenshot(disabled, "settings_subnet_off." + Lang());
  // click() emits clicked as a user's click does, while setChecked would leave the controls
  // disabled.
  disabled.scanSubnet()->click();
  EXPECT_TRUE(disabled.address()->isEnabled());
  EXPECT_TRUE(disabled.rangeEnd()->isEnabled());
}

TEST_P(LookoutDialog, NoRouteAboutAndFirmwareDialogPictures) {
  CNoRoute noRoute;
  EXPECT_FALSE(noRoute.dontShow()->isChecked());
  SaveScreenshot(noRoute, "no_route." + Lang());

  CAboutDlg about(AboutTexts{"Lookout Network Scanner - 2.4.3", "Copyright (C) Velmor"}, nullptr);
  EXPECT_EQ(about.versionLabel()->text().toStdString(), "Lookout Network Scanner - 2.4.3");
  SaveScreenshot(about, "about." + Lang());

  FirmwareDialogRequest both;
  both.title = LookoutText(IDS_DOWNLOAD_OR_UPDATE);
  both.downloadText = LookoutFormat(IDS_DOWNLOAD_VERSION, "4.30");
  both.updateText = LookoutFormat(IDS_UPDATE_TO_VERSION, "4.26");
  both.bodyText = LookoutFormat(IDS_NEWER_WITH_LOCAL, "4.20", "4.26", "4.30");
  both.showDownload = both.showUpdate = true;
  CFirmwareDlg download(both);
  // isHidden tells whether the button itself was hidden; isVisible would also be false just
  // because the dialog is not on screen.
  EXPECT_FALSE(download.downloadButton()->isHidden());
  EXPECT_FALSE(download.updateButton()->isHidden());
  SaveScreenshot(download, "firmware_download_or_update." + Lang());
  download.updateButton()->click();
  // The dialog's result code carries the button pressed, and ChoiceOf turns it back into a choice.
  EXPECT_EQ(CFirmwareDlg::ChoiceOf(download.result()), FirmwareChoice::Update);

  FirmwareDialogRequest downgrade;
  downgrade.title = LookoutText(IDS_UPDATE_FIRMWARE);
  downgrade.updateText = both.updateText;
  downgrade.bodyText = LookoutFormat(IDS_DOWNGRADE_WARNING, "4.30", "4.26");
  downgrade.showUpdate = true;
  downgrade.iconId = kIconWarning;
  CFirmwareDlg warning(downgrade);
  // showDownload was not set in this request, so only the update and the cancel button are
  // offered.
  EXPECT_TRUE(warning.downloadButton()->isHidden());
  SaveScreenshot(warning, "firmware_downgrade." + Lang());
  warning.cancelButton()->click();
  EXPECT_EQ(CFirmwareDlg::ChoiceOf(warning.result()), FirmwareChoice::Cancel);

  FirmwareDialogRequest downloadOnly;
  downloadOnly.title = LookoutText(IDS_DOWNLOAD_FIRMWARE);
  downloadOnly.downloadText = both.downloadText;
  downloadOnly.bodyText = LookoutFormat(IDS_NEWER_DOWNLOAD_ONLY, "4.20", "4.30");
  downloadOnly.showDownload = true;
  CFirmwareDlg offer(downloadOnly);
  // Spelled out instead of looked up, so a wrong language or a wrong text shows here.
  EXPECT_EQ(offer.windowTitle().toStdString(), Lang() == "de" ? "Download Firmware" : "Download firmware");
  EXPECT_TRUE(offer.updateButton()->isHidden());
  EXPECT_EQ(offer.downloadButton()->text().toStdString(), downloadOnly.downloadText);
  EXPECT_EQ(offer.cancelButton()->text().toStdString(), Lang() == "de" ? "Abbruch" : "Cancel");
  EXPECT_EQ(offer.body()->text().toStdString(), downloadOnly.bodyText);
  SaveScreenshot(offer, "firmware_download." + Lang());
  offer.downloadButton()->click();
  EXPECT_EQ(CFirmwareDlg::ChoiceOf(offer.result()), FirmwareChoice::Download);
}

// Outside the language fixture: version strings are read from the program file, so one run is
// enough.
TEST(AboutBox, TextsFromTheProgramsOwnVersionStrings) {
  CVVersionInfo lookout;
  // Needs the built program in the package directory; without it the test stops here.
  ASSERT_TRUE(lookout.LoadFile(TESSERA_PACKAGE_DIR "/lookout"));
  const AboutTexts texts = ReadAboutTexts(lookout);
  EXPECT_EQ(texts.version, "Lookout Network Scanner - " + lookout.GetFileVersion());
  // Guards the comparison above, which two empty versions would pass too.
  EXPECT_FALSE(lookout.GetFileVersion().empty());
  EXPECT_EQ(texts.legal, lookout.GetLegalCopyright());
  EXPECT_FALSE(texts.legal.empty());
  // Without version strings (this test program has none) the separator stays.
  CVVersionInfo none;
  EXPECT_EQ(ReadAboutTexts(none).version, " - ");
}

}  // namespace
