#include "wizard/config_merge.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "support/debug_report.h"
#include "support/directory.h"
#include "support/paths.h"
#include "support/profile.h"
#include "support/profile_scope.h"
#include "support/text_mode.h"
#include "support/text_utils.h"
#include "wizard/adapter_ini.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/log_trace.h"
#include "wizard/upsdb_lines.h"

namespace {

constexpr const char* kTopic = PROFILE_HIDDEN_SECTION;
constexpr long long kSecondsPerDay = 86400;
// An up-time above fifteen years cannot be real; the counter starts again.
constexpr long long kMostUpTimeDays = 5475;
// Event entries from this number on are neither read nor cleared.
constexpr int kEventSlots = 500;
// The package folder that does not take the kept configuration's defaults.
constexpr int kPackageNotWritableText = 1349111;

std::string today_text() {
  char text[32] = {};
  date_time_text(std::time(nullptr), text, sizeof text, nullptr, 0, 0);
  return text;
}

bool adapter_folders(const std::string& section, const std::string& exeDir, std::string* folders) {
  return GetAdapterEntry(exeDir, section, "files", folders) ||
         GetAdapterEntry(exeDir, section, "sharedfiles", folders);
}

// Whether the up-time counter holds more than fifteen years; a count too large for any
// integer is more than that too.
bool implausible_up_time(const std::string& value) {
  const long long seconds = std::strtoll(value.c_str(), nullptr, 10);
  return seconds / kSecondsPerDay > kMostUpTimeDays;
}

std::string numbered_key(const char* name, const std::string& kind, int n) {
  return name + kind + std::to_string(n);
}

bool read_key(PROFILE* profile, const std::string& key, std::string& value) {
  return _read_profile(profile, kTopic, key.c_str(), value, nullptr) != 0;
}

// A user-defined event met in the old configuration, kept whole for its new number.
struct CustomEvent {
  int disabled;
  std::string text;
};

// Moves the entries of input into output: cleared first, then written at their new numbers.
void merge_event_entries(PROFILE* input, PROFILE* output, UPSDB* oldDb, UPSDB* newDb,
                         const std::string& lineOld, const std::string& lineNew, bool dropCellora) {
  const std::string newSection = model_event_section(lineNew);
  const std::string oldSection = model_event_section(lineOld);
  std::string value;
  for (int i = 0; i < kEventSlots; ++i) {
    if (read_key(output, numbered_key("Event", "", i), value)) write_event_entry(output, "", "", i, 0);
    if (dropCellora && read_key(input, numbered_key("Event", "CELLORA", i), value))
      write_event_entry(output, "CELLORA", "", i, 0);
  }

  int customCount = 0, newCount = 0, oldCount = 0;
  if (read_key(input, "CustomEventCount", value)) {
    customCount = std::atoi(value.c_str());
    newCount = _upsdb_section_size(newDb, newSection.c_str());
    oldCount = _upsdb_section_size(oldDb, oldSection.c_str());
  }

  int aux = 0, com2 = 0, lastNew = 0;
  std::vector<CustomEvent> custom;
  for (int j = 0; j < kEventSlots; ++j) {
    std::string v;
    if (!read_key(input, numbered_key("Event", "", j), v)) continue;
    const int disabled =
        read_key(input, numbered_key("EventDisabled", "", j), value) ? std::atoi(value.c_str()) : 0;
    std::string t;
    if (_read_upsdb_line(oldDb, t, oldSection.c_str(), j) != 0) {
      if (is_aux_event(t)) {
        YDbgTrace("AuxEvent No %d\n", aux);
        write_event_entry(output, "AUX", v, aux++, disabled);
      } else if (is_pw2_event(t)) {
        YDbgTrace("COM2Event No %d\n", com2);
        write_event_entry(output, "COM2", v, com2++, disabled);
      } else if (is_cellora_state_event(t)) {
        YDbgTrace("forget CELLORA %s %d\n", t.c_str(), j);
      } else if (const int k = find_event_line(newDb, newSection, t); k >= 0) {
        YDbgTrace("New Event No %d\n", k);
        write_event_entry(output, "", v, k, disabled);
        lastNew = k;
      } else {
        YDbgTrace("forget %s %d\n", t.c_str(), j);
      }
    } else if (customCount > 0 && j >= oldCount) {
      YDbgTrace("must be a custom event at %d: %s\n", j, v.c_str());
      custom.push_back({disabled, trim(v)});
    }
  }

  if (custom.empty()) return;
  if (lastNew < newCount - 1) lastNew = newCount - 1;
  for (const CustomEvent& event : custom) {
    ++lastNew;
    YDbgTrace("Custom Event No %d\n", lastNew);
    write_event_entry(output, "", event.text, lastNew, event.disabled);
  }
}

}  // namespace

std::string pick_package_file(const std::string& exeDir, const std::string& folders, const std::string& name,
                              FilePlace place) {
  const auto candidate = [&](int n) {
    const std::string field = entry_field(folders, n);
    const std::string folder = place == FilePlace::InFolder ? field : parent_dir(package_path("", field));
    return join_path(package_path(exeDir, folder), name);
  };
  for (int n = string_token_count(folders, "|", false); n >= 1; --n) {
    const std::string path = candidate(n);
    if (is_plain_file(path)) return path;
  }
  return candidate(1);
}

Result copy_default_config_result(const std::string& section, const std::string& exeDir) {
  // Nothing to copy is no news for the user.
  const auto nothing = [](std::string failed) { return Result{false, std::move(failed), {}, {}}; };
  std::string folders, defaults;
  if (!adapter_folders(section, exeDir, &folders))
    return nothing("no firmware folders for <" + section + ">");
  if (!GetAdapterEntry(exeDir, section, "voltkeepcfg", &defaults))
    return nothing("no voltkeepcfg for <" + section + ">");
  const std::string source = package_path(exeDir, defaults);
  const std::string target = pick_package_file(exeDir, folders, "voltkeep.cfg");
  // The copy empties its target before it reads the source: were they one file, the
  // defaults would be lost.
  std::error_code error;
  if (std::filesystem::equivalent(source, target, error)) {
    YDbgTrace("copy_default_config: <%s> is the default configuration itself, not copied\n", target.c_str());
    return nothing("<" + target + "> is the default configuration itself");
  }
  CXDirEx dir;
  errno = 0;
  if (dir.FileCopy(target.c_str(), source.c_str(), true)) return Result::Success();
  const std::string reason = std::strerror(errno != 0 ? errno : EIO);
  const std::string failed = "copy <" + source + "> to <" + target + ">: " + reason;
  log_and_trace("copy_default_config: " + failed);
  if (!is_plain_file(source)) return nothing(failed);  // a missing default is the package's, not the folder's
  return Result::Failure(
      failed, platform::FormatText(firmhand::LoadString(kPackageNotWritableText), exeDir, target, reason));
}

bool copy_default_config(const std::string& section, const std::string& exeDir) {
  return copy_default_config_result(section, exeDir).ok;
}

Result replace_default_keys_result(const std::string& section, const std::string& exeDir,
                                   const std::string& tempDir, bool full) {
  std::string folders;
  if (!adapter_folders(section, exeDir, &folders))
    return Result::Failure("replace_default_keys: no firmware folders for <" + section + ">");

  const std::string configPath = join_path(tempDir, "voltkeep.cfg");
  GlobalProfileScope config(configPath, PROFILE_WRITE);
  if (!config.open()) {
    const std::string text = "replace_default_keys: can't open INI <" + configPath + ">";
    log_and_trace(text);
    return Result::Failure(text);
  }
  const std::string defaultsPath = pick_package_file(exeDir, folders, "voltkeep.cfg");
  std::vector<std::string> lines;
  if (!read_text_mode_lines(defaultsPath, lines)) {
    const std::string text = "replace_default_keys: can't open FILE <" + defaultsPath + ">";
    log_and_trace(text);
    return Result::Failure(text);
  }

  Result result = Result::Success();
  const bool mail = theApp.bMailtrapEnabled;
  std::string server;
  const bool protectMail = full && mail && config.read(kTopic, "MailTrap_Server", server) && !server.empty();
  bool stopped = false;
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\n') line.pop_back();  // a logged line shows none
    // The store reads a line up to a NUL byte; a value empty to it would remove keys.
    line.resize(std::strlen(line.c_str()));
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Blanks around a key are no part of it, as the store reads key lines, and a comment has
    // no key at all.
    const std::string key = trim(line.substr(0, eq));
    if (!key.empty() && (key[0] == ';' || key[0] == '#')) continue;
    std::string value = trim(line.substr(eq + 1));
    if (!full) {
      if (to_upper(key) != "BATTINSTDATE") continue;
      if (!config.write(kTopic, key.c_str(), today_text().c_str())) {
        YDbgTrace("replace_default_keys: BATTINSTDATE failed\n");
        result = Result::Failure("replace_default_keys: BATTINSTDATE failed");
        stopped = true;
        break;
      }
      continue;
    }
    if (value.empty()) value = " ";
    std::string current;
    const bool present = config.read(kTopic, key.c_str(), current);
    const bool replace = mail && key.find("MailTrap") != std::string::npos && !protectMail;
    if (present && !replace) continue;
    // A line the store cannot hold as a key line (a key it would not find again, a line it
    // would take for a section header, one too long) is refused; one odd default must not
    // cost the device the rest of its configuration.
    if (!config.write(kTopic, key.c_str(), value.c_str()))
      log_and_trace("replace_default_keys: default line <" + line + "> skipped");
  }

  if (!stopped) {
    std::string upTime;
    // These last writes do not change the merge's result; a refused one leaves the key as it was.
    if (full && config.read(kTopic, "TotalUpTime", upTime) && implausible_up_time(upTime))
      (void)config.write(kTopic, "TotalUpTime", "0");
    if (mail) {
      const char* box = theApp.bMailtrapActivate ? "1" : "0";
      (void)config.write(kTopic, "MailTrap_Configured", box);
      (void)config.write(kTopic, "MailTrap_Enabled", box);
    }
  }
  // A merge whose file could not be saved did not happen.
  if (!config.close()) {
    const std::string text = "replace_default_keys: can't save INI <" + configPath + ">";
    log_and_trace(text);
    return Result::Failure(text);
  }
  return result;
}

bool replace_default_keys(const std::string& section, const std::string& exeDir, const std::string& tempDir,
                          bool full) {
  return replace_default_keys_result(section, exeDir, tempDir, full).ok;
}

void write_event_entry(PROFILE* profile, const std::string& kind, const std::string& value, int n,
                       int disabled) {
  const std::string flag = std::to_string(disabled);
  _write_profile(profile, kTopic, numbered_key("Event", kind, n).c_str(), value.c_str(), nullptr);
  _write_profile(profile, kTopic, numbered_key("EventDisabled", kind, n).c_str(), flag.c_str(), nullptr);
}

Result merge_events_result(const std::string& model, const std::string& oldDbPath, UPSDB* newDb,
                           const std::string& folder, bool dropCellora) {
  std::string lineNew, lineOld;
  if (!find_model_line(newDb, model, &lineNew))
    return Result::Failure("merge_events: model <" + model + "> not in the new UPS database");
  UPSDB* oldDb = _open_upsdb(oldDbPath.c_str());
  if (oldDb == nullptr) return Result::Failure("merge_events: can't open UPSDB <" + oldDbPath + ">");
  Result result = Result::Failure("merge_events: model <" + model + "> not in <" + oldDbPath + ">");
  if (find_model_line(oldDb, model, &lineOld)) {
    const std::string path = join_path(folder, "voltkeep.cfg");
    ProfileFile output(path, PROFILE_WRITE);
    // The unchanged input closes ahead of the output, whose close saves the merge.
    if (ProfileFile input(path, PROFILE_READ); !output.open() || !input.open()) {
      result = Result::Failure("merge_events: can't open CFG <" + path + ">");
      log_and_trace(result.failed);
    } else {
      merge_event_entries(input.get(), output.get(), oldDb, newDb, lineOld, lineNew, dropCellora);
      result = Result::Success();
    }
    // Entries that could not be saved were not merged.
    if (!output.close()) {
      result = Result::Failure("merge_events: can't save CFG <" + path + ">");
      log_and_trace(result.failed);
    }
  }
  _close_upsdb(oldDb);
  return result;
}

int merge_events(const std::string& model, const std::string& oldDbPath, UPSDB* newDb,
                 const std::string& folder, bool dropCellora) {
  return merge_events_result(model, oldDbPath, newDb, folder, dropCellora).ok ? 1 : 0;
}

bool fix_cellora_ini(const std::string& tempDir) {
  const std::string path = join_path(tempDir, "cellora.ini");
  // Without a fetched file the tree keeps none, so the image takes the firmware's own: one
  // made here would stand in its place, empty.
  if (!is_plain_file(path)) return false;
  GlobalProfileScope ini(path, PROFILE_WRITE);
  if (!ini.open()) return false;
  bool changed = false;
  const auto raise = [&](const char* key, int old, const char* value) {
    std::string current;
    if (ini.read("System", key, current) && std::atoi(current.c_str()) == old &&
        ini.write("System", key, value))
      changed = true;
  };
  raise("PollDelay", 5, "50");
  raise("SysAlarmDelay", 3, "10");
  return ini.close() && changed;
}
