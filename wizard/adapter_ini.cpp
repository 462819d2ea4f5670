/*
 * Reads firmhand.ini and the package folders beside it to tell which adapter types can be flashed,
 * which firmware version the package holds and which settings apply. A type's entries come from
 * its own section with [default] as fallback, and their values are fields separated by '|'.
 * Loading the types checks the folders and image source of each one; a type with problems is left
 * out together with its reasons, so the caller can explain the gap. The functions keep no state
 * between calls: each reader opens the file anew.
 */
#include "wizard/adapter_ini.h"

#include "support/debug_report.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "support/text_mode.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/log_trace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A version.txt's version is its first line, read as far as this many characters.
constexpr std::size_t kVersionLineLimit = 31;

// Texts that say why the package offers an adapter type or none.
constexpr int kIniUnreadableText = 1349101;
constexpr int kNoAdapterTypesText = 1349102;
constexpr int kNoUsableTypeText = 1349103;
constexpr int kFolderMissingText = 1349105;
constexpr int kNoFoldersText = 1349106;
constexpr int kNoHecfileText = 1349107;
constexpr int kHecfileMissingText = 1349108;

std::string ini_path(const std::string& exeDir) { return join_path(exeDir, "firmhand.ini"); }

int field_count(const std::string& entry) { return string_token_count(entry, "|", false); }

// A field's leading number as atoi reads it; false when the number does not fit an int.
bool field_number(const std::string& version, int n, int* number) {
  const std::string field = string_token(version, ".", n, false);
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would look like a
  // failure. A field without digits counts as 0 and succeeds.
  errno = 0;
  const long value = std::strtol(field.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  *number = static_cast<int>(value);
  return true;
}

// A type's entry as the wizard looks it up: its own section, else [default] when its own
// section lacks the key; empty when neither gives a value.
std::string type_entry(const GlobalProfileScope& ini, const std::string& section, const char* key) {
  std::string found;
  if (!ini.read(section, key, found)) ini.read("default", key, found);
  return found;
}

// What keeps the type from being flashed, one line for each thing wrong; none when it can be.
std::vector<std::string> type_problems(const GlobalProfileScope& ini, const std::string& exeDir,
                                       const std::string& key, const AdapterTypeEntry& type) {
  using platform::FormatText;
  const auto text = [](int id) { return firmhand::LoadString(id); };
  std::vector<std::string> problems;
  // The image is built from "files"; "sharedfiles" only adds to it.
  bool folders = false;
  for (const char* list : {"files", "sharedfiles"}) {
    const std::string entry = type_entry(ini, type.section, list);
    // Runs from the last field to the first, the same order in which read_local_version() searches
    // the folders.
    for (int f = field_count(entry); f >= 1; --f) {
      const std::string field = entry_field(entry, f);
      if (field.empty()) continue;
      // Set before the folder is checked, so a named but absent folder is reported as missing and
      // not also as "no folders". An empty "sharedfiles" is no problem.
      if (std::strcmp(list, "files") == 0) folders = true;
      const std::string folder = package_path(exeDir, field);
      std::error_code error;  // a name the file system refuses is a missing folder
      if (std::filesystem::is_directory(folder, error)) continue;
      theApp.Log("CConfigPage::LoadAdapterTypes(): <" + folder + "> missing\n");
      problems.push_back(FormatText(text(kFolderMissingText), key, type.displayName, folder, list));
    }
  }
  if (!folders) problems.push_back(FormatText(text(kNoFoldersText), key, type.displayName, type.section));
  // Just the first field of "hecfile" is checked, and it must be a regular file.
  const std::string source = entry_field(type_entry(ini, type.section, "hecfile"), 1);
  if (source.empty()) {
    problems.push_back(FormatText(text(kNoHecfileText), key, type.displayName, type.section));
  } else if (const std::string path = package_path(exeDir, source); !is_plain_file(path)) {
    problems.push_back(FormatText(text(kHecfileMissingText), key, type.displayName, path));
  }
  return problems;
}

// The line feed goes in front of a line once there is text before it, so the result does not end
// with one.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

// Fields count from 1, and blanks around them are removed.
std::string entry_field(const std::string& entry, int n) { return trim(string_token(entry, "|", n, false)); }

// Cuts after trimming and drops what is empty: "a | bcdef" with length 3 gives "a" and "bcd".
std::vector<std::string> entry_fields(const std::string& entry, std::size_t length) {
  std::vector<std::string> fields;
  const int count = string_token_count(entry, "|", false);
  for (int i = 1; i <= count; ++i) {
    const std::string field = entry_field(entry, i).substr(0, length);
    if (!field.empty()) fields.push_back(field);
  }
  return fields;
}

// The error_code form does not throw for a path that cannot be examined; such a path counts as no
// file, as does a folder.
bool is_plain_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The ini may write folders with backslashes, which Linux would take as part of a name: "fw\base"
// becomes "fw/base" below exeDir.
std::string package_path(const std::string& exeDir, const std::string& field) {
  std::string relative = field;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return join_path(exeDir, relative);
}

bool GetAdapterEntry(const std::string& exeDir, const std::string& section, const char* key,
                     std::string* value) {
  // *value is written only on success, so after false the caller still has its old content. An
  // entry that is present but empty counts as not found.
  if (!value || !key) return false;
  GlobalProfileScope ini(ini_path(exeDir), PROFILE_READ);
  if (!ini.open()) {
    log_and_trace("GetAdapterEntry: can't open INI " + ini.path());
    return false;
  }
  const std::string found = type_entry(ini, section, key);
  if (found.empty()) {
    YDbgTrace("GetAdapterEntry: can't find: %s, entry:%s\n", section.c_str(), key);
    return false;
  }
  *value = found;
  return true;
}

AdapterTypes LoadAdapterTypesResult(const std::string& exeDir) {
  using platform::FormatText;
  AdapterTypes types;
  // Cleared so that the reason reported below comes from this open and not from an earlier call;
  // EIO stands in when the open fails without setting errno.
  errno = 0;
  GlobalProfileScope ini(ini_path(exeDir), PROFILE_READ);
  if (!ini.open()) {
    const int reason = errno != 0 ? errno : EIO;
    types.result = Result::Failure("open " + ini.path(), FormatText(firmhand::LoadString(kIniUnreadableText),
                                                                    ini.path(), std::strerror(reason)));
    log_and_trace(types.result.text);
    return types;
  }
  std::vector<std::string> problems;
  int n = 0;
  // The numbering must have no gaps, since the first absent key ends the list: with adap00, adap01
  // and adap03, the last is not read. Two digits are the minimum width, so 100 gives adap100.
  for (;; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%02d", "adap", n);
    std::string entry;
    if (!ini.read("AdapterTypes", key, entry)) break;
    AdapterTypeEntry type;
    // A field without leading digits gives DevID 0, and the type is still considered.
    type.DevID = std::atoi(entry_field(entry, 1).c_str());
    type.section = entry_field(entry, 2);
    type.displayName = entry_field(entry, 3);
    type.description = entry_field(entry, 4);
    const std::vector<std::string> wrong = type_problems(ini, exeDir, key, type);
    if (!wrong.empty()) {
      for (const std::string& line : wrong) log_and_trace(line);
      // The reasons are kept twice: joined per device here, and as single lines in problems for
      // the text used when no type remains.
      types.leftOut.push_back({type.DevID, joined_lines(wrong)});
      problems.insert(problems.end(), wrong.begin(), wrong.end());
      continue;
    }
    // Optional and taken from the type's own section alone; a failed read does not leave the type
    // out.
    ini.read(type.section, "info", type.info);
    types.list.push_back(type);
  }
  // n counts the entries read, including those left out, which separates an ini that lists no
  // types from one whose types all have problems. When some types remain, the result is not set to
  // a failure.
  if (n == 0) {
    types.result = Result::Failure("[AdapterTypes] adap00 of " + ini.path(),
                                   FormatText(firmhand::LoadString(kNoAdapterTypesText), ini.path()));
    log_and_trace(types.result.text);
  } else if (types.list.empty()) {
    types.result = Result::Failure(
        "no adapter type of " + ini.path(),
        FormatText(firmhand::LoadString(kNoUsableTypeText), ini.path(), joined_lines(problems)));
  }
  return types;
}

std::vector<AdapterTypeEntry> LoadAdapterTypes(const std::string& exeDir) {
  return LoadAdapterTypesResult(exeDir).list;
}

bool read_local_version(const std::string& section, const std::string& exeDir, std::string* version) {
  if (!version) return false;
  std::string folders;
  // "sharedfiles" is a substitute when "files" has no value, not when its folders lack a
  // version.txt.
  if (!GetAdapterEntry(exeDir, section, "files", &folders) &&
      !GetAdapterEntry(exeDir, section, "sharedfiles", &folders))
    return false;
  // The last folder listed wins: for "base|custom" the version comes from custom, and base is
  // tried only if custom has no readable version.txt.
  for (int f = field_count(folders); f >= 1; --f) {
    const std::string path = join_path(package_path(exeDir, entry_field(folders, f)), "version.txt");
    if (!is_plain_file(path)) continue;
    std::string line;
    if (!read_first_text_mode_line(path, line)) continue;
    // The line with its line feed, at most 31 characters, as far as a NUL.
    *version = std::string(line.c_str()).substr(0, kVersionLineLimit);
    // The first file that could be read decides; an empty line there gives false without trying
    // the other folders.
    return !version->empty();
  }
  return false;
}

// Major times 100 plus minor, so "3.25.1" gives 325 and "3.5" gives 305; further fields are
// ignored. The product is checked before the sum, and a number too large for int makes the result
// 0.
int version_number(const std::string& version) {
  int major = 0;
  int minor = 0;
  int number = 0;
  if (!field_number(version, 1, &major) || !field_number(version, 2, &minor) ||
      __builtin_mul_overflow(major, 100, &number) || __builtin_add_overflow(number, minor, &number))
    return 0;
  return number;
}

// "12.3" gives 12; 0 stands both for a real 0 and for a number that does not fit.
int version_major(const std::string& version) {
  int major = 0;
  return field_number(version, 1, &major) ? major : 0;
}

int read_udp_wait_seconds(const std::string& exeDir) {
  GlobalProfileScope ini(ini_path(exeDir), PROFILE_READ);
  std::string value;
  const int seconds = ini.read("Settings", "UDPWait", value) ? std::atoi(value.c_str()) : 0;
  // Ten seconds is the lower limit: "25" stays 25, while "3", a text without digits or an absent
  // key gives 10.
  return seconds >= 10 ? seconds : 10;
}

std::string read_vendor_mac_prefix(const std::string& exeDir) {
  GlobalProfileScope ini(ini_path(exeDir), PROFILE_READ);
  std::string value;
  ini.read("Settings", "VendorMacPrefix", value);
  return value;
}

FtpLogin read_ftp_login(const std::string& exeDir) {
  GlobalProfileScope ini(ini_path(exeDir), PROFILE_READ);
  FtpLogin login{"admin", ""};
  std::string value;
  // An empty FtpUser keeps the default name, whereas FtpPassword replaces its default even when
  // the entry is empty.
  if (ini.read("Settings", "FtpUser", value) && !value.empty()) login.user = value;
  if (ini.read("Settings", "FtpPassword", value)) login.password = value;
  return login;
}
