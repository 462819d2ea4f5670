/*
 * Carries the configuration page of the firmware wizard from the list of adapter types to a
 * temporary tree ready for flashing. Each activation with a checked device reads its settings over
 * FTP and preselects the matching type; Next then fetches the configuration files, tests the model
 * against the negative list and merges the old configuration. The steps share the keep flag, the
 * selected type and the temporary tree, and a step that cannot carry the configuration over clears
 * the flag, which switches off the merging after it. Init has to run first, because the other
 * steps use its type list and program folder.
 */
#include "wizard/config_page_rules.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text_table.h"
#include "support/debug_report.h"
#include "support/directory.h"
#include "support/paths.h"
#include "support/profile_scope.h"
#include "wizard/config_merge.h"
#include "wizard/convert_config.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/model_check.h"
#include "wizard/net_ops.h"
#include "wizard/sheet_rules.h"
#include "wizard/support_contacts.h"

namespace {

// Texts of the page that have no string-table id of their own.
constexpr int kTypeNotFoundText = 9101;
constexpr int kSaveFolderTitle = 9102;
constexpr int kRefusedModelText = 9103;
constexpr int kConfigUnreadText = 9104;
constexpr int kNoFtpLoginText = 9105;
constexpr int kFetchFailedText = 9106;
constexpr int kRepairDefaultsText = 9111;
// The device's adapter type, which the package names but cannot flash.
constexpr int kDeviceTypeLeftOutText = 1349104;

// The sound of the fourth cancelled folder chooser.
constexpr int kCancelWave = 139;
constexpr int kCancelsBeforeSound = 4;
// The failed-run count after which the page forgets the device's type.
constexpr int kForgettingFailedCount = 2;

// The page's wording comes from the strings of its window template, looked up by control number,
// so these texts are not in the string table that LoadString reads.
std::string PageText(int control) { return firmhand::WindowString(kConfigTemplate, control); }

// Clears a flag for every way out of the scope.
class FlagScope {
 public:
  // Sets the flag without regard to its former value, and the end of the scope always clears it. A
  // second scope on the same flag would therefore clear it too early; the caller has to test the
  // flag before making one.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// LoadDeviceConfig passes this list on to be filled. OnSetActive then takes the UPS model, the
// device type and the mail-trap state from it by name.
KeyValueList DeviceConfigKeys() {
  return {{"DeviceType", ""}, {"TotalUptime", ""}, {"BattInstDate", ""},
          {"UpsModel", ""},   {"TmpDevAr", ""},    {"MailTrap_Enabled", ""}};
}

// The first pair with the name wins. A key that is missing and one that is present with no value
// look the same to the caller.
std::string ConfigValue(const KeyValueList& pairs, const char* key) {
  for (const auto& [name, value] : pairs)
    if (name == key) return value;
  return {};
}

// The failed count is compared for equality: 2 forgets the type, while 1 or 3 does so only in
// repair mode. An unanswered count never matches.
bool ForgetsDeviceType(const ConfigQuery& query) {
  return query.repairDevice.value_or(false) || query.failedCount == kForgettingFailedCount;
}

// The 0 for an unknown version has opposite effects on the tests below: it lies under 423, so the
// CELLORA question is asked, but its major is under 4, so the DIP notice is not shown.
int DeviceVersion(const ConfigQuery& query) {
  return query.firmwareVersion ? version_number(*query.firmwareVersion) : 0;
}

int DeviceMajor(const ConfigQuery& query) {
  return query.firmwareVersion ? version_major(*query.firmwareVersion) : 0;
}

// Firmware 4.22 gives 422 and is asked about; 4.23 gives 423 and is not.
bool AsksCelloraQuestion(int devId, int deviceVersion) {
  return devId == kCelloraDevID && deviceVersion < 423;
}

bool ShowsDipWarning(const std::string& exeDir, const std::string& section, const ConfigQuery& query) {
  std::string value;
  // Only an entry that exists can suppress the notice, and text that is not a number also reads as
  // 0. A type without the entry goes on to the version test.
  if (GetAdapterEntry(exeDir, section, "showdipwarn", &value) && std::atoi(value.c_str()) == 0) return false;
  // 4.25 gives major 4 and 425, so the notice appears; 4.26 gives 426 and 5.0 gives 500, so the
  // upper bound also shuts out the later majors.
  return DeviceMajor(query) >= 4 && DeviceVersion(query) <= 425;
}

std::string ConfigSaveText(const std::string& exeDir, int textId) {
  std::string text;
  {
    GlobalProfileScope ini(join_path(exeDir, "firmhand.ini"), PROFILE_READ);
    ini.read("Settings", "Support3", text);
  }
  if (text.empty()) text = firmhand::LoadString(textId);
  // Runs on either source, so a text from the string table may hold escaped line breaks as well.
  unescape_newlines(text);
  return text;
}

// One file that fails does not stop the others. With three files of which the second fails, the
// report counts two copied and one failed and lists the names of both groups.
CopyReport CopyConfigFiles(const std::vector<std::string>& files, const std::string& folder) {
  CXDirEx dir;
  int copied = 0;
  int failed = 0;
  std::string copiedNames;
  std::string failedNames;
  for (const std::string& path : files) {
    const std::string name = file_name_of(path);
    // FileCopy takes the destination first and the source second.
    const bool ok = dir.FileCopy(join_path(folder, name).c_str(), path.c_str(), true);
    // The outcome picks the list that the name joins; the separator goes in front of every name
    // but the first, giving "a.cfg, b.ini".
    std::string& names = ok ? copiedNames : failedNames;
    names += (names.empty() ? "" : ", ") + name;
    ++(ok ? copied : failed);
  }
  using firmhand::LoadString;
  using platform::FormatText;
  if (copied > 0 && failed == 0)
    return {FormatText(LoadString(firmhand::IDS_FILES_COPIED), copied, copiedNames, folder),
            platform::BoxIcon::Information};
  if (copied == 0 && failed > 0)
    return {FormatText(LoadString(firmhand::IDS_FILES_NOT_COPIED), failed, failedNames, folder),
            platform::BoxIcon::Exclamation};
  return {FormatText(LoadString(firmhand::IDS_FILES_PARTLY_COPIED), copied, copiedNames, folder, failed,
                     failedNames),
          platform::BoxIcon::Exclamation};
}

ConfigPageCore::ConfigPageCore(ConfigPageDialogs& dialogs) : dialogs_(dialogs) {}

ConfigPageCore::~ConfigPageCore() = default;

void ConfigPageCore::Init(const std::string& folder) {
  exeDir = folder;
  AdapterTypes types = LoadAdapterTypesResult(exeDir);
  // The list is moved into the member before the rows are built from it: rows and selectedType
  // hold pointers to its entries, so changing typeList later would leave them dangling.
  typeList = std::move(types.list);
  leftOut_ = std::move(types.leftOut);
  // A package that offers no type is said at once; a type left out is said when it is the
  // device's (flash.log names every one).
  noTypes_ = !types.result;
  if (noTypes_) dialogs_.Show(types.result.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
  items = FillTypeList(typeList);
  OnSelchangeType(items.empty() ? -1 : 0);
  bKeepConfig = 1;
  std::string enable;
  {
    GlobalProfileScope ini(join_path(exeDir, "firmhand.ini"), PROFILE_READ);
    ini.read("Settings", "EnableMailtrap", enable);
  }
  // A missing or non-numeric setting reads as 0 and keeps the mail-trap box hidden.
  theApp.bMailtrapEnabled = std::atoi(enable.c_str()) > 0;
  mailTrapsShown = theApp.bMailtrapEnabled;
}

// A row outside the list is passed to ChooseType as a null item, so an empty list takes the same
// path as a real selection. Everything shown for the type is derived again here, which is why
// other steps call this rather than set the fields one by one.
void ConfigPageCore::OnSelchangeType(int row) {
  currentRow = row;
  const TypeListItem* item =
      row >= 0 && row < static_cast<int>(items.size()) ? &items[static_cast<std::size_t>(row)] : nullptr;
  const TypeChoice choice = ChooseType(item);
  selectedType = choice.selectedType;
  descriptionText = choice.description;
  linkShown = choice.showLink;
  buttons = choice.nextEnabled ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK;
}

// Only a click gets here, so the times the page itself clears the box leave this flag alone.
// Ticking the box again by hand resets it.
void ConfigPageCore::OnKeepClicked() { keepClearedByHand_ = bKeepConfig == 0; }

void ConfigPageCore::OnSetActive(const ConfigQuery& query) {
  const bool repairing = query.repairDevice.value_or(false);
  // Taken before anything below changes the box, so that the messages depend on what the user had
  // when the page opened.
  const bool kept = bKeepConfig != 0;
  if (query.deviceChecked.value_or(false)) {
    KeyValueList pairs = DeviceConfigKeys();
    // Has to come before the type is forgotten: after two failed runs, the removal of the old tree
    // inside it saves voltkeep.cfg only while the keep box is still ticked.
    const Result loaded = LoadDeviceConfig(query, pairs);
    if (loaded.ok) {
      upsModel = ConfigValue(pairs, "UpsModel");
      SelectTypeByDevID(ConfigValue(pairs, "DeviceType"));
      // The device can only tick this box; any other value leaves the user's choice as it is.
      if (ConfigValue(pairs, "MailTrap_Enabled") == "1") bMailTraps = 1;
      // The box this page cleared because the configuration could not be had is ticked again
      // once it can; only the user's own clearing stands.
      if (!keepClearedByHand_) bKeepConfig = 1;
    } else {
      // A configuration that is dropped for the defaults is the user's to know of; repair
      // tries no login, so its reason is said below.
      if (kept && !repairing)
        dialogs_.Show(loaded.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
      bKeepConfig = 0;
    }
  }
  keepEnabled = true;
  if (ForgetsDeviceType(query)) {
    if (kept && repairing)
      dialogs_.Show(PageText(kRepairDefaultsText), platform::BoxButtons::Ok, platform::BoxIcon::Information);
    bKeepConfig = 0;
    keepEnabled = false;
    // Undoes the lock that SelectTypeByDevID may have set a moment ago, since the user now has to
    // choose the type.
    typeComboEnabled = true;
    InsertTypePlaceholder(items);
    OnSelchangeType(0);
  }
  // An unanswered query is not equal to false, so the tick survives it, while the next line still
  // disables the box until FTP is known to be available.
  if (query.ftpAvailable == false) bUseFtpCopy = 0;
  ftpCopyEnabled = query.ftpAvailable.value_or(false);
  // Next only with a type to flash.
  buttons = selectedType ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK;
}

// An incomplete login returns before the old tree is touched. Otherwise RemoveTempDir goes first,
// because it may have to save the kept file, and the tree is renewed before FTP availability is
// tested, so files of an earlier activation do not linger when FTP is off.
Result ConfigPageCore::LoadDeviceConfig(const ConfigQuery& query, KeyValueList& pairs) {
  if (!query.ipText || !query.ftpUser || !query.ftpPort || !query.ftpPassword)
    return Result::Failure("FTP login", PageText(kNoFtpLoginText));
  RemoveTempDir(query);
  if (const Result tree = tempDir_.RenewResult(); !tree) return tree;
  if (query.ftpAvailable != true) return Result::Failure("FTP login", PageText(kNoFtpLoginText));
  const std::string voltkeep = "/flash/voltkeep.cfg";
  if (!read_device_config(tempDir_.path(), *query.ipText, *query.ftpUser, *query.ftpPassword, *query.ftpPort,
                          pairs, &bCelloraLogs))
    return Result::Failure(voltkeep, platform::FormatText(PageText(kConfigUnreadText), voltkeep));
  return Result::Success();
}

// Rows are searched first, then the types left out of the list. When neither has the ID, the
// selection stays as it was and bTypeFound is false.
void ConfigPageCore::SelectTypeByDevID(const std::string& deviceType) {
  bTypeFound = false;
  linkShown = false;
  if (!deviceType.empty()) {
    const int devId = std::atoi(deviceType.c_str());
    for (std::size_t row = 0; row < items.size(); ++row) {
      const AdapterTypeEntry* entry = items[row].entry;
      // A row can have no entry, so the pointer is tested before its ID.
      if (!entry || entry->DevID != devId) continue;
      linkShown = !entry->info.empty();
      // A type recognised from the device is fixed for ordinary users; expert mode may still
      // choose another.
      if (!theApp.bExpert) typeComboEnabled = false;
      selectedType = entry;
      bTypeFound = true;
      descriptionText = entry->description;
      currentRow = static_cast<int>(row);
      return;
    }
  }
  if (noTypes_) return;  // the package's message said it all
  const int devId = std::atoi(deviceType.c_str());
  const auto leftOut = std::find_if(leftOut_.begin(), leftOut_.end(),
                                    [&](const LeftOutType& type) { return type.DevID == devId; });
  // The test for an empty type matters because atoi turns an empty text into 0, which could match
  // an entry whose ID is 0.
  if (!deviceType.empty() && leftOut != leftOut_.end()) {
    // The type is in the file, but not offered: what is wrong with it is said once.
    if (!leftOut->why.empty())
      dialogs_.Show(platform::FormatText(firmhand::LoadString(kDeviceTypeLeftOutText),
                                         join_path(exeDir, "firmhand.ini"), leftOut->why),
                    platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
    // The entry stays in the list, so the next activation still finds it and returns here without
    // falling through to the message about an unknown type.
    leftOut->why.clear();
    return;
  }
  if (!theApp.bExpert)
    dialogs_.Show(platform::FormatText(PageText(kTypeNotFoundText), std::string(TESSERA_SUPPORT_MAIL)),
                  platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
}

int ConfigPageCore::OnWizardNext(const ConfigQuery& query) {
  // Message boxes of a running Next let a second one in.
  if (inNext_) return kStayOnPage;
  const FlagScope running(inNext_);
  return Next(query);
}

// The order counts: files are fetched before the negative list is checked, and a refused model
// stops the run before anything is merged. The failures of the fetch and of the default
// configuration are held back until then and matter only while the configuration is to be kept.
int ConfigPageCore::Next(const ConfigQuery& query) {
  theApp.bMailtrapActivate = bMailTraps != 0;
  // A run never starts without its temporary folder: the device's files, the new file tree and
  // its image are made there.
  if (const Result tree = tempDir_.Ensure(); !tree) {
    dialogs_.Show(tree.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
    return kStayOnPage;
  }
  // With no type there is nothing to prepare, and the wizard is not held back.
  if (!selectedType) return 0;
  const std::string& section = selectedType->section;
  // A type without a default configuration of its own keeps the one its folders hold; a
  // package folder that does not take it cannot carry the configuration over.
  const Result defaults = copy_default_config_result(section, exeDir);

  const bool ftp = query.ftpAvailable == true;
  Result fetched = Result::Success();
  // When this is skipped, the result stays a success, so the question about a failed fetch does
  // not come up.
  if (ftp && query.ipText && query.ftpUser && query.ftpPort && query.ftpPassword) {
    // Next can be pressed again after a cancelled question; the list starts empty so that names
    // from the earlier attempt are not offered for saving.
    configFiles.clear();
    fetched = download_config_result(section, exeDir, tempDir_.path(), *query.ipText, *query.ftpUser,
                                     *query.ftpPassword, *query.ftpPort, &configFiles);
  }

  if (ftp) {
    YDbgTrace("check Negative list\n");
    std::string version;
    std::string message;
    if (check_negative_list(section, upsModel, exeDir, tempDir_.path(), &version, &message)) {
      if (message.empty()) message = firmhand::LoadString(firmhand::IDS_NO_UPDATE_FOR_MODEL);
      dialogs_.Show(platform::FormatText(PageText(kRefusedModelText), version, message),
                    platform::BoxButtons::Ok, platform::BoxIcon::Stop);
      return kStayOnPage;
    }
  }

  if (bKeepConfig && !fetched.ok) {
    // A kept configuration takes the place of the new firmware's files of the same names:
    // one that did not arrive would leave the device without it.
    const std::string question = platform::FormatText(PageText(kFetchFailedText), fetched.failed);
    if (dialogs_.Show(question, platform::BoxButtons::OkCancel, platform::BoxIcon::Exclamation) !=
        platform::BoxAnswer::Ok)
      return kStayOnPage;
    // With the flag cleared, the default-configuration check and the merge below are both skipped,
    // so the user gets the offer to save only once.
    bKeepConfig = 0;
    OfferConfigSave(ConfigSaveText(exeDir, firmhand::IDS_CONFIG_NOT_TRANSFERRED));
  }

  // A failure with an empty text means that the type has no default configuration to copy, which
  // does not prevent the merge.
  if (bKeepConfig && !defaults.ok && !defaults.text.empty()) {
    dialogs_.Show(defaults.text, platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
    bKeepConfig = 0;
    OfferConfigSave(ConfigSaveText(exeDir, firmhand::IDS_CONFIG_NOT_TRANSFERRED));
  }

  if (bKeepConfig) {
    bool dropCellora = false;
    if (selectedType->DevID == kCelloraDevID) {
      (void)fix_cellora_ini(tempDir_.path());  // true only when a delay was raised
      (void)dialogs_.RescueCelloraLogs();      // the merge goes on whether logs were saved
      if (AsksCelloraQuestion(selectedType->DevID, DeviceVersion(query))) {
        if (dialogs_.Show(firmhand::LoadString(firmhand::IDS_CELLORA_EVENTS_LOST),
                          platform::BoxButtons::OkCancel, platform::BoxIcon::None) != platform::BoxAnswer::Ok)
          return kStayOnPage;
        dropCellora = true;
      }
    }
    const Result merged = MergeKeptConfig(query, dropCellora);
    if (!merged.ok) {
      // The flash page learns of this through PQ_KEEP_CONFIG, which is answered from the same
      // flag.
      bKeepConfig = 0;
      OfferConfigSave(merged.text);
    }
  }
  ShowDipWarning(query);
  return 0;
}

Result ConfigPageCore::MergeKeptConfig(const ConfigQuery& query, bool dropCellora) {
  const std::string& section = selectedType->section;
  const std::string& tree = tempDir_.path();
  // Every step runs, also after one failed: the last failure names the text.
  std::string failed;
  // Example: events that differ followed by failing default keys give the step names "UPS model
  // check: events differ, default keys" but the wording of IDS_CONFIG_NOT_TRANSFERRED. The 0 is
  // never looked up, since it remains only when no step failed.
  int textId = 0;
  const auto fail = [&](const char* step, int id) {
    failed += (failed.empty() ? "" : ", ") + std::string(step);
    textId = id;
  };
  switch (check_UPS_model(section, upsModel, exeDir, tree, dropCellora)) {
    case UPS_MODEL_FAILED:
      fail("UPS model check", firmhand::IDS_CONFIG_NOT_TRANSFERRED);
      break;
    case UPS_MODEL_EVENTS_DIFFER:
      fail("UPS model check: events differ", firmhand::IDS_EVENTS_DIFFER);
      break;
    default:
      break;
  }
  if (!replace_default_keys(section, exeDir, tree, true))
    fail("default keys", firmhand::IDS_CONFIG_NOT_TRANSFERRED);
  std::string newVersion;
  // A version that cannot be read counts as major 0, as an unknown device version does.
  const int newMajor = read_local_version(section, exeDir, &newVersion) ? version_major(newVersion) : 0;
  // Comes after the default keys are added, so the conversion works on the file with those keys in
  // it.
  if (!ConvertConfig(tree, DeviceMajor(query), newMajor))
    fail("character set", firmhand::IDS_CONFIG_NOT_TRANSFERRED);
  if (failed.empty()) return Result::Success();
  return Result::Failure(failed, ConfigSaveText(exeDir, textId));
}

// Cancelling the folder chooser leads back to the warning, not out of the loop. One round of
// copying ends the offer even when files failed, as the report has told the user which ones.
void ConfigPageCore::OfferConfigSave(const std::string& text) {
  const std::string title = PageText(kSaveFolderTitle);
  while (dialogs_.Warn(text, true)) {
    if (const std::optional<std::string> folder = dialogs_.ChooseFolder(title)) {
      const CopyReport report = CopyConfigFiles(configFiles, *folder);
      dialogs_.Show(report.text, platform::BoxButtons::Ok, report.icon);
      return;
    }
    // The count is a member and runs on across separate offers. Three cancels are silent, the
    // fourth plays the sound and restarts the count, so the eighth plays it again.
    if (++folderCancels_ == kCancelsBeforeSound) {
      dialogs_.PlayWave(kCancelWave);
      folderCancels_ = 0;
    }
  }
}

// Reads the selected type without a test, so it may be called only after Next has returned for a
// missing one.
void ConfigPageCore::ShowDipWarning(const ConfigQuery& query) {
  if (ShowsDipWarning(exeDir, selectedType->section, query))
    (void)dialogs_.Warn(firmhand::LoadString(firmhand::IDS_DHCP_NOTICE), false);  // OK is its only button
}

int ConfigPageCore::OnWizardBack(const ConfigQuery& query) const {
  return ForgetsDeviceType(query) ? kConnectionTemplate : 0;
}

void ConfigPageCore::RemoveTempDir(const ConfigQuery& query) {
  if (TempDir().empty()) return;
  // The copy has to precede the removal, as the tree holds the only file it reads. It overwrites
  // an earlier voltkeep.cfg in the program folder.
  if (bKeepConfig && query.failedCount == kForgettingFailedCount) {
    const std::string kept = join_path(TempDir(), "voltkeep.cfg");
    CXDirEx dir;
    if (is_plain_file(kept)) dir.FileCopy(join_path(exeDir, "voltkeep.cfg").c_str(), kept.c_str(), true);
  }
  tempDir_.Remove();
}

// Answers come from the current members, so they follow each change the steps make. A return of 0
// leaves the query to others.
int ConfigPageCore::OnQuerySiblings(PageQuery& query) const {
  switch (query.id()) {
    case PQ_KEEP_CONFIG:
      return query.Answer<PQ_KEEP_CONFIG>(bKeepConfig != 0);
    case PQ_ADAPTER_TYPE:
      // Without a selection the query still counts as handled but carries no value. The pointer
      // given out belongs to typeList and is valid only as long as that list is unchanged.
      if (selectedType) query.Answer<PQ_ADAPTER_TYPE>(selectedType);
      return 1;
    case PQ_TEMP_DIR:
      return query.Answer<PQ_TEMP_DIR>(TempDir());
    case PQ_EXE_DIR:
      return query.Answer<PQ_EXE_DIR>(exeDir);
    case PQ_USE_FTP_COPY:
      return query.Answer<PQ_USE_FTP_COPY>(bUseFtpCopy != 0);
    default:
      return 0;
  }
}
