/*
 * Checks the two decisions taken before a device gets new firmware: whether the negative list
 * refuses it for the device's model, and whether the existing configuration can be kept, merged or
 * not used. Each test lays out a package folder, `dir`, and a run's tree, `tree`, calls one
 * decision and compares its result with what it left in files, outputs and log. The new version in
 * version.txt has to be written first, as both decisions depend on it. The device's database is in
 * place from SetUp, while the new firmware's is packed by the tests that need it.
 */
#include "wizard/model_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "merge_fixture.h"

namespace {

// A package whose type "t" has its firmware in fw/new (negative.ini beside it in fw/), and a
// run's tree holding the device's database.
class ModelCheck : public MergeFixture {
 protected:
  // The base fixture writes its own firmhand.ini with two firmware folders, so this one, with a
  // single folder, must come after it.
  void SetUp() override {
    MergeFixture::SetUp();
    dir.write("firmhand.ini", "[t]\r\nfiles=fw\\new\r\n");
    // scrambled_twin also sets the scramble table for the process; the tests that call
    // scramble_lines directly rely on that having happened here.
    tree.write("upstyp.ups", scrambled_twin("device.ups.txt"));
  }
  void newFirmware(const std::string& version) { dir.write("fw/new/version.txt", version + "\r\n"); }
  // The new firmware's database, packed as the package ships it.
  void packNewDatabase(const std::string& folder, const std::string& scrambled) {
    // Written for its side effect: it creates the folder, which gzopen would not do.
    dir.write(folder + "/readme.txt", "");
    gzFile out = gzopen(dir.file(folder + "/upstyp.ups.gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // gzwrite returns the number of unpacked bytes it took, or 0 on an error, so a short write
    // shows up here.
    ASSERT_EQ(gzwrite(out, scrambled.data(), static_cast<unsigned>(scrambled.size())),
              static_cast<int>(scrambled.size()));
    // Closing flushes the remaining data and writes the trailer, so a failed write may only be
    // seen now.
    ASSERT_EQ(gzclose(out), Z_OK);
  }
  // A new firmware database with the device's event lists: the device's own twin, its model
  // number written as the reader of model records needs it.
  static std::string device_events_twin() {
    std::string twin = tessera::testkit::read_source_file("wizard/tests/data/device.ups.txt");
    const std::size_t at = twin.find("|1A|");
    // Changes the first match only. If the twin no longer held "|1A|", find would give npos and
    // replace would throw, so a changed data file cannot go unnoticed.
    return twin.replace(at, 4, "|0x1A|");
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
};

// ---- negative list -----------------------------------------------------------------------

struct NegativeCase {
  // One row of the negative list: the new version, the list and the model go in; the last three
  // fields are the expected answer, with both texts empty when the firmware is allowed.
  const char* name;
  const char* newVersion;
  const char* negativeIni;
  const char* model;
  bool refused;
  const char* version;
  const char* message;
};

// A refusal needs an entry with the model's number and a version below the new one. Volta 3000 has
// number 1A: with new version 4.25 the entry "1a;4.20" refuses, with 4.20 or 4.10 it does not.
// Entries are read from model01 upwards until one is missing, so without model03 the matching
// model04 is never reached. The version handed back is the entry's, not the new one.
const NegativeCase kNegativeCases[] = {
    {"RefusedBelowTheNewVersion", "4.25", "[models]\nmodel01=1a;4.20;Too old\n", "Volta 3000", true, "4.20",
     "Too old"},
    {"AllowedAtTheSameVersion", "4.20", "[models]\nmodel01=1a;4.20;Too old\n", "Volta 3000", false, "", ""},
    {"AllowedForOlderFirmware", "4.10", "[models]\nmodel01=1a;4.20;Too old\n", "Volta 3000", false, "", ""},
    {"LowerMajorRefused", "4.25", "[models]\nmodel01=1a;3.99;Old\n", "Volta 3000", true, "3.99", "Old"},
    {"DefaultMessageServesEntriesWithout", "4.25",
     "[Settings]\ndefaultmsg=Call support\n[models]\nmodel01=1A;4.20\n", "Volta 3000", true, "4.20",
     "Call support"},
    {"NoMessageAtAll", "4.25", "[models]\nmodel01=1a;4.20;\n", "Volta 3000", true, "4.20", ""},
    {"ListEndsAtTheFirstGap", "4.25",
     "[models]\nmodel01=99;9.99;x\nmodel02=15;1.00;y\nmodel04=1a;4.20;never\n", "Volta 3000", false, "", ""},
    {"LaterEntryMatches", "4.25", "[models]\nmodel01=99;9.99;x\nmodel02=1a;4.24;second\n", "Volta 3000", true,
     "4.24", "second"},
    {"NumbersCompareWithTheirPrefix", "4.25", "[models]\nmodel01=0x15;4.20;prefixed\n", "Volta 1500", true,
     "4.20", "prefixed"},
    {"EntryThatIsNoNumberMatchesNothing", "4.25", "[models]\nmodel01=zz;4.20;x\n", "Volta 3000", false, "",
     ""},
    {"ModelMissingFromTheDevice", "4.25", "[models]\nmodel01=1a;4.20;x\n", "Volta 9000", false, "", ""},
    {"ModelNameCaseCounts", "4.25", "[models]\nmodel01=1a;4.20;x\n", "volta 3000", false, "", ""},
};

class NegativeList : public ModelCheck, public testing::WithParamInterface<NegativeCase> {};

TEST_P(NegativeList, DecidesByModelNumberAndVersion) {
  const NegativeCase& c = GetParam();
  newFirmware(c.newVersion);
  dir.write("fw/negative.ini", crlf(c.negativeIni));
  std::string version, message;
  // Both outputs start empty, so the rows that allow the firmware also show that no text is left
  // in them.
  EXPECT_EQ(check_negative_list("t", c.model, dir.path(), tree.path(), &version, &message), c.refused);
  EXPECT_EQ(version, c.version);
  EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, NegativeList, testing::ValuesIn(kNegativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes away one requirement at a time: the list, an output pointer, the device's database, the
// new version. Each gap means "not refused".
TEST_F(ModelCheck, NegativeListNeedsItsFilesAndOutputs) {
  newFirmware("4.25");
  std::string version, message;
  EXPECT_FALSE(check_negative_list("t", "Volta 3000", dir.path(), tree.path(), &version, &message));
  dir.write("fw/negative.ini", "[models]\r\nmodel01=1a;4.20;x\r\n");
  EXPECT_FALSE(check_negative_list("t", "Volta 3000", dir.path(), tree.path(), nullptr, &message));
  EXPECT_FALSE(check_negative_list("t", "Volta 3000", dir.path(), tree.file("gone"), &version, &message));
  // The same call with everything in place refuses, which proves that the earlier answers came
  // from the gaps and not from the entry.
  EXPECT_TRUE(check_negative_list("t", "Volta 3000", dir.path(), tree.path(), &version, &message));
  std::filesystem::remove(dir.file("fw/new/version.txt"));
  EXPECT_FALSE(check_negative_list("t", "Volta 3000", dir.path(), tree.path(), &version, &message));
}

// ---- model check ----------------------------------------------------------------------------

const char kExtraEvent[] = "40|N40|Event 40|STATE_40|||ALWAYS|40\n";

// One row of the model check: which database the new firmware gets, the configured model, and the
// result, configuration and log expected afterwards.
struct ModelCase {
  const char* name;
  const char* newVersion;
  bool deviceEvents;  // the new database has the device's event lists, else the new firmware's
  bool extraEvent;    // the new model has one event more than the device's
  const char* model;
  int result;
  const char* config;  // voltkeep.cfg afterwards; before it is "UpsModel=x\nEvent3=mains\n"
  const char* log;
};

constexpr char kConfig[] = "UpsModel=x\nEvent3=mains\n";

// Below 4.16 the event lists must be equal and the configuration is left alone; from 4.16 the
// events are carried over. In the merge row "Event3=mains" turns into "Event7=mains", since the
// mains failure is event 3 in the device's database and event 7 in the new one, and both numbers
// get an EventDisabled line. A model name in the wrong case gives a different result on each path:
// events differ in the comparison, failed in the merge. Every row without a merge expects the file
// unchanged.
const ModelCase kModelCases[] = {
    {"EqualEventListsKeepTheConfiguration", "4.15", true, false, "Volta 3000", UPS_MODEL_KEPT, kConfig, ""},
    {"OneEventMoreDiffers", "4.15", true, true, "Volta 3000", UPS_MODEL_EVENTS_DIFFER, kConfig,
     "check_UPS_model: compare events failed\n"},
    {"FromFourSixteenEventsAreMerged", "4.16", false, false, "Volta 3000", UPS_MODEL_KEPT,
     "UpsModel=x\nEventDisabled3=0\nEvent7=mains\nEventDisabled7=0\n", ""},
    {"CaseOnlyDifferenceFailsTheComparison", "4.15", true, false, "VOLTA 3000", UPS_MODEL_EVENTS_DIFFER,
     kConfig, "check_UPS_model: compare events failed\n"},
    {"CaseOnlyDifferenceFailsTheMerge", "4.16", false, false, "VOLTA 3000", UPS_MODEL_FAILED, kConfig, ""},
    {"ModelMissingFromTheNewDatabase", "4.16", false, false, "Volta 1500", UPS_MODEL_FAILED, kConfig, ""},
    {"NoModelInTheConfiguration", "4.16", false, false, "", UPS_MODEL_FAILED, kConfig,
     "check_UPS_model: NO ups model found in configuration\n"},
};

class UpsModelCheck : public ModelCheck, public testing::WithParamInterface<ModelCase> {};

TEST_P(UpsModelCheck, KeepsMergesOrRefuses) {
  const ModelCase& c = GetParam();
  newFirmware(c.newVersion);
  std::string twin = c.deviceEvents
                         ? device_events_twin()
                         : tessera::testkit::read_source_file("wizard/tests/data/firmware.ups.txt");
  // Has to be added to the plain text, before scrambling and packing.
  if (c.extraEvent) twin += kExtraEvent;
  packNewDatabase("fw/new", tessera::testkit::scramble_lines(twin));
  tree.write("voltkeep.cfg", crlf(kConfig));
  EXPECT_EQ(check_UPS_model("t", c.model, dir.path(), tree.path(), false), c.result);
  // The whole file is compared, line ends included, so a lost or added line fails as well.
  EXPECT_EQ(tree.read("voltkeep.cfg"), crlf(c.config));
  EXPECT_EQ(log(), c.log);
  // The unpacked database goes again; the packed one stays.
  EXPECT_EQ(exists("fw/new/upstyp.ups"), false);
  // Only the packed form may remain, or a later run would find a database the package did not
  // bring.
  EXPECT_TRUE(exists("fw/new/upstyp.ups.gz"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpsModelCheck, testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelCheck, PlainDatabaseWithoutItsPackedFormIsNotUsed) {
  newFirmware("4.15");
  // Readable content under the right name, but no .gz beside it. The check fails without it, and
  // the file must survive because the check did not unpack it.
  dir.write("fw/new/upstyp.ups", tessera::testkit::scramble_lines(device_events_twin()));
  EXPECT_EQ(check_UPS_model("t", "Volta 3000", dir.path(), tree.path(), false), UPS_MODEL_FAILED);
  EXPECT_TRUE(exists("fw/new/upstyp.ups"));
}

TEST_F(ModelCheck, SharedFilesServeWhenTheTypeFoldersHaveNoDatabase) {
  // Replaces the fixture's settings, adding two shared folders; the database goes into the first,
  // while version.txt stays in the type's own folder.
  dir.write("firmhand.ini", "[t]\r\nfiles=fw\\new\r\nsharedfiles=shared\\one|shared\\two\r\n");
  newFirmware("4.15");
  packNewDatabase("shared/one", tessera::testkit::scramble_lines(device_events_twin()));
  UPSDB* probe = open_new_upsdb("t", dir.path(), "files", nullptr);
  // Shows that the type's folders really offer no database, so the success below can only come
  // from the shared ones.
  EXPECT_EQ(probe, nullptr);
  EXPECT_EQ(check_UPS_model("t", "Volta 3000", dir.path(), tree.path(), false), UPS_MODEL_KEPT);
  EXPECT_FALSE(exists("shared/one/upstyp.ups"));
  EXPECT_TRUE(exists("shared/one/upstyp.ups.gz"));
}

// Event lines carry job texts far longer than 511 characters; such lines are read and
// matched whole, in the comparison and in the merge.
TEST_F(ModelCheck, LongEventLinesAreComparedAndMergedWhole) {
  // 700 characters push the line well past 511, whatever else it holds.
  const std::string job = std::string(700, 'j');
  // Puts the job text right behind the given start of a line. A start that is not in the twin
  // makes replace throw, so the test cannot run on short lines by mistake.
  const auto withJob = [&job](std::string twin, const std::string& line) {
    const std::size_t at = twin.find(line);
    return twin.replace(at, line.size(), line + job);
  };
  const std::string deviceTwin = withJob(device_events_twin(), "3|N3|Mains failure|STATE_3|");
  tree.write("upstyp.ups", tessera::testkit::scramble_lines(deviceTwin));
  tree.write("voltkeep.cfg", crlf(kConfig));

  // First the comparison: both sides hold the same long twin, and the configuration stays as
  // written, ready for the merge below.
  newFirmware("4.15");
  packNewDatabase("fw/new", tessera::testkit::scramble_lines(deviceTwin));
  EXPECT_EQ(check_UPS_model("t", "Volta 3000", dir.path(), tree.path(), false), UPS_MODEL_KEPT);

  // Then the merge: raising the version to 4.16 switches the path. The same job text now hangs on
  // event 3 of the device and event 7 of the firmware, and the setting must move from one to the
  // other.
  newFirmware("4.16");
  const std::string firmwareTwin =
      withJob(tessera::testkit::read_source_file("wizard/tests/data/firmware.ups.txt"),
              "7|N7|Mains failure|STATE_7|");
  // Opening for writing empties the file, so this replaces the database packed for the comparison.
  packNewDatabase("fw/new", tessera::testkit::scramble_lines(firmwareTwin));
  EXPECT_EQ(check_UPS_model("t", "Volta 3000", dir.path(), tree.path(), false), UPS_MODEL_KEPT);
  EXPECT_EQ(tree.read("voltkeep.cfg"),
            crlf("UpsModel=x\nEventDisabled3=0\nEvent7=mains\nEventDisabled7=0\n"));
  EXPECT_EQ(log(), "");
}

TEST_F(ModelCheck, BrokenPackedDatabaseLeavesNothingBehind) {
  newFirmware("4.15");
  packNewDatabase("fw/new", tessera::testkit::scramble_lines(device_events_twin()));
  const std::string whole = dir.read("fw/new/upstyp.ups.gz");
  // Half of the file still begins as a valid gzip stream but lacks its end, so the fault shows
  // only during unpacking, when part of the output may already be written.
  dir.write("fw/new/upstyp.ups.gz", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(check_UPS_model("t", "Volta 3000", dir.path(), tree.path(), false), UPS_MODEL_FAILED);
  EXPECT_FALSE(exists("fw/new/upstyp.ups"));
  EXPECT_TRUE(exists("fw/new/upstyp.ups.gz"));
}

TEST_F(ModelCheck, UnreadableDeviceDatabaseDiffers) {
  newFirmware("4.15");
  packNewDatabase("fw/new", tessera::testkit::scramble_lines(device_events_twin()));
  // Removes the device's side only. The result is "events differ", whereas a new database that
  // cannot be used gives "failed", as in the test above.
  std::filesystem::remove(tree.file("upstyp.ups"));
  EXPECT_EQ(check_UPS_model("t", "Volta 3000", dir.path(), tree.path(), false), UPS_MODEL_EVENTS_DIFFER);
}

}  // namespace
