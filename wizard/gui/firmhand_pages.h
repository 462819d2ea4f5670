#pragma once
// The page of each kind that Firmhand's sheet shows; kinds whose page this version does not
// have yet get a placeholder with the page's template and title.
#include "wizard/sheet_rules.h"

class CTooltipPropertyPageEx;

// A new page for the kind, made with new for the sheet that will own it.
CTooltipPropertyPageEx* MakeWizardPage(WizardPage kind);
