#pragma once
// CAboutDlg: the program's icon, its description and version on one line, and its copyright,
// from its own version strings.
#include <QDialog>

#include <string>

class CVVersionInfo;
class QLabel;

struct AboutTexts {
  std::string version;  // FileDescription, one blank, FileVersion
  std::string legal;    // LegalCopyright
};
AboutTexts ReadAboutTexts(CVVersionInfo& info);

class CAboutDlg : public QDialog {
 public:
  // The texts of the running program, unless given.
  explicit CAboutDlg(QWidget* parent = nullptr);
  CAboutDlg(const AboutTexts& texts, QWidget* parent);

  QLabel* versionLabel() const { return version_; }
  QLabel* legalLabel() const { return legal_; }

 private:
  QLabel* version_;
  QLabel* legal_;
};
