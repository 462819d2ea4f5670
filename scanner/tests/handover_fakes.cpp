/*
 * Builds a package on disk in which adapter type 7 is listed second and type 14, listed first,
 * gets no version file, so a version is found by the type's number and not by its place.
 */
#include "scanner/tests/handover_fakes.h"

#include <filesystem>

std::string MakePackage(const tessera::testkit::TempDir& dir, const std::string& folder,
                        const std::string& localVersion, bool withFirmhand) {
  dir.write(folder + "/firmhand.ini",
            "[AdapterTypes]\r\nadap00=14|AX310e|AX310e|first\r\nadap01=7|AX320|AX320|second\r\n"
            "[AX320]\r\nfiles=ax320\r\n[AX310e]\r\nfiles=ax310e\r\n");
  dir.write(folder + "/ax320/version.txt", localVersion + "\n");
  if (withFirmhand) {
    namespace fs = std::filesystem;
    const fs::path target = dir.file(folder + "/firmhand");
    fs::copy_file(FAKE_FIRMHAND, target);
    fs::permissions(target, fs::perms::owner_all);
  }
  return dir.file(folder);
}
