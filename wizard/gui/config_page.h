#pragma once
// CConfigPage, the third page of a normal run (template 131): the adapter type, whether the
// device's configuration is kept, whether the device is flashed over FTP and whether e-mail
// traps are activated. What it decides and does lives in ConfigPageCore
// (wizard/config_page_rules.h); the page shows the core's state, reads its controls back
// into it and answers its dialogs.
#include <string>

#include "wizard/config_page_rules.h"
#include "wizard/gui/wizard_page.h"

class CHyperLink;
class QCheckBox;
class QComboBox;
class QLabel;

class CConfigPage : public CTooltipPropertyPageEx, protected ConfigPageDialogs {
 public:
  CConfigPage();

  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
  int OnQuerySiblings(PageQuery& query) override;
  // Removes the run's tree (after two failed runs a kept configuration is saved first).
  void OnDestroy() override;

  const ConfigPageCore& Core() const { return core_; }

 protected:
  // The CELLORA log rescue, run by Next for a kept CELLORA configuration before it is merged.
  // The rescue itself is not part of this page: as it stands the page saves no logs and
  // reports whether the device has any.
  bool RescueCelloraLogs() override;
  // What a rescue needs of the page besides the blackboard and the sheet's peers.
  bool CelloraLogs() const { return core_.bCelloraLogs; }
  const std::string& TempDir() const { return core_.TempDir(); }
  const std::string& ExeDir() const { return core_.exeDir; }
  const AdapterTypeEntry* SelectedType() const { return core_.selectedType; }

 private:
  platform::BoxAnswer Show(const std::string& text, platform::BoxButtons buttons, platform::BoxIcon icon) override;
  bool Warn(const std::string& text, bool showCancel) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  void PlayWave(int resourceId) override;

  ConfigQuery Ask() const;
  // The answer to Id into slot; the slot stays empty when no page answers.
  template <PageQueryId Id, class Slot>
  void Ask(Slot& slot) const {
    PageQueryValueOf<Id> value{};
    if (QuerySiblings<Id>(value)) slot = value;
  }
  void OnSelchangeType();
  void OnProductInfo();
  // The controls into the core, and the core onto the controls and the sheet's buttons.
  void ReadControls();
  void ShowCore();

  QComboBox* typeBox_ = nullptr;      // 1014
  QLabel* description_ = nullptr;     // 1015
  QCheckBox* keepConfig_ = nullptr;   // 1016
  QCheckBox* useFtpCopy_ = nullptr;   // 1017
  QCheckBox* mailTraps_ = nullptr;    // 1018
  CHyperLink* infoLink_ = nullptr;    // 1050
  ConfigPageCore core_;
};
