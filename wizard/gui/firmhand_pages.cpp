/*
 * Turns a page kind into a newly allocated page object, so the sheet's code needs none of the page
 * classes' headers.
 */
#include "wizard/gui/firmhand_pages.h"

#include "wizard/gui/config_page.h"
#include "wizard/gui/connection_page.h"
#include "wizard/gui/finish_page.h"
#include "wizard/gui/flash_page.h"
#include "wizard/gui/info_page.h"
#include "wizard/gui/multi_connection_page.h"
#include "wizard/gui/multi_flash_page.h"

CTooltipPropertyPageEx* MakeWizardPage(WizardPage kind) {
  switch (kind) {
    case WizardPage::Connection:
      return new CConnectionPage;
    case WizardPage::MultiConnection:
      return new CMultiConnectionPage;
    case WizardPage::Info:
      return new CInfoPage;
    case WizardPage::Config:
      return new CConfigPage;
    case WizardPage::Flash:
      return new CFlashPage;
    case WizardPage::MultiFlash30:
      return new CMultiFlashPage30;
    case WizardPage::MultiFlash56:
      return new CMultiFlashPage56;
    case WizardPage::Finish:
      return new CFinishPage;
  }
  // Reached by a value that matches no case; without a default, compilers that check enum switches
  // can report a new kind left out above.
  return nullptr;
}
