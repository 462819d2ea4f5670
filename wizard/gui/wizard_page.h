#pragma once
// CTooltipPropertyPageEx, the base of every wizard page: the dark-blue banner with the page's
// title and the logo, tool tips for the page's controls from the one table, the Help button
// when firmhand.ini names a help file, the page icon of the mode, the page's say over the
// sheet's buttons and its questions and answers on the sheet's blackboard (PageQuery).
//
// A page's life: built (with new) and handed to the sheet, which owns it from then on; its
// window is made when it is first shown (OnInitDialog, once); OnSetActive each time it is
// shown; OnWizardNext, OnWizardBack, OnWizardFinish and OnQueryCancel when the user presses
// a button while it is shown; OnDestroy when the sheet goes, if its window was made. It
// answers queries once its window is made.
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "wizard/page_query.h"

class CHyperLink;
class CWizardSheet;
class COEMGif;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
struct WizardPeers;

class CTooltipPropertyPageEx : public QWidget, public PageQueryAnswerer {
 public:
  // templateId: the page's dialog template (also the target of a jump, see OnWizardNext);
  // titleId: the string id of its banner title.
  CTooltipPropertyPageEx(int templateId, int titleId);
  ~CTooltipPropertyPageEx() override;

  int TemplateId() const { return templateId_; }
  int TitleId() const { return titleId_; }
  // Whether [Settings] Helpfile named a file when the page was built: the sheet then offers
  // its Help button while the page is shown.
  bool HasHelp() const { return hasHelp_; }
  int IconId() const { return iconId_; }
  // The page's window has been made (it was shown at least once).
  bool HasWindow() const { return created_; }

  // The page's control with the template's id; null when it has none.
  QWidget* Control(int controlId) const;
  // The tool tip the table gives the control, wrapped as it is shown; empty for none.
  QString ToolTipOf(int controlId) const;
  QLabel* BannerTitle() const { return bannerTitle_; }
  QWidget* BannerStrip() const { return bannerStrip_; }
  // The logo window in the banner; null without a logo picture.
  COEMGif* LogoWindow() const { return logo_; }

  // Made on first show, after the banner: the page builds or fills its controls. The base's
  // sets up the banner; a page overriding it calls the base first. False ends the sheet.
  virtual bool OnInitDialog();
  // Each time the page is shown; false skips it in the direction of the move.
  virtual bool OnSetActive();
  // Next pressed: 0 for the next page, kStayOnPage, or the template id of the page to show.
  virtual int OnWizardNext();
  // Back pressed: as OnWizardNext, towards the previous page.
  virtual int OnWizardBack();
  // Finish pressed: true ends the wizard.
  virtual bool OnWizardFinish();
  // Cancel pressed (also Escape and closing the window): true ends the wizard.
  virtual bool OnQueryCancel();
  // The blackboard: fill the value through query.Answer for an id the page owns; 0 for the
  // others. The base owns none.
  int OnQuerySiblings(PageQuery& query) override;
  // The page's window goes with the sheet's, while every page is still there to be asked.
  virtual void OnDestroy();

 protected:
  // Asks the pages of the sheet; false when no page answered (value untouched).
  template <PageQueryId Id>
  bool QuerySiblings(PageQueryValueOf<Id>& value) const {
    return AskSheet(PageQuery::For<Id>(value));
  }
  // The sheet's buttons: PSWIZB_ flags of wizard/sheet_rules.h.
  void SetWizardButtons(unsigned flags);
  // The desktop, message boxes and dialogs of the sheet; valid once the page was added.
  WizardPeers& Peers() const;
  CWizardSheet* Sheet() const { return sheet_; }

  // Where the page's own controls go, below the banner: give it a layout.
  QWidget* Body() const { return body_; }
  // Gives a control its template id: it gets the table's tool tip and is reached by id.
  void RegisterControl(int controlId, QWidget* control);

  // The base's page operations; each does nothing for a control the page does not have.
  void ShowControl(int controlId, bool show);
  void EnableControl(int controlId, bool enable);
  void SetItemText(int controlId, const std::string& text);
  // The string-table text, only when it is not empty.
  void SetItemTextRes(int controlId, int stringId);
  void RedrawControl(int controlId);
  static void SetControlText(QWidget* control, const std::string& text);
  static void SetWindowTextRes(QWidget* control, int stringId);

  // A control's text in a dialog template. A page names the template its code was written for:
  // a page built on another page's code keeps that page's texts for the controls it builds.
  static QString TemplateText(int templateId, int controlId);
  // A label with the template's text whose mnemonic moves the focus to buddy.
  static QLabel* BuddyLabel(int templateId, int controlId, QWidget* buddy);
  // A field that shows a value the user cannot edit; the focus never selects it.
  static QLineEdit* ReadOnlyField();
  // A text with Windows line ends (firmhand.ini's, the tools' output) as a Qt text shows it.
  static QString ShownText(const std::string& text);

  // The device-type row (label 9001 and the type list) and below it the description box (1041)
  // with the product-info link, as the configuration page and the multi-connection page show
  // them. Registered as 1014, 1015, 1041 and 1050; the page places row and box in its layout.
  struct DeviceTypeControls {
    QHBoxLayout* row;
    QComboBox* typeBox;
    QLabel* description;
    QGroupBox* box;
    CHyperLink* link;
  };
  // texts: the template of the row's label and the box's title; onSelchange: a new type picked;
  // onProductInfo: the link clicked.
  DeviceTypeControls AddDeviceTypeControls(int texts, std::function<void()> onSelchange,
                                           std::function<void()> onProductInfo);

  // "http://" and the PQ_IP_TEXT answer in the browser; without an answer false and nothing
  // shown; when the browser cannot be asked, message 110 and false.
  bool OpenDeviceWebPage();

  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class CWizardSheet;
  void AttachToSheet(CWizardSheet* sheet) {
    sheet_ = sheet;
    MakeRoomForLogo();
  }
  // Makes the page's window: OnInitDialog once. False when the page ended the sheet.
  bool CreatePage();
  // The banner's strip and title with its font and colours: the page's frame from the start, so
  // that the room a logo needs is known before the page is shown.
  void MakeBanner();
  // With the sheet's logo the banner and the page are higher.
  void MakeRoomForLogo();
  // The logo window, when the sheet has a logo.
  bool SetupBanner();
  void PlaceLogo();
  bool AskSheet(PageQuery query) const;

  int templateId_;
  int titleId_;
  int iconId_;
  bool hasHelp_ = false;
  bool created_ = false;
  CWizardSheet* sheet_ = nullptr;
  QWidget* bannerStrip_;  // 1036
  QLabel* bannerTitle_;   // 1035
  QWidget* body_;
  COEMGif* logo_ = nullptr;
  std::map<int, QWidget*> controls_;
};
