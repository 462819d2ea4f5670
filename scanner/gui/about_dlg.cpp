/*
 * Supplies the shared about box with Lookout's template texts and main icon. Both ways of getting
 * the version texts pass the same separator, and the constructor without texts delegates to the
 * one that takes them.
 */
#include "scanner/gui/about_dlg.h"

#include "scanner/gui/icons.h"
#include "scanner/gui/lookout_dialogs.h"
#include "scanner/lookout_texts.h"

namespace {

constexpr char kSeparator[] = " - ";

AboutLook LookoutLook() {
  return AboutLook{TemplateText(kAboutTemplate, kCaption), TemplateText(kAboutTemplate, 1),
                   LookoutIcon(kIconMain), 170};
}

}  // namespace

AboutTexts ReadAboutTexts(CVVersionInfo& info) { return ReadAboutTexts(info, kSeparator); }

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(OwnAboutTexts(kSeparator), parent) {}

CAboutDlg::CAboutDlg(const AboutTexts& texts, QWidget* parent) : AboutBox(LookoutLook(), texts, parent) {}
