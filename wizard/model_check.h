#pragma once
// Whether a device's UPS model may get the new firmware at all (the package's negative
// list), and whether its configuration can be kept with the new firmware's UPS model
// database (events merged or, for older firmware, equal).
#include <string>

#include "wizard/lib/upsdb.h"

// True when negative.ini (beside the type's firmware folders) lists the model number of
// upsModel in the device's database (tempDir/upstyp.ups) with a highest version below the
// new firmware's; version and message then tell the entry's version and its message (or the
// list's default message; empty when there is none). False without both out texts.
bool check_negative_list(const std::string& section, const std::string& upsModel, const std::string& exeDir,
                         const std::string& tempDir, std::string* version, std::string* message);

enum { UPS_MODEL_FAILED = 0, UPS_MODEL_KEPT = 1, UPS_MODEL_EVENTS_DIFFER = 2 };

// Unpacks the new firmware's database, checks that it has upsModel, and for new firmware from
// 4.16 on merges the events of tempDir/voltkeep.cfg (merge_events), before it compares the
// model's event lists of both databases. The unpacked file is removed again.
int check_UPS_model(const std::string& section, const std::string& upsModel, const std::string& exeDir,
                    const std::string& tempDir, bool dropCellora);

// Unpacks upstyp.ups.gz of the first of the type's key folders ("files" or "sharedfiles"),
// the last listed first, that has one, and opens it; path receives the unpacked file.
UPSDB* open_new_upsdb(const std::string& section, const std::string& exeDir, const char* key,
                      std::string* path);

// Whether the model's event descriptions agree line by line in both databases.
bool compare_events(const std::string& oldPath, const std::string& model, UPSDB* newDb);
