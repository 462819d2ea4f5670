/*
 * Decides the wizard's page order, buttons, icons, tool tips and banner layout from plain values.
 * PageSet picks the pages for the app's switches, TemplateOf gives each its template id, and
 * TargetPageIndex searches a list of such ids when a page handler names the page to go to. Apart
 * from ReadHelpFile, which opens firmhand.ini, the functions only compute from their arguments and
 * constant tables.
 */
#include "wizard/sheet_rules.h"

#include <algorithm>

#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"

std::vector<WizardPage> PageSet(const CFirmhandApp& app) {
  // The order of the tests matters: with both switches set, the 30-output page wins.
  if (app.bMultiFlash30) return {WizardPage::MultiConnection, WizardPage::MultiFlash30};
  if (app.bMultiFlash56) return {WizardPage::MultiConnection, WizardPage::MultiFlash56};
  return {WizardPage::Connection, WizardPage::Info, WizardPage::Config, WizardPage::Flash, WizardPage::Finish};
}

PageTemplate TemplateOf(WizardPage page) {
  switch (page) {
    case WizardPage::Connection:
      return {129, firmhand::IDS_FIND_DEVICE};
    case WizardPage::MultiConnection:
      return {140, firmhand::IDS_FIND_DEVICE};
    case WizardPage::Info:
      return {130, firmhand::IDS_DEVICE_INFORMATION};
    case WizardPage::Config:
      return {131, firmhand::IDS_CURRENT_CONFIGURATION};
    case WizardPage::Flash:
      return {132, firmhand::IDS_FLASHING_DEVICE};
    case WizardPage::MultiFlash30:
    // Both multi-flash pages share template 139, so a search by template id cannot tell them
    // apart; PageSet returns at most one of them.
    case WizardPage::MultiFlash56:
      return {139, firmhand::IDS_FLASHING_DEVICE};
    case WizardPage::Finish:
      return {kFinishTemplate, firmhand::IDS_FLASHING_FINISHED};
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return {0, 0};
}

TemplateSize TemplateSizeOf(int templateId) {
  // The wizard's pages share the flash page's size; the multi-flash page holds 56 devices.
  if (templateId == 139) return {399, 402};
  return {275, 199};
}

int SheetIconId(const CFirmhandApp& app) { return app.bExpert ? kIconExpert : kIconNormal; }

int PageIconId(const CFirmhandApp& app) { return app.bExpert || app.bRepairMode ? kIconExpert : kIconNormal; }

WizardButtonStates ButtonStatesOf(unsigned flags) {
  // Either Finish flag hides Next. Back with the disabled Finish (0x9) gives an enabled Back and a
  // Finish that is shown but cannot be pressed.
  const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  return {(flags & PSWIZB_BACK) != 0, !finish, (flags & PSWIZB_NEXT) != 0, (flags & PSWIZB_FINISH) != 0};
}

int TargetPageIndex(const std::vector<int>& templateIds, int current, int step, int result) {
  if (result == kStayOnPage) return current;
  if (result == 0) {
    const int target = current + step;
    // A step off either end stays: Back from index 0 gives target -1, so 0 is returned.
    return target >= 0 && target < static_cast<int>(templateIds.size()) ? target : current;
  }
  const auto found = std::find(templateIds.begin(), templateIds.end(), result);
  return found == templateIds.end() ? current : static_cast<int>(found - templateIds.begin());
}

namespace {

struct ToolTipRow {
  int controlId;
  int stringId;
};

// Control 1023 is the port field on the connection pages and a check box on the others:
// its first row serves every page.
constexpr ToolTipRow kToolTips[] = {
    {1022, firmhand::IDS_TIP_ADDRESS},      {1023, firmhand::IDS_TIP_PORT},
    {1002, firmhand::IDS_TIP_PING_OUTPUT},  {1000, firmhand::IDS_TIP_CHECK_DEVICE},
    {1010, firmhand::IDS_TIP_FTP_USER},     {1011, firmhand::IDS_TIP_FTP_PASSWORD},
    {1037, firmhand::IDS_TIP_REPAIR},       {1014, firmhand::IDS_TIP_SELECT_TYPE},
    {1013, firmhand::IDS_TIP_CURRENT_TYPE}, {1016, firmhand::IDS_TIP_KEEP_CONFIG},
    {1017, firmhand::IDS_TIP_FTP_COPY},     {1018, firmhand::IDS_TIP_TELVIS},
    {1027, firmhand::IDS_TIP_MAC_ADDRESS},  {1006, firmhand::IDS_TIP_VERSIONS},
    {1023, firmhand::IDS_TIP_CONFIGURE},    {1007, firmhand::IDS_TIP_TELNET},
    {1008, firmhand::IDS_TIP_BROWSER},      {1013, firmhand::IDS_TIP_CURRENT_TYPE},
    {1005, firmhand::IDS_TIP_KEEP_SHOWN},   {1030, firmhand::IDS_TIP_FLASH_STATUS},
};

}  // namespace

int ToolTipStringId(int controlId) {
  if (controlId == 0) return 0;
  for (const ToolTipRow& row : kToolTips)
    if (row.controlId == controlId) return row.stringId;
  return 0;
}

PixelRect LogoRect(int bannerRight, int logoWidth, int logoHeight) {
  // With bannerRight 400 and a logo of 100 by 40 the result is {295, 1, 395, 41}.
  return {bannerRight - logoWidth - 5, 1, bannerRight - 5, logoHeight + 1};
}

// A logo 40 high in a banner of 30 adds 12; one 20 high already fits and adds 0.
int LogoBannerGrowth(int titleBanner, int logoHeight) { return std::max(0, logoHeight + 2 - titleBanner); }

std::string ReadHelpFile(const std::string& exeDir) {
  GlobalProfileScope ini(join_path(exeDir, "firmhand.ini"), PROFILE_READ);
  std::string value;
  // The empty test must come before value.front() below, which is undefined on an empty string.
  if (!ini.read("Settings", "Helpfile", value) || value.empty()) return {};
  return value.front() == '/' ? value : package_path(exeDir, value);
}

std::string DeviceWebAddress(const std::string& ipText) { return "http://" + ipText; }
