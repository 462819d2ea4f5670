#pragma once
// What the wizard sheet and its page base decide, without a window: the pages of each mode
// and their templates, the icons of the mode, the buttons a page asks for, the way Next and
// Back move, the tool-tip table, where the logo sits in the banner and the help file.
#include <string>
#include <vector>

class CFirmhandApp;

// Every page class of the sheet, in the order the sheet builds them.
enum class WizardPage { Connection, MultiConnection, Info, Config, Flash, MultiFlash30, MultiFlash56, Finish };
inline constexpr WizardPage kAllWizardPages[] = {
    WizardPage::Connection, WizardPage::MultiConnection, WizardPage::Info,         WizardPage::Config,
    WizardPage::Flash,      WizardPage::MultiFlash30,    WizardPage::MultiFlash56, WizardPage::Finish};

// The pages added to the sheet for the app's switches, in page order.
std::vector<WizardPage> PageSet(const CFirmhandApp& app);

// A page's dialog template and the string id of its banner title.
struct PageTemplate {
  int templateId;
  int titleId;
};
PageTemplate TemplateOf(WizardPage page);

// A template's size in dialog units.
struct TemplateSize {
  int width;
  int height;
};
TemplateSize TemplateSizeOf(int templateId);

// Icons: the sheet's is 133 in expert mode; the pages' is 133 in expert or repair mode.
inline constexpr int kIconNormal = 132;
inline constexpr int kIconExpert = 133;
int SheetIconId(const CFirmhandApp& app);
int PageIconId(const CFirmhandApp& app);

// The buttons a page sets when it becomes active (or later); several may be or-ed.
enum WizardButtonFlags : unsigned {
  PSWIZB_BACK = 0x1,
  PSWIZB_NEXT = 0x2,
  PSWIZB_FINISH = 0x4,          // Finish takes the place of Next
  PSWIZB_DISABLEDFINISH = 0x8,  // a Finish that cannot be pressed in the place of Next
};
struct WizardButtonStates {
  bool backEnabled;
  bool nextShown;  // else Finish is shown in its place
  bool nextEnabled;
  bool finishEnabled;
};
WizardButtonStates ButtonStatesOf(unsigned flags);

// What OnWizardNext and OnWizardBack return: 0 for the neighbouring page, -1 to stay, or the
// template id of the page to go to.
inline constexpr int kStayOnPage = -1;
// The index of the page to show after a Next (step +1) or Back (step -1) from page `current`
// whose handler returned `result`; `current` itself to stay. A template id that no page of
// the set has stays too.
int TargetPageIndex(const std::vector<int>& templateIds, int current, int step, int result);

// Tool tips: the one table of (control id, string id) shared by all pages, searched from
// its first row; 0 when no row names the control, which then has no tip.
int ToolTipStringId(int controlId);
inline constexpr int kToolTipShowMs = 30000;
inline constexpr int kToolTipMaxWidth = 300;

// The banner: the logo's rectangle in page pixels, right-aligned 5 pixels inside the
// banner strip's right edge and 1 pixel below the page's top.
struct PixelRect {
  int left;
  int top;
  int right;
  int bottom;
};
PixelRect LogoRect(int bannerRight, int logoWidth, int logoHeight);
// What a logo adds to the height of a banner that is titleBanner pixels high with its title
// alone: the strip takes the logo 1 pixel below its top and 1 above its bottom. The page
// grows by as much, so that its controls keep the room they have without a logo.
int LogoBannerGrowth(int titleBanner, int logoHeight);
inline constexpr unsigned kBannerColour = 0x805040;  // RGB(64, 80, 128) as 0x00BBGGRR

// [Settings] Helpfile of firmhand.ini in exeDir as a path (relative ones are the package
// folder's); empty when there is none.
std::string ReadHelpFile(const std::string& exeDir);

// The device's own web pages.
std::string DeviceWebAddress(const std::string& ipText);
