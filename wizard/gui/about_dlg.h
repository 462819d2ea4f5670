#pragma once
// CAboutDlg: Firmhand's about box; its description and version are joined by one blank, and
// a line of its own names the maker's support contact.
#include "platform/qt/about_box.h"

AboutTexts ReadAboutTexts(CVVersionInfo& info);

class CAboutDlg : public AboutBox {
 public:
  // The texts of the running program, unless given.
  explicit CAboutDlg(QWidget* parent = nullptr);
  CAboutDlg(const AboutTexts& texts, QWidget* parent);
};
