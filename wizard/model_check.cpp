/*
 * Answers two questions before an update: whether the device's model is refused for the new
 * firmware, and whether its configuration can be kept. For the first, the model's number is taken
 * from the device's own database and searched in the numbered entries of negative.ini. For the
 * second, the package's database is unpacked and opened, and the firmware version then decides
 * between merging the events and comparing them line by line. Each function closes the databases
 * it opened, except open_new_upsdb, which hands its database and the unpacked file to the caller.
 */
#include "wizard/model_check.h"

#include <cstdio>
#include <cstdlib>

#include "support/debug_report.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "wizard/adapter_ini.h"
#include "wizard/config_merge.h"
#include "wizard/firmhand_app.h"
#include "wizard/log_trace.h"
#include "wizard/net_ops.h"
#include "wizard/upsdb_lines.h"

namespace {

// Position of the model number among the '|'-separated fields of a model line; the field holds
// hexadecimal text.
constexpr int kModelNumber = 6;
// New firmware from 4.16 on renumbers events, so the entries are merged rather than compared.
constexpr int kFirstMergingVersion = 416;

// A hexadecimal number as "%x" reads it; false when the text starts with none.
bool read_hex(const std::string& text, unsigned long* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  *value = std::strtoul(begin, &end, 16);
  // strtoul leaves end at begin when it converted nothing, which tells a real 0 from no number.
  // Text after the digits is ignored: "1Fz" gives 31 and true.
  return end != begin;
}

struct Version {
  int major;
  int minor;
};

// "4.16" becomes {4, 16}. The parts are compared as numbers, so 4.9 is lower than 4.16; atoi gives
// 0 for a part that does not start with a number.
Version split_version(const std::string& text) {
  return {std::atoi(string_token(text, ".", 1, false).c_str()),
          std::atoi(string_token(text, ".", 2, false).c_str())};
}

bool lower(const Version& a, const Version& b) {
  return a.major < b.major || (a.major == b.major && a.minor < b.minor);
}

// Looks the model number up in negative.ini.
bool listed(const GlobalProfileScope& ini, unsigned long modelNo, const Version& newVersion, std::string* version,
            std::string* message) {
  // The keys run model01, model02 and so on, and the first one missing ends the search, so a gap
  // in the numbering hides the entries after it.
  for (int k = 1;; ++k) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%02d", "model", k);
    std::string entry;
    if (!ini.read("models", key, entry)) return false;
    unsigned long entryNo = 0;
    const std::string entryVersion = string_token(entry, ";", 2, false);
    // A match needs the same number and an entry version strictly below the new one: for new
    // firmware 4.16, an entry with 4.15 refuses and one with 4.16 does not. The search goes on
    // after a mismatch, so a later entry for the same model can still refuse.
    if (!read_hex(string_token(entry, ";", 1, false), &entryNo) || entryNo != modelNo ||
        !lower(split_version(entryVersion), newVersion))
      continue;
    *version = entryVersion;
    *message = string_token(entry, ";", 3, false);
    std::string fallback;
    if (message->empty() && ini.read("Settings", "defaultmsg", fallback)) *message = fallback;
    return true;
  }
}

}  // namespace

bool check_negative_list(const std::string& section, const std::string& upsModel, const std::string& exeDir,
                         const std::string& tempDir, std::string* version, std::string* message) {
  if (version == nullptr || message == nullptr) return false;
  std::string folders, newVersion;
  // Whatever cannot be read, from the folders to the model's line, ends as false: the model then
  // counts as not listed.
  if (!GetAdapterEntry(exeDir, section, "files", &folders)) return false;
  if (!read_local_version(section, exeDir, &newVersion)) return false;
  GlobalProfileScope ini(pick_package_file(exeDir, folders, "negative.ini", FilePlace::BesideFolder),
                    PROFILE_READ);
  if (!ini.open()) return false;
  bool refused = false;
  UPSDB* db = _open_upsdb(join_path(tempDir, "upstyp.ups").c_str());
  std::string line;
  unsigned long modelNo = 0;
  if (db != nullptr && find_model_line(db, upsModel, &line) &&
      read_hex(get_field_trimmed("|", line, kModelNumber), &modelNo))
    refused = listed(ini, modelNo, split_version(newVersion), version, message);
  _close_upsdb(db);
  return refused;
}

UPSDB* open_new_upsdb(const std::string& section, const std::string& exeDir, const char* key,
                      std::string* path) {
  std::string folders;
  if (!GetAdapterEntry(exeDir, section, key, &folders)) return nullptr;
  for (int n = string_token_count(folders, "|", false); n >= 1; --n) {
    const std::string folder = package_path(exeDir, entry_field(folders, n));
    const std::string packed = join_path(folder, "upstyp.ups.gz");
    if (!is_plain_file(packed)) continue;
    const std::string unpacked = join_path(folder, "upstyp.ups");
    if (!gunzip_file(packed, false)) {
      // A broken packed file leaves part of a database behind, which no check removes later.
      std::remove(unpacked.c_str());
      continue;
    }
    // Only a failed unpack moves on to an earlier folder. Once a file is unpacked, its database
    // ends the search, even when it does not open and null is returned.
    UPSDB* db = _open_upsdb(unpacked.c_str());
    // Only an open database's file is removed by the caller; this one goes now.
    if (db == nullptr)
      std::remove(unpacked.c_str());
    else if (path != nullptr)
      *path = unpacked;
    return db;
  }
  return nullptr;
}

// newDb is borrowed and stays open; the old database is opened and closed here.
bool compare_events(const std::string& oldPath, const std::string& model, UPSDB* newDb) {
  std::string lineNew, lineOld;
  if (!find_model_line(newDb, model, &lineNew)) return false;
  UPSDB* oldDb = _open_upsdb(oldPath.c_str());
  if (oldDb == nullptr) return false;
  bool equal = false;
  if (find_model_line(oldDb, model, &lineOld)) {
    // Each database names its own event section, so the two names need not agree for the lists to
    // be equal.
    const std::string newSection = model_event_section(lineNew);
    const std::string oldSection = model_event_section(lineOld);
    for (int i = 0;; ++i) {
      std::string oldLine, newLine;
      const bool hasOld = _read_upsdb_line(oldDb, oldLine, oldSection.c_str(), i) != 0;
      const bool hasNew = _read_upsdb_line(newDb, newLine, newSection.c_str(), i) != 0;
      // Equality is reached only when both lists end at the same index. With 3 old and 4 new
      // lines, index 3 finds only a new one and the lists differ; two empty lists are equal at
      // index 0.
      if (!hasOld && !hasNew) {
        equal = true;
        break;
      }
      if (hasOld != hasNew || !same_event(oldLine, newLine)) break;
    }
  }
  _close_upsdb(oldDb);
  return equal;
}

int check_UPS_model(const std::string& section, const std::string& upsModel, const std::string& exeDir,
                    const std::string& tempDir, bool dropCellora) {
  if (upsModel.empty()) {
    log_and_trace("check_UPS_model: NO ups model found in configuration");
    return UPS_MODEL_FAILED;
  }
  std::string unpacked;
  UPSDB* newDb = open_new_upsdb(section, exeDir, "files", &unpacked);
  if (newDb == nullptr) newDb = open_new_upsdb(section, exeDir, "sharedfiles", &unpacked);

  int result = UPS_MODEL_FAILED;
  UPSMODEL model;
  if (newDb != nullptr && _read_ups_model_by_name(newDb, &model, upsModel.c_str()) != 0) {
    std::string newVersion;
    // An unreadable version counts as 0, which is below 416 and so leads to the comparison, not to
    // the merge.
    const int v = read_local_version(section, exeDir, &newVersion) ? version_number(newVersion) : 0;
    const std::string oldPath = join_path(tempDir, "upstyp.ups");
    if (v >= kFirstMergingVersion) {
      result =
          merge_events(upsModel, oldPath, newDb, tempDir, dropCellora) ? UPS_MODEL_KEPT : UPS_MODEL_FAILED;
    } else if (compare_events(oldPath, upsModel, newDb)) {
      result = UPS_MODEL_KEPT;
    } else {
      log_and_trace("check_UPS_model: compare events failed");
      result = UPS_MODEL_EVENTS_DIFFER;
    }
  }
  // The database is closed before its file is removed. The path is still empty when no database
  // was opened, and then there is nothing to remove.
  _close_upsdb(newDb);
  if (!unpacked.empty()) std::remove(unpacked.c_str());
  return result;
}
