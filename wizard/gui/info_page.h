#pragma once
// CInfoPage, the second page of a normal run (template 130): the device's MAC address, ROM
// and firmware versions, read anew on every activation from what the connection page
// answers, and the box that leaves the wizard for the device's own web pages.
#include "wizard/gui/wizard_page.h"
#include "wizard/info_rules.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

class CInfoPage : public CTooltipPropertyPageEx {
 public:
  CInfoPage();

  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  bool OnWizardFinish() override;
  int OnQuerySiblings(PageQuery& query) override;

  const DeviceFacts& Facts() const { return facts_; }

 private:
  void OnConfigureClicked();
  InfoQuery AskConnectionPage() const;
  // The answer to Id into slot; the slot stays empty when no page answers.
  template <PageQueryId Id, class Slot>
  void Ask(Slot& slot) const {
    PageQueryValueOf<Id> value{};
    if (QuerySiblings<Id>(value)) slot = value;
  }
  void ShowFacts();

  QLineEdit* mac_ = nullptr;        // 1027
  QLineEdit* rom_ = nullptr;        // 1009
  QLineEdit* firmware_ = nullptr;   // 1006
  QCheckBox* configure_ = nullptr;  // 1023
  QPlainTextEdit* toolOutput_ = nullptr;  // 1002, hidden: tessflash's output
  DeviceFacts facts_;
};
