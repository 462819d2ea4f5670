/*
 * Runs the configuration merge on real files in temporary folders and compares the results byte
 * for byte. `dir` plays the firmware package with its firmhand.ini, `tree` the files taken from
 * the device; a merge test fills them, calls one function and reads back the file, the return
 * value and often the log. Default keys and the choice of package files come first, then event
 * renumbering and the event classifiers, and last the delays in cellora.ini. Expected texts fix
 * the order of the lines too, so a merge that makes the same writes in another order fails here.
 */
#include "wizard/config_merge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "merge_fixture.h"
#include "support/debug_report.h"
#include "support/paths.h"
#include "wizard/firmhand_app.h"
#include "wizard/upsdb_lines.h"

namespace {

using tessera::testkit::TempDir;

// Gives the local date in the form of 01.01.2001, which is how the merge writes BattInstDate. The
// clock is read on each call, so two calls within one test can differ.
std::string today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y", std::localtime(&now));
  return text;
}

// ---- default keys ----------------------------------------------------------------------

struct KeysCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table; gtest rejects other names.
  const char* name;
  const char* old;       // voltkeep.cfg of the device (LF is written as CR LF)
  const char* defaults;  // the new firmware's default configuration
  // On, all default keys are merged; off, no default key is added, but BattInstDate is still set
  // to today and the mail flags are still written.
  bool full;
  // Gates the whole MailTrap handling: when false, the MailTrap keys are treated like other keys
  // and the Configured and Enabled flags are not written.
  bool mailEnabled;
  // The value written to both MailTrap flags, 1 or 0; it has no effect while mailEnabled is false.
  bool mailBox;
  const char* expected;  // "{today}" stands for today's date
  bool result;
};

// An old value wins over a default except for the MailTrap keys, which take the default (port 25
// becomes 587) as long as MailTrap_Server is empty; a server such as mx keeps port 25. Key names
// match without regard to case, as BATTINSTDATE shows. The limit for TotalUpTime is 15 * 365 *
// 86400 = 473040000 seconds: that value stays, one day more (473126400) becomes 0, and so does a
// number of twenty digits, which must not wrap round into the valid range.
const KeysCase kKeysCases[] = {
    {"MissingKeyTakesDefaultAndEmptyValueBecomesBlank", "A=1\nB=2\n", "A=9\nC=\nD=\t four \n", true, false,
     false, "A=1\nB=2\nC= \nD=four\n", true},
    {"LinesWithoutEqualsAreSkipped", "A=1\n", "; comment\n[section]\nE=5\n", true, false, false, "A=1\nE=5\n",
     true},
    {"MailTrapKeysTakeDefaultsWithoutServer", "MailTrap_Port=25\nMailTrap_Server=\n",
     "MailTrap_Port=587\nmailtrap_user=x\n", true, true, true,
     "MailTrap_Port=587\nMailTrap_Server=\nmailtrap_user=x\nMailTrap_Configured=1\nMailTrap_Enabled=1\n",
     true},
    {"ServerProtectsMailTrapKeys", "MailTrap_Port=25\nMailTrap_Server=mx\n", "MailTrap_Port=587\n", true,
     true, false, "MailTrap_Port=25\nMailTrap_Server=mx\nMailTrap_Configured=0\nMailTrap_Enabled=0\n", true},
    {"MailTrapKeysStayWhenMailIsOff", "MailTrap_Port=25\n", "MailTrap_Port=587\n", true, false, true,
     "MailTrap_Port=25\n", true},
    {"UpTimeOfFifteenYearsStays", "TotalUpTime=473040000\n", "", true, false, false,
     "TotalUpTime=473040000\n", true},
    {"UpTimeOfOneDayMoreIsReset", "TotalUpTime=473126400\n", "", true, false, false, "TotalUpTime=0\n", true},
    {"UpTimeBeyondAnyIntegerIsReset", "TotalUpTime=99999999999999999999\n", "", true, false, false,
     "TotalUpTime=0\n", true},
    {"BatteryDateOnlyWithFullOff", "BATTINSTDATE=01.01.2001\nA=1\n", "BattInstDate=x\nA=2\nZ=3\n", false,
     false, false, "BattInstDate={today}\nA=1\n", true},
    {"FullOffStillSetsTheMailBox", "A=1\n", "A=2\n", false, true, true,
     "A=1\nMailTrap_Configured=1\nMailTrap_Enabled=1\n", true},
    {"BlanksAroundAKeyAreNoPartOfIt", "A=1\n", "  A = 9\nB\t= 2\n", true, false, false, "A=1\nB=2\n", true},
    {"CommentsHoldingEqualsAreSkipped", "A=1\n", "; E=5 is the default\n  # F=6\nG=7\n", true, false, false,
     "A=1\nG=7\n", true},
};

class DefaultKeys : public MergeFixture, public testing::WithParamInterface<KeysCase> {};

// Each row is a full run: package and device files are written, the merge is called, and the
// result must match with an empty log, since none of these rows is a failure or a refused line.
TEST_P(DefaultKeys, MergesIntoTheOldConfiguration) {
  const KeysCase& c = GetParam();
  dir.write("fw/new/voltkeep.cfg", crlf(c.defaults));
  // A decoy in the other package folder: its A must not reach the result, because only a file
  // named voltkeep.cfg supplies defaults.
  dir.write("fw/old/other.cfg", "A=wrong folder\r\n");
  tree.write("voltkeep.cfg", crlf(c.old));
  // The merge reads these two from the global application object, so they have to be set before
  // the call.
  theApp.bMailtrapEnabled = c.mailEnabled;
  theApp.bMailtrapActivate = c.mailBox;
  // Taken before the merge so that the date it writes lies between this one and the one read
  // afterwards.
  const std::string before = today();
  EXPECT_EQ(replace_default_keys("t", dir.path(), tree.path(), c.full), c.result);
  std::string expected = crlf(c.expected);
  const std::string text = tree.read("voltkeep.cfg");
  // Only the battery row holds the marker; for the others the expected text is used as it stands.
  const std::size_t at = expected.find("{today}");
  if (at != std::string::npos) {
    // Midnight may fall between the two looks at the clock.
    const std::string withBefore = std::string(expected).replace(at, 7, before);
    // Both replacements cut the 7 characters of "{today}" at the same position. That works because
    // the earlier one was made on a copy and left `expected` untouched.
    expected.replace(at, 7, today());
    if (text == withBefore) expected = withBefore;
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultKeys, testing::ValuesIn(kKeysCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A default line that the profile store cannot hold as a key line (no key it would find
// again, or a line it would take for a section header) is skipped with a log line; every
// other key is still carried and the merge counts as done.
struct RefusedLineCase {
  const char* name;
  // A std::string and not a plain pointer because the last row is built at run time, with a value
  // of 9000 characters.
  std::string line;
};

const RefusedLineCase kRefusedLineCases[] = {
    {"KeyOfTwoWords", "Mail Server=mx"},
    {"KeyOfDigitsOnly", "1234=5"},
    {"KeyHoldingSemicolon", "k;c=1"},
    {"KeyInBrackets", "[x]=1"},
    {"ValueInBrackets", "Room=Hall [B2]"},
    {"EmptyKey", "=orphan"},
    {"LongerThanAnyLine", "Huge=" + std::string(9000, 'y')},
};

class RefusedDefaultLine : public MergeFixture, public testing::WithParamInterface<RefusedLineCase> {};

// The refused line stands between two good ones. A=9 must not displace A=1, and C=3 shows that
// reading went on after the refusal. The reset up time and the two mail flags show that the other
// steps of the merge still run.
TEST_P(RefusedDefaultLine, IsSkippedAndTheMergeGoesOn) {
  const RefusedLineCase& c = GetParam();
  dir.write("fw/new/voltkeep.cfg", "A=9\r\n" + c.line + "\r\nC=3\r\n");
  tree.write("voltkeep.cfg", "A=1\r\nTotalUpTime=473126400\r\n");
  theApp.bMailtrapEnabled = true;
  theApp.bMailtrapActivate = true;
  // This variant returns the reason along with the outcome; a skipped line must leave `ok` true
  // and `failed` empty, and shows up in the log alone.
  const Result result = replace_default_keys_result("t", dir.path(), tree.path(), true);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.failed, "");
  EXPECT_EQ(tree.read("voltkeep.cfg"),
            crlf("A=1\nTotalUpTime=0\nC=3\nMailTrap_Configured=1\nMailTrap_Enabled=1\n"));
  EXPECT_EQ(log(), "replace_default_keys: default line <" + c.line + "> skipped\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDefaultLine, testing::ValuesIn(kRefusedLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The store reads a line up to a NUL byte; so does the merge, or the line's value would
// be empty to the store and its write would remove keys instead of setting one.
TEST_F(MergeFixture, NulEndsADefaultLine) {
  // The length has to be given, as a string built from the bare literal would end at the first
  // NUL. The four lines have 5 bytes each, 20 in all. "=\0x" is read as "=", has no key and is
  // refused; "B=\0" is read as "B=" and gets the blank that stands for an empty value.
  dir.write("fw/new/voltkeep.cfg", std::string("A=9\r\n=\0x\r\nB=\0\r\nC=3\r\n", 20));
  tree.write("voltkeep.cfg", "A=1\r\nD=4\r\n");
  EXPECT_TRUE(replace_default_keys("t", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), crlf("A=1\nD=4\nB= \nC=3\n"));
  EXPECT_EQ(log(), "replace_default_keys: default line <=> skipped\n");
}

// A line of 1505 characters must arrive in one piece. If it were read in parts, the value would be
// cut or its rest taken for another line; the key After shows that the next line is still found.
TEST_F(MergeFixture, LongDefaultLinesAreTakenWhole) {
  const std::string longValue(1500, 'x');
  dir.write("fw/new/voltkeep.cfg", "Long=" + longValue + "\r\nAfter=1\r\n");
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_TRUE(replace_default_keys("t", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\nLong=" + longValue + "\r\nAfter=1\r\n");
}

// Both folders offer defaults, and just one file is used: the files are not merged with each
// other, so FromOld must not appear.
TEST_F(MergeFixture, DefaultsComeFromTheLastFolderThatHasThem) {
  dir.write("fw/old/voltkeep.cfg", "FromOld=1\r\n");
  dir.write("fw/new/voltkeep.cfg", "FromNew=1\r\n");
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_TRUE(replace_default_keys("t", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\nFromNew=1\r\n");
}

// What stands where the defaults are looked for last (the first folder's voltkeep.cfg).
struct UnreadableDefaultsCase {
  const char* name;
  // Puts the obstacle at the given path below `dir`; for a missing file there is nothing to do.
  void (*make)(const TempDir& dir, const std::string& name);
};

const UnreadableDefaultsCase kUnreadableDefaultsCases[] = {
    {"Missing", [](const TempDir&, const std::string&) {}},
    {"Folder", [](const TempDir& dir,
                  const std::string& name) { std::filesystem::create_directories(dir.file(name)); }},
};

class UnreadableDefaults : public MergeFixture, public testing::WithParamInterface<UnreadableDefaultsCase> {};

// With no usable file in either folder, the message names the place tried last, fw/old, as the
// search runs from the last folder back to the first. The same text goes to `failed` without a
// line end and to the log with one. The old file keeps even its bare LF, so it was not rewritten.
TEST_P(UnreadableDefaults, AreLoggedAndChangeNothing) {
  GetParam().make(dir, "fw/old/voltkeep.cfg");
  tree.write("voltkeep.cfg", "A=1\n");
  const Result result = replace_default_keys_result("t", dir.path(), tree.path(), true);
  const std::string message =
      "replace_default_keys: can't open FILE <" + dir.file("fw/old/voltkeep.cfg") + ">";
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failed, message);
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\n");
  EXPECT_EQ(log(), message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDefaults, testing::ValuesIn(kUnreadableDefaultsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder "gone" is never created, so the defaults can be read but the device's configuration
// cannot be opened. The merge has to report this and not go on as if the configuration were empty.
TEST_F(MergeFixture, UnopenableConfigurationIsLogged) {
  dir.write("fw/new/voltkeep.cfg", "A=1\r\n");
  const std::string missing = join_path(tree.path(), "gone");
  EXPECT_FALSE(replace_default_keys("t", dir.path(), missing, true));
  EXPECT_EQ(log(), "replace_default_keys: can't open INI <" + join_path(missing, "voltkeep.cfg") + ">\n");
}

// A type for which no package folders are found ends in failure before the device's configuration
// is changed.
TEST_F(MergeFixture, TypeWithoutFoldersFails) {
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_FALSE(replace_default_keys("unknown", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\n");
}

// This firmhand.ini gives the type no `files` entry, so the folder list has to come from
// `sharedfiles`.
TEST_F(MergeFixture, SharedFilesServeWhenFilesIsMissing) {
  dir.write("firmhand.ini", "[t]\r\nsharedfiles=shared\r\n");
  dir.write("shared/voltkeep.cfg", "S=1\r\n");
  tree.write("voltkeep.cfg", "A=1\r\n");
  EXPECT_TRUE(replace_default_keys("t", dir.path(), tree.path(), true));
  EXPECT_EQ(tree.read("voltkeep.cfg"), "A=1\r\nS=1\r\n");
}

// The copy replaces an existing voltkeep.cfg and does not add one: fw/new comes later in the list
// but holds only a readme, so the file in fw/old is overwritten.
TEST_F(MergeFixture, DefaultConfigurationGoesToTheFolderThatHasOne) {
  dir.write("defaults/t.cfg", "New=1\r\n");
  dir.write("fw/old/voltkeep.cfg", "Old=1\r\n");
  dir.write("fw/new/readme.txt", "");
  EXPECT_TRUE(copy_default_config("t", dir.path()));
  EXPECT_EQ(dir.read("fw/old/voltkeep.cfg"), "New=1\r\n");
  EXPECT_EQ(dir.read("fw/new/voltkeep.cfg"), "");
}

// voltkeepcfg may name the very file that would be overwritten, by its own path, another
// spelling of it or a link: nothing is copied and the file keeps its content.
struct SameFileCase {
  const char* name;
  const char* voltkeepcfg;
  // Has to leave the target readable as "New=1" whichever way it is built, because the test checks
  // that content for every row.
  void (*make)(const TempDir& dir);  // fw/new/voltkeep.cfg, holding "New=1"
};

void write_target(const TempDir& dir) { dir.write("fw/new/voltkeep.cfg", "New=1\r\n"); }

// The three kinds need different checks: the round-about path differs as text, the hard link has a
// path of its own but the same file behind it, and the symbolic link makes the target lead back to
// the source. Comparing path strings would catch only the first row, and a copy that empties its
// target before reading would then lose the content.
const SameFileCase kSameFileCases[] = {
    {"NamedDirectly", "fw\\new\\voltkeep.cfg", write_target},
    {"NamedRoundAbout", "fw\\old\\..\\new\\.\\voltkeep.cfg",
     [](const TempDir& dir) {
       write_target(dir);
       // The path goes through fw/old and back with "..", which the file system resolves only if
       // that folder exists.
       std::filesystem::create_directories(dir.file("fw/old"));
     }},
    {"HardLink", "defaults\\t.cfg",
     [](const TempDir& dir) {
       write_target(dir);
       // Making a link does not create the folder it goes into.
       std::filesystem::create_directories(dir.file("defaults"));
       std::filesystem::create_hard_link(dir.file("fw/new/voltkeep.cfg"), dir.file("defaults/t.cfg"));
     }},
    {"SymbolicLink", "defaults\\t.cfg",
     [](const TempDir& dir) {
       dir.write("defaults/t.cfg", "New=1\r\n");
       std::filesystem::create_directories(dir.file("fw/new"));
       std::filesystem::create_symlink(dir.file("defaults/t.cfg"), dir.file("fw/new/voltkeep.cfg"));
     }},
};

class DefaultConfigurationOntoItself : public MergeFixture,
                                       public testing::WithParamInterface<SameFileCase> {};

// Refusing the copy counts as failure, so the caller sees false although the file already has the
// wanted content.
TEST_P(DefaultConfigurationOntoItself, IsNotCopied) {
  const SameFileCase& c = GetParam();
  dir.write("firmhand.ini",
            std::string("[t]\r\nfiles=fw\\old|fw\\new\r\nvoltkeepcfg=") + c.voltkeepcfg + "\r\n");
  c.make(dir);
  EXPECT_FALSE(copy_default_config("t", dir.path()));
  EXPECT_EQ(dir.read("fw/new/voltkeep.cfg"), "New=1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultConfigurationOntoItself, testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a regular file (or a link to one) counts where a package file is looked for; a folder
// or pipe of its name is passed over like a missing file.
struct PlaceCase {
  const char* name;
  // Creates the object under test at the given name, inside a folder that already exists.
  void (*make)(const TempDir& dir, const std::string& name);
  // True if the object is to be picked; false if the search has to fall back to the earlier
  // folder.
  bool counts;
};

// Links are judged by what they lead to: one to a file counts, one to a folder or to nothing does
// not. The pipe has to be ruled out by its type, since opening a pipe for reading normally waits
// until a writer appears.
const PlaceCase kPlaceCases[] = {
    {"File", [](const TempDir& dir, const std::string& name) { dir.write(name, "x"); }, true},
    {"LinkToFile",
     [](const TempDir& dir, const std::string& name) {
       dir.write("real", "x");
       std::filesystem::create_symlink(dir.file("real"), dir.file(name));
     },
     true},
    {"Folder",
     [](const TempDir& dir, const std::string& name) { std::filesystem::create_directories(dir.file(name)); },
     false},
    {"LinkToFolder",
     [](const TempDir& dir, const std::string& name) {
       std::filesystem::create_symlink(dir.file("fw"), dir.file(name));
     },
     false},
    {"DanglingLink",
     [](const TempDir& dir, const std::string& name) {
       std::filesystem::create_symlink(dir.file("gone"), dir.file(name));
     },
     false},
    {"Pipe",
     [](const TempDir& dir, const std::string& name) { ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0); },
     false},
};

class PackageFilePlace : public MergeFixture, public testing::WithParamInterface<PlaceCase> {};

TEST_P(PackageFilePlace, OnlyRegularFilesCount) {
  // The fallback is an empty file, so an empty result of the search cannot be confused with it:
  // emptiness of a file does not stop it from counting.
  dir.write("fw/old/voltkeep.cfg", "");
  std::filesystem::create_directories(dir.file("fw/new"));
  GetParam().make(dir, "fw/new/voltkeep.cfg");
  EXPECT_EQ(pick_package_file(dir.path(), "fw\\old|fw\\new", "voltkeep.cfg"),
            dir.file(GetParam().counts ? "fw/new/voltkeep.cfg" : "fw/old/voltkeep.cfg"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageFilePlace, testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The source exists on disk, but the section has no `voltkeepcfg` entry naming it, and no path is
// guessed from the type name. The second call uses a type that has no section.
TEST_F(MergeFixture, DefaultConfigurationNeedsItsEntries) {
  dir.write("firmhand.ini", "[t]\r\nfiles=fw\\old\r\n");
  dir.write("defaults/t.cfg", "New=1\r\n");
  EXPECT_FALSE(copy_default_config("t", dir.path()));
  EXPECT_FALSE(copy_default_config("none", dir.path()));
}

// ---- events ------------------------------------------------------------------------------

// The device's database in the run's tree and the new firmware's, open, both from plain
// twins in data/: model "Volta 3000" has 40 events on the device and 45 in the new firmware.
class EventFixture : public MergeFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because the database files are written into the folders it
    // provides.
    MergeFixture::SetUp();
    oldDb = tree.write("upstyp.ups", scrambled_twin("device.ups.txt"));
    const std::string newPath = dir.write("fw/new/upstyp.ups", scrambled_twin("firmware.ups.txt"));
    newDb = _open_upsdb(newPath.c_str());
    ASSERT_NE(newDb, nullptr);
  }
  void TearDown() override {
    // The fixture owns the handle. merge_events only borrows it and must leave it open, or it
    // would be closed twice.
    _close_upsdb(newDb);
    MergeFixture::TearDown();
  }
  // A path, unlike newDb, as merge_events takes the old database by file name and the new one as
  // an open handle.
  std::string oldDb;
  UPSDB* newDb = nullptr;
};

struct EventCase {
  const char* name;
  const char* old;  // voltkeep.cfg (LF is written as CR LF)
  bool dropCellora;
  const char* expected;
};

// Old entries below 500 are cleared in rising order: EventN is removed and EventDisabledN set to
// 0, in place if the key exists. The carried events are then written under their new numbers. In
// the first row event 3 becomes 7 and takes its disabled flag 1 along, while event 5 keeps its
// number but moves to the end because it was removed and written again. Custom events start after
// the model's own, so 40 and 41 become 45 and 46; without CustomEventCount, Event40 is dropped as
// a stray. Event13 goes in both Cellora rows; the flag decides only about EventCELLORA2.
const EventCase kEventCases[] = {
    {"StandardEventMovesToItsDescription",
     "UpsModel=Volta 3000\nEvent3=mains job\nEventDisabled3=1\nEvent5=fifth\n", false,
     "UpsModel=Volta 3000\nEventDisabled3=0\nEventDisabled5=0\nEvent7=mains "
     "job\nEventDisabled7=1\nEvent5=fifth\n"},
    {"AuxEventsAreCountedInTheirOwnKind", "Event10=aux one\nEvent12=aux two\nEventDisabled12=1\n", false,
     "EventDisabled12=0\nEventDisabled10=0\nEventAUX0=aux one\nEventDisabledAUX0=0\nEventAUX1=aux two\n"
     "EventDisabledAUX1=1\n"},
    {"SecondPortAlarmBecomesComTwoEvent", "Event11=com\n", false,
     "EventDisabled11=0\nEventCOM20=com\nEventDisabledCOM20=0\n"},
    {"CustomEventsFollowTheNewModel",
     "CustomEventCount=2\nEvent40=user a\nEvent41=user b|with bar\nEventDisabled41=1\n", false,
     "CustomEventCount=2\nEventDisabled41=0\nEventDisabled40=0\nEvent45=user a\nEventDisabled45=0\n"
     "Event46=user b|with bar\nEventDisabled46=1\n"},
    {"CelloraStateEventIsDropped", "Event13=modem\nEventCELLORA2=cell\nEventDisabledCELLORA2=1\n", true,
     "EventDisabledCELLORA2=0\nEventDisabled13=0\n"},
    {"CelloraEventsStayUnlessDropped", "Event13=modem\nEventCELLORA2=cell\nEventDisabledCELLORA2=1\n", false,
     "EventCELLORA2=cell\nEventDisabledCELLORA2=1\nEventDisabled13=0\n"},
    {"EventsTheNewModelLacksAreDropped", "Event14=only old\nEvent7=old seven\nEvent40=stray\n", false,
     "EventDisabled7=0\nEventDisabled14=0\nEventDisabled40=0\n"},
    {"EntriesFromFiveHundredOnStay", "Event500=far\nEvent3=mains\n", false,
     "Event500=far\nEventDisabled3=0\nEvent7=mains\nEventDisabled7=0\n"},
};

class MergeEvents : public EventFixture, public testing::WithParamInterface<EventCase> {};

TEST_P(MergeEvents, RenumbersForTheNewModel) {
  const EventCase& c = GetParam();
  tree.write("voltkeep.cfg", crlf(c.old));
  EXPECT_EQ(merge_events("Volta 3000", oldDb, newDb, tree.path(), c.dropCellora), 1);
  EXPECT_EQ(tree.read("voltkeep.cfg"), crlf(c.expected));
  EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeEvents, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The return value is 0 in each case and the configuration stays as it was, so both models have to
// be found before the first entry is cleared.
TEST_F(EventFixture, ModelMissingFromEitherDatabaseMergesNothing) {
  tree.write("voltkeep.cfg", "Event3=x\r\n");
  EXPECT_EQ(merge_events("Volta 1500", oldDb, newDb, tree.path(), false), 0);  // not in the new one
  EXPECT_EQ(merge_events("volta 3000", oldDb, newDb, tree.path(), false), 0);  // the case counts
  EXPECT_EQ(merge_events("Volta 3000", tree.file("none.ups"), newDb, tree.path(), false), 0);
  EXPECT_EQ(tree.read("voltkeep.cfg"), "Event3=x\r\n");
}

TEST_F(EventFixture, UnopenableConfigurationIsLogged) {
  const std::string missing = tree.file("gone");
  EXPECT_EQ(merge_events("Volta 3000", oldDb, newDb, missing, false), 0);
  EXPECT_EQ(log(), "merge_events: can't open CFG <" + join_path(missing, "voltkeep.cfg") + ">\n");
}

// Events are lines split at "|", with the description in the third field and the condition in the
// fourth. Each classifier looks at one field only: "AUX PORT" in the condition or PW2_DIGITAL_OUT
// in the description does not count. Matches ignore case and may lie anywhere in the field.
TEST(EventClassifiers, ReadDescriptionAndCondition) {
  EXPECT_TRUE(is_aux_event("1|N|Input on aux Port 1|X"));
  EXPECT_FALSE(is_aux_event("1|N|X|AUX PORT"));
  for (const char* alarm :
       {"PW2_ANALOG_ALARMS", "pw2_digital_alarms", "PW2_MARKER_STATE", "PW2_DIGITAL_OUT", "x & rsen2_nonack"})
    EXPECT_TRUE(is_pw2_event(std::string("1|N|D|") + alarm)) << alarm;
  EXPECT_FALSE(is_pw2_event("1|N|PW2_DIGITAL_OUT|X"));
  EXPECT_TRUE(is_cellora_state_event("1|N|D| \"Cellora_State\" "));
  // A long condition is read whole; one longer than the database's reader gives whole
  // matches nothing.
  EXPECT_TRUE(is_cellora_state_event("1|N|D|" + std::string(600, 'x') + "CELLORA_STATE"));
  EXPECT_FALSE(is_cellora_state_event("1|N|D|" + std::string(UPSDB_MAX_LINE, 'x') + "CELLORA_STATE"));
  // Fields are counted from 1, and blanks, line ends and quotes around the text are removed. An
  // empty field still counts, so field 2 of "a||c" is empty and not "c".
  EXPECT_EQ(get_field_trimmed("|", "a| \t\"b c\"\r\n|", 2), "b c");
  EXPECT_EQ(get_field_trimmed("|", "a||c", 2), "");
}

// ---- cellora.ini -------------------------------------------------------------------------

struct CelloraCase {
  const char* before;  // none: no cellora.ini was fetched
  bool changed;
  const char* after;  // none: there is still no cellora.ini
};

class CelloraDelays : public MergeFixture, public testing::WithParamInterface<CelloraCase> {};

// Just the old defaults are raised, PollDelay from 5 to 50 and SysAlarmDelay from 3 to 10, each on
// its own; a chosen value such as 7 stays. The keys count only within [System], so the 3 under
// [Other] is left alone. The result tells whether anything was changed.
TEST_P(CelloraDelays, OldDefaultsAreRaised) {
  const CelloraCase& c = GetParam();
  // A null `before` leaves the file out altogether, which differs from an empty one: the function
  // must then return false and not create it.
  if (c.before != nullptr) tree.write("cellora.ini", crlf(c.before));
  EXPECT_EQ(fix_cellora_ini(tree.path()), c.changed);
  if (c.after != nullptr)
    EXPECT_EQ(tree.read("cellora.ini"), crlf(c.after));
  else
    EXPECT_FALSE(std::filesystem::exists(tree.file("cellora.ini")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CelloraDelays,
                         testing::Values(CelloraCase{"[System]\nPollDelay=5\nSysAlarmDelay=3\n", true,
                                                     "[System]\nPollDelay=50\nSysAlarmDelay=10\n"},
                                         CelloraCase{"[System]\nPollDelay=7\nSysAlarmDelay=3\n", true,
                                                     "[System]\nPollDelay=7\nSysAlarmDelay=10\n"},
                                         CelloraCase{"[System]\nPollDelay=7\n[Other]\nSysAlarmDelay=3\n",
                                                     false,
                                                     "[System]\nPollDelay=7\n[Other]\nSysAlarmDelay=3\n"},
                                         // Without a fetched file the firmware's own stays.
                                         CelloraCase{nullptr, false, nullptr}));

}  // namespace
