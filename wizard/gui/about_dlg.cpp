/*
 * Gives the general about box its look (template strings, program icon, support contact) and its
 * texts, which come from version information, the running program or the caller.
 */
#include "wizard/gui/about_dlg.h"

#include "wizard/firmhand_strings.h"
#include "wizard/gui/icons.h"
#include "wizard/support_contacts.h"

namespace {

constexpr char kSeparator[] = " ";

QString AboutText(int control) { return QString::fromStdString(firmhand::WindowString(kAboutTemplate, control)); }

// The support contact is the maker's, not a text to translate: a build setting.
AboutLook FirmhandLook() {
  return AboutLook{AboutText(kCaption), AboutText(1), FirmhandIcon(kIconProgram), 200,
                   QString::fromUtf8(TESSERA_SUPPORT_CONTACT)};
}

}  // namespace

AboutTexts ReadAboutTexts(CVVersionInfo& info) { return ReadAboutTexts(info, kSeparator); }

// Delegates, so the look is put together in one place.
CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(OwnAboutTexts(kSeparator), parent) {}

CAboutDlg::CAboutDlg(const AboutTexts& texts, QWidget* parent) : AboutBox(FirmhandLook(), texts, parent) {}
