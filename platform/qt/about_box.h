#pragma once
// The about box both programs show: the program's icon, its description and version on one
// line, its copyright and one button, the texts from the program's own version strings.
#include <QDialog>
#include <QIcon>

#include <string>

class CVVersionInfo;
class QLabel;

struct AboutTexts {
  std::string version;  // FileDescription, separator, FileVersion (the separator stays when both are missing)
  std::string legal;    // LegalCopyright
};
AboutTexts ReadAboutTexts(CVVersionInfo& info, const std::string& separator);
// The running program's own texts; empty when it carries no version strings.
AboutTexts OwnAboutTexts(const std::string& separator);

// What makes each program's box its own.
struct AboutLook {
  QString caption;
  QString okText;
  QIcon icon;
  int widthDlu;  // the template's width; both are 62 dialog units high
  // A line of its own under the copyright; none when empty.
  QString contact = {};
};

class AboutBox : public QDialog {
 public:
  AboutBox(const AboutLook& look, const AboutTexts& texts, QWidget* parent);

  QLabel* versionLabel() const { return version_; }
  QLabel* legalLabel() const { return legal_; }
  // Null when the look names no contact.
  QLabel* contactLabel() const { return contact_; }

 private:
  QLabel* version_;
  QLabel* legal_;
  QLabel* contact_ = nullptr;
};
