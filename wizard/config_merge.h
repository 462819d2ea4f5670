#pragma once
// Carries a device's voltkeep.cfg over to new firmware: the adapter type's default
// configuration, the keys the new defaults add, the mail-trap and up-time keys, the event
// entries renumbered for the new UPS model database, and the CELLORA polling delays.
//
// voltkeep.cfg has no section headers; the profile store keeps its lines in the hidden
// section, under which every key here is addressed.
#include <string>

#include "support/profile.h"
#include "support/result.h"
#include "wizard/lib/upsdb.h"

// A file of the type's firmware folders (a '|'-separated firmhand.ini list): name in each
// folder, or beside it in its parent folder, the last listed folder first. The first that
// is a regular file (is_plain_file); the one of the first folder when none is.
enum class FilePlace { InFolder, BesideFolder };
std::string pick_package_file(const std::string& exeDir, const std::string& folders, const std::string& name,
                              FilePlace place = FilePlace::InFolder);

// Copies the type's default configuration ("voltkeepcfg") over the voltkeep.cfg of its
// firmware folder; false, with nothing copied, when "voltkeepcfg" names that very file. Only
// a copy the package folder does not take fails with a text for the user, which says so;
// the type having no default configuration to copy leaves the text empty.
Result copy_default_config_result(const std::string& section, const std::string& exeDir);
bool copy_default_config(const std::string& section, const std::string& exeDir);

// Adds to tempDir/voltkeep.cfg every key of the new default configuration that it lacks and
// sets the mail-trap, up-time and (with full off: only the) battery-date keys. A default line
// that the profile store cannot hold as a key line is skipped and logged; the rest is still
// carried, and the result tells whether it was.
Result replace_default_keys_result(const std::string& section, const std::string& exeDir,
                                   const std::string& tempDir, bool full);
bool replace_default_keys(const std::string& section, const std::string& exeDir, const std::string& tempDir,
                          bool full);

// Renumbers the event entries of folder/voltkeep.cfg for newDb: standard events move to the
// new model's event of the same description, AUX and COM2 events are counted in their own
// kinds, user-defined events follow the new model's events, and the rest is dropped (with
// dropCellora also the CELLORA events). The database at oldDbPath is the device's; newDb
// stays open.
Result merge_events_result(const std::string& model, const std::string& oldDbPath, UPSDB* newDb,
                           const std::string& folder, bool dropCellora);
int merge_events(const std::string& model, const std::string& oldDbPath, UPSDB* newDb,
                 const std::string& folder, bool dropCellora);

// Writes "Event<kind><n>" := value and "EventDisabled<kind><n>" := disabled; an empty value
// removes the entry's definition.
void write_event_entry(PROFILE* profile, const std::string& kind, const std::string& value, int n,
                       int disabled);

// Raises the CELLORA polling delays of tempDir/cellora.ini that still hold their old
// defaults; true when a value was changed.
bool fix_cellora_ini(const std::string& tempDir);
