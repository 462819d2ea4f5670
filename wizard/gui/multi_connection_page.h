#pragma once
// CMultiConnectionPage, the first page of the multi-flash runs (template 140): the devices
// behind the relay box all sit at 10.10.10.10, so the page only offers the adapter types and
// keeps the run's temporary directory, renewed on every activation.
#include <vector>

#include "wizard/connection_rules.h"
#include "wizard/gui/connection_page.h"

class CHyperLink;
class QComboBox;
class QLabel;

class CMultiConnectionPage : public CConnectionPage {
 public:
  CMultiConnectionPage();
  // Removes the run's temporary directory.
  ~CMultiConnectionPage() override;

  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  int OnQuerySiblings(PageQuery& query) override;

 private:
  void OnSelchangeType();
  void OnProductInfo();
  void ShowTypeList();

  QComboBox* typeBox_ = nullptr;      // 1014
  QLabel* description_ = nullptr;     // 1015
  CHyperLink* link_ = nullptr;        // 1050
  std::string exeDir_;
  std::vector<AdapterTypeEntry> typeList_;
  std::vector<TypeListItem> items_;
  const AdapterTypeEntry* selectedType_ = nullptr;
  RunTempDir tempDir_;
};
