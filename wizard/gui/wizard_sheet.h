#pragma once
// CWizardSheet: the frame of a wizard, its pages one at a time above the buttons Back,
// Next (or Finish in its place), Cancel and Help, and the blackboard the pages ask each
// other through. CFirmhandDlg is Firmhand's sheet with the pages of its mode; tests build
// sheets of their own pages.
#include <QDialog>

#include <vector>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"
#include "platform/qt/frame_fit.h"
#include "wizard/page_query.h"

class CTooltipPropertyPageEx;
class QImage;
class QPushButton;
class QStackedWidget;
class WizardDialogs;

// What the pages use of the world around them; the program gives the real ones, tests
// their own.
struct WizardPeers {
  platform::DesktopShell& shell;
  platform::MessageBoxes& boxes;
  WizardDialogs& dialogs;
  const QImage* logo = nullptr;  // the banner's picture; none when logo.gif was not loaded
};

class CWizardSheet : public QDialog {
 public:
  explicit CWizardSheet(WizardPeers peers, QWidget* parent = nullptr);
  // Every page with a window is told first (OnDestroy), while all of them can still be asked;
  // then the pages go, while the sheet is whole.
  ~CWizardSheet() override;

  // Appends a page made with new; the sheet owns it from now on.
  void AddPage(CTooltipPropertyPageEx* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CTooltipPropertyPageEx* GetPage(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  // -1 before the first page was shown.
  int GetActiveIndex() const { return active_; }
  CTooltipPropertyPageEx* GetActivePage() const;
  // Shows the page at index (making its window first), as a move forward; true when it (or
  // a page after it, when it declined) is shown. The first page is shown this way when the
  // sheet is first shown.
  bool SetActivePage(int index);

  void SetWizardButtons(unsigned flags);
  unsigned GetWizardButtons() const { return buttons_; }

  const PageBlackboard& Blackboard() const { return blackboard_; }
  WizardPeers& Peers() { return peers_; }

  // The buttons as the user presses them (each does nothing while it is disabled or hidden).
  void PressBack();
  void PressNext();
  void PressFinish();
  void PressCancel();
  void PressHelp();

  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* finishButton() const { return finish_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* helpButton() const { return help_; }

  // Ends the wizard with result (QDialog::Accepted after Finish, Rejected after Cancel).
  void EndDialog(int result);

  // Escape and closing the window ask the page as Cancel does.
  void reject() override;

 protected:
  // The whole sheet, frame included, on the screen's free area: at each show, and again when
  // the window manager makes the frame known (by a move or a resize).
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class PageArea;

  void Move(int step);
  bool Activate(int index, int step);
  // Keeps the sheet within the free area of its screen: what the frame, the menu, the line
  // and the buttons leave of it is the most the pages' area takes; a page that grew gets its
  // room at once. True when the sheet's size changed.
  bool FitToScreen();
  // Fits the sheet and its frame into the screen's free area when the frame's size is new.
  void KeepFrameOnScreen();
  // FitToScreen, then the whole frame onto the screen's free area; centred anew when recentre
  // and the size changed.
  void PlaceOnScreen(bool recentre);

  WizardPeers peers_;
  PageBlackboard blackboard_;
  std::vector<CTooltipPropertyPageEx*> pages_;
  int active_ = -1;
  unsigned buttons_ = 0;
  bool ended_ = false;
  platform::FrameTracker frame_;  // the frame the sheet was last fitted with

  QStackedWidget* stack_;
  PageArea* pageArea_;
  QPushButton* back_;
  QPushButton* next_;
  QPushButton* finish_;
  QPushButton* cancel_;
  QPushButton* help_;
};
