#pragma once
// The page of each kind that Firmhand's sheet shows.
#include "wizard/sheet_rules.h"

class CTooltipPropertyPageEx;

// A new page for the kind, made with new for the sheet that will own it; none for a value
// that names no kind.
CTooltipPropertyPageEx* MakeWizardPage(WizardPage kind);
