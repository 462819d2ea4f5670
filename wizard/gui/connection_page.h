#pragma once
// CConnectionPage, the first page of a run (template 129): the device's address and port,
// the check button with its output box, the repair box and the FTP login. The check and
// Next's FTP test run on a CConnectionThread (wizard/connection_check.h) while the page shows
// the wait cursor and the animation; the page only shows their lines and results and answers
// the connection values on the blackboard.
#include <optional>
#include <string>

#include "wizard/connection_check.h"
#include "wizard/gui/wizard_page.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class CConnectionPage : public CTooltipPropertyPageEx, protected ConnectionPageSink {
 public:
  CConnectionPage();
  // A check still running is stopped first; its lines are served meanwhile.
  ~CConnectionPage() override;

  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  int OnQuerySiblings(PageQuery& query) override;

  // A check or Next's step is under way.
  bool CheckRunning() const { return running_; }

 protected:
  CConnectionPage(int templateId);

  // ResolveAddress on the window thread (the multi-flash page's Next, which probes nothing).
  bool ResolveAddress();
  // The page's column of controls below the banner; the multi-flash page adds its own.
  QVBoxLayout* PageLayout() const { return pageLayout_; }
  // The connection controls; the multi-flash page hides them.
  QWidget* ConnectionControls() const { return connectionControls_; }
  void ClearFtpAvailable() { ftpAvail_ = false; }

 private:
  void ClearOutput() override;
  void AppendOutput(const std::string& text) override;
  void CheckFinished(const NextOutcome& outcome) override;

  void OnCheckDevice();
  // Starts the thread with what the controls hold; false when one is running already.
  bool StartWork(bool next);
  void ShowBusy(bool busy);
  void TakeOutcome(const NextOutcome& outcome);
  CheckRequest Request() const;
  // The port fields into portValue_ and ftpPortValue_; a field that holds no port in
  // 0..65535 says so in a message box, takes the focus and gives false.
  bool ReadPortFields();

  QVBoxLayout* pageLayout_ = nullptr;
  QWidget* connectionControls_ = nullptr;
  QLineEdit* address_ = nullptr;   // 1022
  QLineEdit* port_ = nullptr;      // 1023
  QPushButton* check_ = nullptr;   // 1000
  bool checkHadFocus_ = false;  // the check was started from the keyboard
  QPlainTextEdit* output_ = nullptr;  // 1002
  QProgressBar* animation_ = nullptr;  // 1003
  QCheckBox* repair_ = nullptr;    // 1037
  QLineEdit* ftpUser_ = nullptr;   // 1010
  QLineEdit* ftpPass_ = nullptr;   // 1011
  QLineEdit* ftpPort_ = nullptr;   // 1012
  QRadioButton* active_ = nullptr;   // 1400
  QRadioButton* passive_ = nullptr;  // 1401

  DeviceAddress ipBytes_;          // 10.10.10.10 until an address is resolved
  std::uint32_t ipAddress_ = 0;    // first byte in the high-order byte; 0 until resolved
  int portValue_ = kDefaultUdpPort;
  int ftpPortValue_ = kDefaultFtpPort;
  bool bCheckPassed_ = false;
  bool bResolved_ = true;
  bool ftpAvail_ = false;
  bool running_ = false;
  // Next's outcome once its step has ended: the move the next OnWizardNext makes.
  std::optional<int> pendingMove_;
  std::optional<NextOutcome> finished_;  // the thread's last outcome, for TakeOutcome
  DefaultRoute route_;
  CConnectionThread thread_;
};
