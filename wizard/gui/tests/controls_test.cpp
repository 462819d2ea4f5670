// The wizard's small controls and dialogs on the offscreen platform: the warning, the about
// box, the link, the download progress and the real dialogs behind the pages' seam.
#include <QApplication>
#include <QEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>

#include "support/version_info.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/qt_screenshot.h"
#include "tests/testkit/qt_test_app.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wizard_window_fakes.h"
#include "wizard/gui/about_dlg.h"
#include "wizard/gui/ftp_progress_dlg.h"
#include "wizard/gui/hyperlink.h"
#include "wizard/gui/warn_dlg.h"
#include "wizard/support_contacts.h"
#include "wizard/transfer_cancel.h"

namespace {

using tessera::testkit::SaveScreenshot;

class Controls : public tessera::testkit::QtFixture {};

// Runs `answer` on the modal dialog that the next exec opens.
void AnswerNextModal(std::function<void(QWidget*)> answer) {
  // A zero timer fires once an event loop turns, and the next loop to turn is the one inside the
  // dialog's exec. So the answer is queued before the blocking call that opens the dialog. The
  // function is captured by copy because the parameter is gone by then.
  QTimer::singleShot(0, [answer] {
    // The loop may turn before the dialog has become the modal one, so wait for it. If none shows
    // up, the assertion leaves the lambda and the answer is not run.
    ASSERT_TRUE(tessera::testkit::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    answer(QApplication::activeModalWidget());
  });
}

TEST_F(Controls, WarningInItsColourAndBoldHeight) {
  WarnRequest request;
  request.text = "Notice:\r\nWith this new firmware your device may use now DHCP.";
  CWarnDlg dialog(request, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Warning");
  // The request's text has CR LF line ends. The edit control keeps them as plain line breaks, so
  // the text reads back with a bare LF.
  EXPECT_EQ(dialog.text()->toPlainText(), "Notice:\nWith this new firmware your device may use now DHCP.");
  EXPECT_TRUE(dialog.text()->isReadOnly());
  // The request sets neither a colour nor a height, so this dark red, the bold face and the 14
  // pixels are the defaults of WarnRequest as the dialog shows them.
  EXPECT_EQ(dialog.text()->palette().color(QPalette::Text), QColor(128, 0, 0));
  EXPECT_TRUE(dialog.text()->font().bold());
  EXPECT_EQ(dialog.text()->font().pixelSize(), 14);
  EXPECT_FALSE(dialog.cancelButton()->isHidden());
  SaveScreenshot(dialog, "warn_dialog");

  WarnRequest notice;
  notice.text = "Coldboot";
  // The red part sits in the low byte: 0xC4 is 12 * 16 + 4 = 196, and the empty higher bytes leave
  // green and blue at 0.
  notice.colour = 0xC4;  // red 196
  notice.fontHeight = 12;
  notice.showCancel = false;
  CWarnDlg okOnly(notice, nullptr);
  EXPECT_TRUE(okOnly.cancelButton()->isHidden());
  EXPECT_EQ(okOnly.text()->palette().color(QPalette::Text), QColor(196, 0, 0));
  EXPECT_EQ(okOnly.text()->font().pixelSize(), 12);
  SaveScreenshot(okOnly, "warn_dialog_ok_only");
}

TEST_F(Controls, TheRealWarningAnswersOkOrCancel) {
  QtWizardDialogs dialogs;
  // The click ends the dialog's exec, which lets Warn return its answer. The cast is unchecked and
  // relies on the modal widget being the warning.
  AnswerNextModal([](QWidget* modal) { static_cast<CWarnDlg*>(modal)->okButton()->click(); });
  EXPECT_TRUE(dialogs.Warn(WarnRequest{"go on?"}));
  // An answer serves one dialog, so the second Warn needs its own queued before it.
  AnswerNextModal([](QWidget* modal) { static_cast<CWarnDlg*>(modal)->cancelButton()->click(); });
  EXPECT_FALSE(dialogs.Warn(WarnRequest{"go on?"}));
}

TEST_F(Controls, TheFolderChooserGivesTheChosenFolder) {
  tessera::testkit::TempDir dir;
  QtWizardDialogs dialogs;
  AnswerNextModal([&dir](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), "Select a folder to store configuration files:");
    // Nothing is picked in the list. Accepting the dialog with this folder open is what makes it
    // the chosen one.
    chooser->setDirectory(QString::fromStdString(dir.path()));
    // The call goes through the base class, where accept is public. As it is virtual,
    // QFileDialog's own version still runs.
    static_cast<QDialog*>(chooser)->accept();  // QFileDialog's own is protected
  });
  const auto chosen = dialogs.ChooseFolder("Select a folder to store configuration files:");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir.path());
  AnswerNextModal([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
  // A rejected chooser gives an empty optional, which a caller can tell from a chosen path.
  EXPECT_FALSE(dialogs.ChooseFolder("Select a folder to store CELLORA logfiles:").has_value());
}

TEST_F(Controls, AboutBoxFromTheProgramsOwnVersionStrings) {
  CVVersionInfo firmhand;
  // The rest of the test compares texts read from this file, so a failed load ends it here. The
  // path is joined at compile time, which needs the macro to be a string literal.
  ASSERT_TRUE(firmhand.LoadFile(TESSERA_PACKAGE_DIR "/firmhand"));
  const AboutTexts texts = ReadAboutTexts(firmhand);
  EXPECT_EQ(texts.version, "Firmware Update Utility 1.7.1.4");
  EXPECT_EQ(texts.legal, firmhand.GetLegalCopyright());
  // The comparison above would also hold for two empty strings, so the text must be shown to
  // exist.
  EXPECT_FALSE(texts.legal.empty());
  CAboutDlg about(texts, nullptr);
  EXPECT_EQ(about.windowTitle(), "Info about Firmhand");
  EXPECT_EQ(about.versionLabel()->text(), "Firmware Update Utility 1.7.1.4");
  EXPECT_EQ(about.legalLabel()->text().toStdString(), texts.legal);
  // The label is reached through a pointer that may be null, so it is checked before it is used.
  ASSERT_NE(about.contactLabel(), nullptr);
  EXPECT_EQ(about.contactLabel()->text(), TESSERA_SUPPORT_CONTACT);
  SaveScreenshot(about, "about_firmhand");
}

TEST_F(Controls, AboutBoxShowsTheSupportContactAsItIsWritten) {
  // The contact is a build setting: any text, shown whole and as written.
  for (const char* contact : {"Norvane Support <support@norvane.de>",
                              "Hotline; \"Norvane\" #1 \\ & <b>24/7</b>", "support@norvane.de"}) {
    SCOPED_TRACE(contact);
    const AboutBox about(AboutLook{"Info", "OK", QIcon(), 200, QString::fromUtf8(contact)}, AboutTexts{},
                         nullptr);
    ASSERT_NE(about.contactLabel(), nullptr);
    const QLabel& label = *about.contactLabel();
    // A label's text() gives back the string it was set to, however it is drawn. This alone would
    // not notice a contact drawn as markup.
    EXPECT_EQ(label.text(), contact);
    // This is the check on the drawing. If the label took "<b>24/7</b>" as markup, the tags would
    // vanish and the wanted width would fall below that of the written text.
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(QString::fromUtf8(contact)));
  }
}

// Unpacks a colour with red in the low byte, then green, then blue. 0x8B1A55 gives red 0x55 = 85,
// green 0x1A = 26 and blue 0x8B = 139, the visited colour expected further down.
QColor ColourOf(ColorRef colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

TEST_F(Controls, ALinkTakesItsColourFromHoverAndVisits) {
  QWidget page;
  page.resize(400, 100);
  auto* link = new CHyperLink(&page);
  link->SetURL("Click here for product information ...");
  EXPECT_EQ(link->text(), "Click here for product information ...");
  EXPECT_EQ(link->toolTip(), "Click here for product information ...");
  EXPECT_TRUE(link->font().bold());
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 238));

  // The events are sent by hand, without a real pointer. sendEvent does not take them over, so the
  // same two objects on the stack can be sent again after the visit.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(link, &enter);
  EXPECT_TRUE(link->OverControl());
  // The hover colour follows the application's palette, so the expected value is read from there
  // instead of being fixed.
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Highlight));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(link, &leave);
  EXPECT_FALSE(link->OverControl());
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 238));

  link->SetVisited(true);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), ColourOf(0x8B1A55));
  QCoreApplication::sendEvent(link, &enter);
  // Hover wins over visited, and leaving must go back to the visited colour, not to the blue of a
  // fresh link.
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Highlight));
  QCoreApplication::sendEvent(link, &leave);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(85, 26, 139));
  SaveScreenshot(page, "hyperlink_visited");
}

TEST_F(Controls, ALinkShrinksToItsTextTowardsItsAlignment) {
  QWidget page;
  page.resize(500, 200);
  struct Row {
    Qt::Alignment align;
    const char* name;
  };
  for (const Row& row : {Row{Qt::AlignLeft | Qt::AlignTop, "left"}, Row{Qt::AlignRight | Qt::AlignTop, "right"},
                         Row{Qt::AlignHCenter | Qt::AlignTop, "centre"}}) {
    auto* link = new CHyperLink(&page);
    link->setAlignment(row.align);
    // The place is set before the text because the link shrinks within it. It spans x from 20 to
    // 420, so its right edge is 420 and its middle 20 + 400 / 2 = 220.
    link->setGeometry(20, 20, 400, 40);
    link->SetURL("Click here for product information ...");
    const QSize text = link->fontMetrics().size(Qt::TextSingleLine, link->text());
    EXPECT_EQ(link->height(), text.height()) << row.name;
    // Centred, an odd spare pixel stays inside, as both sides give up half of the rest.
    EXPECT_LE(std::abs(link->width() - text.width()), row.align & Qt::AlignHCenter ? 1 : 0) << row.name;
    // The three rows are aligned to the top, so the lost height comes off below and y stays.
    EXPECT_EQ(link->y(), 20) << row.name;
    if (row.align & Qt::AlignRight) {
      EXPECT_EQ(link->x() + link->width(), 420) << row.name;
    } else if (row.align & Qt::AlignLeft) {
      EXPECT_EQ(link->x(), 20) << row.name;
    } else {
      // Halving an odd width drops half a pixel, hence the tolerance of one.
      EXPECT_LE(std::abs(link->x() + link->width() / 2 - 220), 1) << row.name;
    }
    // Deleting a child also takes it out of its parent, so the next row starts on an empty page.
    delete link;
  }

  // In a layout it keeps its text's size on its side of the place.
  auto* link = new CHyperLink(&page);
  link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* row = new QHBoxLayout(&page);
  row->addWidget(link);
  link->SetURL("Click here for product information ...");
  // The page is not shown, so the layout is made to place the link now instead of waiting for an
  // event.
  page.layout()->activate();
  EXPECT_EQ(link->size(), link->fontMetrics().size(Qt::TextSingleLine, link->text()));
  EXPECT_EQ(link->x() + link->width(), page.width() - row->contentsMargins().right());
}

TEST_F(Controls, ALinkOpensWebPagesInTheBrowserAndFilesWithTheirHandler) {
  RecordingShell shell;
  int clicks = 0;
  QWidget page;
  auto* link = new CHyperLink(&page);
  link->SetURL("Click here for product information ...");
  // The callback refers to locals of the test. They are declared before the page, so the link is
  // destroyed before them.
  link->SetOnClick([&] {
    ++clicks;
    CHyperLink::GotoURL(shell, "/pkg/ax310/info.html");
  });
  // Gives the link the size of its text so that the release at (2, 2) falls inside it.
  link->resize(link->sizeHint());
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(link, &release);
  EXPECT_EQ(clicks, 1);
  // A plain path goes to the shell's file list, while the http address below goes to the list of
  // urls.
  EXPECT_EQ(shell.files, std::vector<std::string>{"/pkg/ax310/info.html"});
  EXPECT_TRUE(CHyperLink::GotoURL(shell, "http://10.10.10.10"));
  EXPECT_EQ(shell.urls, std::vector<std::string>{"http://10.10.10.10"});
  shell.openSucceeds = false;
  EXPECT_FALSE(CHyperLink::GotoURL(shell, "/pkg/missing.html"));
}

TEST_F(Controls, DownloadProgressShowsTheFileAndCancelAsksTheDownloadToStop) {
  TransferCancel cancel;
  // The dialog is deleted through its own DestroyWindow. The QPointer turns null at that moment,
  // which makes the deletion visible to the test.
  QPointer<CDlgFTPProgress> dialog = new CDlgFTPProgress("", &cancel, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Downloading FTP Files");
  EXPECT_FALSE(dialog->isModal());
  // Position 0 starts a file: it sets both names and makes 4096 the bar's maximum.
  dialog->Update("/cflash/logfiles/log1.csv", "/tmp/flash00001/log1.csv", 4096, 0);
  EXPECT_EQ(dialog->source()->text(), "/cflash/logfiles/log1.csv");
  EXPECT_EQ(dialog->destination()->text(), "/tmp/flash00001/log1.csv");
  EXPECT_EQ(dialog->progress()->maximum(), 4096);
  EXPECT_EQ(dialog->progress()->value(), 0);
  dialog->Update("ignored", "ignored", 1, 2048);  // a position: only the bar moves
  EXPECT_EQ(dialog->progress()->value(), 2048);
  EXPECT_EQ(dialog->progress()->maximum(), 4096);
  EXPECT_EQ(dialog->source()->text(), "/cflash/logfiles/log1.csv");
  SaveScreenshot(*dialog, "ftp_progress");

  dialog->accept();  // Enter does not close it
  EXPECT_FALSE(cancel.Requested());
  dialog->cancelButton()->click();
  EXPECT_TRUE(cancel.Requested());
  EXPECT_FALSE(dialog.isNull());  // it stays open until its creator ends it
  dialog->DestroyWindow();
  // DestroyWindow leaves the deletion to a posted event. No event loop runs here to deliver it, so
  // it is sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());

  CDlgFTPProgress* titled = new CDlgFTPProgress("CELLORA logfiles", nullptr, nullptr);
  EXPECT_EQ(titled->windowTitle(), "CELLORA logfiles");
  titled->SetStep("a", "b", 0);
  titled->reject();  // no flag: Cancel does nothing
  titled->DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
