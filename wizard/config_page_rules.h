#pragma once
// What the configuration page decides and does, without its widgets: the adapter-type list
// and its selection, the device's own configuration read on every activation into the run's
// temporary tree, and Next's steps: the device's configuration files, the negative list, the
// configuration merge with its character set, the offer to save the old files when they
// cannot be kept, and the DHCP notice. The window (wizard/gui/config_page.*) reads its
// controls into ConfigPageCore before each step, writes them back afterwards and sets the
// buttons the core asks for.
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "support/result.h"
#include "wizard/adapter_ini.h"
#include "wizard/connection_rules.h"
#include "wizard/ftp_ops.h"
#include "wizard/page_query.h"

// The blackboard's answers the page goes by, asked anew before each step; a value nobody
// answered is absent.
struct ConfigQuery {
  std::optional<std::string> ipText;
  std::optional<std::string> ftpUser;
  std::optional<std::string> ftpPassword;
  std::optional<int> ftpPort;
  std::optional<bool> ftpAvailable;
  std::optional<bool> deviceChecked;
  std::optional<bool> repairDevice;
  std::optional<std::string> firmwareVersion;
  std::optional<int> failedCount;
};

// What the page's steps show, answered by the window (or a test): message boxes (Show) and
// the dialogs below.
class ConfigPageDialogs : public platform::MessageBoxes {
 public:
  // CWarnDlg in dark red, bold, height 14: true when it ended with OK.
  virtual bool Warn(const std::string& text, bool showCancel) = 0;
  // The folder chooser with title above it: the chosen folder, nothing on cancel.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // Plays the program's wave resource.
  virtual void PlayWave(int resourceId) = 0;
  // The CELLORA log rescue before a CELLORA adapter's configuration is merged: false only
  // when the device has no log archive; Next goes on whatever it returns.
  virtual bool RescueCelloraLogs() = 0;
};

// The keys read from the device's voltkeep.cfg on activation, in this order, values empty.
KeyValueList DeviceConfigKeys();
// The value of key in the list; empty when the list lacks it.
std::string ConfigValue(const KeyValueList& pairs, const char* key);

// In repair mode and after exactly two failed runs the page forgets the device's type.
bool ForgetsDeviceType(const ConfigQuery& query);

// The device's firmware as major × 100 + minor and its major alone; 0 when it is not known.
int DeviceVersion(const ConfigQuery& query);
int DeviceMajor(const ConfigQuery& query);

// Whether a CELLORA adapter's configuration is asked about before its CELLORA events are
// dropped: their transfer needs device firmware 4.23.
inline constexpr int kCelloraDevID = 16;
bool AsksCelloraQuestion(int devId, int deviceVersion);

// Whether the DHCP and DIP-switch notice is shown for the type: device firmware 4.x up to
// 4.25, unless the type's "showdipwarn" reads 0.
bool ShowsDipWarning(const std::string& exeDir, const std::string& section, const ConfigQuery& query);

// The text of the dialog that offers to save the old configuration files: [Settings]
// "Support3" of firmhand.ini, else the string of textId (171 or 190), with \n as line breaks.
std::string ConfigSaveText(const std::string& exeDir, int textId);

// Copies each file, in list order, into folder under its own name, overwriting; the message
// that tells how that went.
struct CopyReport {
  std::string text;
  platform::BoxIcon icon = platform::BoxIcon::Information;
};
CopyReport CopyConfigFiles(const std::vector<std::string>& files, const std::string& folder);

// The window's state and the page's steps. The members are the page's data: the window
// writes the controls' values into bKeepConfig, bUseFtpCopy, bMailTraps and currentRow
// before a step and shows all of them afterwards.
class ConfigPageCore {
 public:
  explicit ConfigPageCore(ConfigPageDialogs& dialogs);
  // The run's tree goes with the page.
  ~ConfigPageCore();
  ConfigPageCore(const ConfigPageCore&) = delete;
  ConfigPageCore& operator=(const ConfigPageCore&) = delete;

  // OnInitDialog: the types of exeDir's firmhand.ini in the list, the first selected, the
  // keep box ticked, the e-mail trap box shown only when [Settings] EnableMailtrap asks. A
  // package that offers no type says why.
  void Init(const std::string& exeDir);
  // The selection moved to row (-1: none).
  void OnSelchangeType(int row);
  // The user clicked the keep box; bKeepConfig holds its new state.
  void OnKeepClicked();
  void OnSetActive(const ConfigQuery& query);
  // 0 for the flash page, kStayOnPage to stay.
  int OnWizardNext(const ConfigQuery& query);
  // 0 for the previous page, or the connection page's template when the type is forgotten.
  int OnWizardBack(const ConfigQuery& query) const;
  // Removes the run's tree; after two failed runs a kept configuration is saved beside the
  // program first.
  void RemoveTempDir(const ConfigQuery& query);
  // PQ_KEEP_CONFIG, PQ_ADAPTER_TYPE, PQ_TEMP_DIR, PQ_EXE_DIR and PQ_USE_FTP_COPY.
  int OnQuerySiblings(PageQuery& query) const;

  const std::string& TempDir() const { return tempDir_.path(); }

  // The controls' values.
  std::vector<TypeListItem> items;  // the combo box's rows
  int currentRow = -1;
  std::string descriptionText;
  int bKeepConfig = 0;
  int bUseFtpCopy = 0;
  int bMailTraps = 0;
  bool typeComboEnabled = true;
  bool keepEnabled = true;
  bool ftpCopyEnabled = true;
  bool mailTrapsShown = false;
  bool linkShown = false;
  unsigned buttons = 0;  // PSWIZB_ flags the page last asked for

  // The page's data.
  std::vector<AdapterTypeEntry> typeList;
  std::string exeDir;
  bool bTypeFound = false;
  bool bCelloraLogs = false;
  std::string upsModel;
  std::vector<std::string> configFiles;
  const AdapterTypeEntry* selectedType = nullptr;

 private:
  Result LoadDeviceConfig(const ConfigQuery& query, KeyValueList& pairs);
  void SelectTypeByDevID(const std::string& deviceType);
  int Next(const ConfigQuery& query);
  // Merges the kept configuration. When it cannot be kept, the result names the steps that
  // failed and its text is the offer to save the old files, worded for the last of them.
  Result MergeKeptConfig(const ConfigQuery& query, bool dropCellora);
  // Offers to save the old configuration files with text until a folder is chosen or the
  // user declines.
  void OfferConfigSave(const std::string& text);
  void ShowDipWarning(const ConfigQuery& query);

  ConfigPageDialogs& dialogs_;
  // The entries of firmhand.ini that are not offered; a reason is cleared once it was shown.
  std::vector<LeftOutType> leftOut_;
  bool noTypes_ = false;  // the package offers no type, which the page said on its start
  RunTempDir tempDir_;
  bool inNext_ = false;
  int folderCancels_ = 0;
  // The user's own click last cleared the keep box: a configuration read whole later on does
  // not tick it again.
  bool keepClearedByHand_ = false;
};
