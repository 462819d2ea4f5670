// tessdisk run as a child process in a temporary working folder; every image it writes
// goes through the independent reader and is held against the folder it came from.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testbed/flashdisk_reader.h"
#include "tests/testkit/child_process.h"
#include "tests/testkit/temp_dir.h"

namespace {

namespace reader = flashdisk_reader;
using tessera::testkit::ChildRun;

// TESSERA_PACKAGE_DIR is set by the build and names the folder with the finished program; the
// tests start that program and do not link its code.
const std::string kTessdisk = std::string(TESSERA_PACKAGE_DIR) + "/tessdisk";
// Compared character for character at the start of standard output, so a change of version or
// wording in the tool has to be made here too.
const std::string kBanner = "Tessera FlashDisk Builder, version 3.0.7\n";
const std::string kUsage =
    "Usage: TessDisk <size in kb> <input directory | EMPTY> <output file> [LITTLE_ENDIAN] [COMPACT]\n";

// Runs program in cwd, time zone UTC. As root, as_nobody drops to the nobody user first, so
// that permission bits apply.
ChildRun run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
             bool as_nobody = false) {
  // The child gets its zone through options.env. The dates in the image come from file times, so
  // another zone would change the expected texts.
  tessera::testkit::ChildOptions options;
  options.env = {"TZ=UTC"};
  options.cwd = cwd;
  options.as_nobody = as_nobody;
  return tessera::testkit::run_child(program, args, options);
}

// A file that cannot be opened gives an empty string, the same as an empty file; where the
// difference matters, tests call exists as well.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The term i / 509 keeps long data from repeating exactly every 256 bytes. Bytes one data block
// (506) apart differ by 214 or 215 modulo 256, so a block stored twice or in the wrong place
// changes the content.
std::string pattern(std::size_t length, unsigned seed) {
  std::string data(length, '\0');
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 7 + seed + i / 509) & 0xFF);
  return data;
}

// 05.03.2024 14:07:09 UTC
constexpr std::time_t kFixedTime = 1709647629;

// A temporary tree: in/ is the input folder, work/ the working folder of the runs.
class TessdiskTest : public ::testing::Test {
 protected:
  // This process takes the same zone as the children, so that file times turned into local time
  // here agree with theirs; tzset makes the C library take up the changed variable.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Others need the right to enter this folder, or a run as nobody could not reach in/ and work/
    // below it.
    chmod(root_.c_str(), 0755);
    in_ = root_ + "/in";
    work_ = root_ + "/work";
    ASSERT_EQ(mkdir(in_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work_.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so chmod sets it again in full; a run as nobody has to
    // create dir.txt and the image here.
    chmod(work_.c_str(), 0777);
  }

  void make_dir(const std::string& rel) { ASSERT_EQ(mkdir((in_ + "/" + rel).c_str(), 0755), 0) << rel; }

  void make_file(const std::string& rel, const std::string& content) {
    std::ofstream out(in_ + "/" + rel, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << rel;
  }

  // Gives every entry of the input tree the same modification time, folders last.
  void fix_times() {
    // FTW_DEPTH visits a folder after its contents, and FTW_PHYS together with AT_SYMLINK_NOFOLLOW
    // sets the time of a link itself and not of its target. nftw takes a plain function pointer,
    // so the lambda cannot capture anything and relies on a namespace constant for the time.
    // Returning 0 keeps the walk going, and 16 limits the folders held open at once.
    nftw(
        in_.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
          const timespec times[2] = {{kFixedTime, 0}, {kFixedTime, 0}};
          utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW);
          return 0;
        },
        16, FTW_PHYS | FTW_DEPTH);
  }

  ChildRun tessdisk(const std::vector<std::string>& args, bool as_nobody = false) {
    // The working folder is work_, so relative arguments such as ../in and out.bin are resolved
    // there, and dir.txt appears there too.
    return run(kTessdisk, args, work_, as_nobody);
  }

  std::string out_bin() const { return work_ + "/out.bin"; }

  // Whether the runs as user nobody can work here, and why not.
  Result nobody_can_work() const { return tessera::testkit::nobody_can_enter(work_); }

  // The image at out.bin: sound, and the same tree as in/.
  reader::Image checked_image() {
    // Problems and differences are reported one by one without ending the test, so a single run
    // shows them all.
    const reader::Image image = reader::read_image_file(out_bin());
    for (const std::string& p : image.problems) ADD_FAILURE() << p;
    for (const std::string& d : reader::compare_with_folder(image, in_)) ADD_FAILURE() << d;
    return image;
  }

  // The text is no valid image, so a test can tell an old file left in place from one that was
  // written anew. The temporary stream is closed at the end of the statement, before the child
  // starts.
  void make_stale_image() { std::ofstream(out_bin()) << "an image from an earlier run"; }

  void make_example_tree() {
    make_file("a.txt", pattern(600, 3));
    make_dir("sub");
    make_file("sub/b.txt", "");
    // Has to come last: writing a file or adding an entry to a folder would set a new modification
    // time.
    fix_times();
  }

  // dir_ must stay above root_, because members are initialized in the order of declaration and
  // root_ is taken from it. in_ and work_ are filled by SetUp.
  tessera::testkit::TempDir dir_;
  const std::string root_ = dir_.path();
  std::string in_;
  std::string work_;
};

// TessdiskTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ByteOrders : public TessdiskTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool little() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Both, ByteOrders, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Little" : "Big"; });

// The folder with a.txt and sub/b.txt, byte for byte against a stored image (apart from
// the root entry's date and time, which are the time of the run).
TEST_P(ByteOrders, ExampleTreeMatchesTheStoredImage) {
  make_example_tree();
  // The output is cut, because 8 blocks are used and 7 are free: 8192 - 7 * 512 = 4608 bytes. The
  // two options may stand in either order after the output file.
  std::vector<std::string> args{"8", "../in", "out.bin"};
  if (little()) args.push_back("LITTLE_ENDIAN");
  args.push_back("COMPACT");
  const ChildRun r = tessdisk(args);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kBanner +
                       "Processing file: /a.txt\n"
                       "Processing file: /sub/b.txt\n"
                       "Total number of files processed: 2\n"
                       "Total number of bytes processed: 600\n"
                       "Total number of errors: 0\n");
  EXPECT_EQ(r.err, "");
  // Each folder level is indented by four spaces and numbers its entries from 0. The path in
  // brackets is the path inside the image, not the one on the host.
  EXPECT_EQ(read_text(work_ + "/dir.txt"),
            "Current directory structure:\n"
            "0: a.txt, FILE (len=600, path=/a.txt)\n"
            "1: sub, <SUBDIR>\n"
            "    0: b.txt, FILE (len=0, path=/sub/b.txt)\n");

  const reader::Image image = checked_image();
  EXPECT_TRUE(image.compact);
  EXPECT_EQ(image.order, little() ? reader::Order::little : reader::Order::big);
  // The expected text is kFixedTime in UTC, which fix_times gave to the file.
  EXPECT_EQ(image.tree.at("/a.txt").date, "05.03.2024");
  EXPECT_EQ(image.tree.at("/a.txt").time, "14:07:09");

  std::vector<std::uint8_t> made = reader::load_file(out_bin());
  const std::vector<std::uint8_t> golden =
      reader::load_file(std::string(TESSERA_SOURCE_DIR) + "/tools/disk/tests/golden/example-" +
                        (little() ? "little" : "big") + ".bin");
  // Equal sizes are required before the copy below, which relies on the same offset being valid in
  // both images.
  ASSERT_EQ(made.size(), golden.size());
  // The root entry is the first block after the 40-byte header and the map; its date and time are
  // the 24 bytes from offset 12. With the 16 map bytes of an 8 KB image that is 68 to 91. The
  // stored image's values are copied over the new ones so that the rest can be compared exactly.
  const std::size_t root_times = 40 + image.map_size + 12;
  std::copy(golden.begin() + root_times, golden.begin() + root_times + 24, made.begin() + root_times);
  EXPECT_TRUE(made == golden);
}

TEST_P(ByteOrders, NestedTreeReadsBack) {
  // The small sizes lie on both sides of one and two full data blocks (506 and 1012), the large
  // ones around 32768, and 70000 takes 139 blocks. All the files together come to about 687,000
  // bytes, which leaves room in the 1024 KB image for entries and partly filled blocks.
  const std::size_t sizes[] = {0, 1, 505, 506, 507, 1012, 1013, 32767, 32768, 32769, 70000};
  make_dir("empty");
  for (int top = 0; top < 3; ++top) {
    // Appended, not "d" + to_string: GCC 12 warns falsely (-Wrestrict) there.
    const std::string dir = std::string("d").append(std::to_string(top));
    make_dir(dir);
    make_dir(dir + "/inner");
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      // The seed includes top, so files of the same name in d0, d1 and d2 differ in content and a
      // mix-up between folders is noticed.
      make_file(dir + "/f" + std::to_string(i) + ".bin", pattern(sizes[i], static_cast<unsigned>(i + top)));
      make_file(dir + "/inner/g" + std::to_string(i), pattern(sizes[i] / 3, static_cast<unsigned>(i)));
    }
  }
  make_file("Zeta", "upper case sorts first");
  make_file("top.txt", "x");
  fix_times();
  // Unlike the other runs, this one gives the input folder as an absolute path, and the option in
  // lower case; the paths in the image must still start at the input folder.
  std::vector<std::string> args{"1024", in_, "out.bin"};
  if (little()) args.push_back("little_endian");
  const ChildRun r = tessdisk(args);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const reader::Image image = checked_image();
  EXPECT_FALSE(image.compact);
  // Names are ordered by byte value, so "Zeta" comes before "d0", and folders and files are mixed.
  EXPECT_EQ(image.tree.at("/").children,
            (std::vector<std::string>{"Zeta", "d0", "d1", "d2", "empty", "top.txt"}));
}

// length is the exact size of the output file in bytes; little is the byte order that should
// result from args.
struct EmptyCase {
  const char* name;
  std::vector<std::string> args;
  std::size_t length;
  bool little;
};

class EmptyImages : public TessdiskTest, public ::testing::WithParamInterface<EmptyCase> {};

// With EMPTY no folder is walked, so there is no listing and there are no totals of files and
// bytes, only the error count. The tree then holds a single node, the root.
TEST_P(EmptyImages, HoldOnlyTheRoot) {
  const EmptyCase& c = GetParam();
  const ChildRun r = tessdisk(c.args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "Total number of errors: 0\n");
  EXPECT_FALSE(exists(work_ + "/dir.txt"));
  EXPECT_EQ(reader::load_file(out_bin()).size(), c.length);
  const reader::Image image = reader::read_image_file(out_bin());
  EXPECT_TRUE(image.problems.empty()) << image.problems.front();
  EXPECT_EQ(image.tree.size(), 1u);
  EXPECT_EQ(image.order, c.little ? reader::Order::little : reader::Order::big);
}

// An uncut image is size * 1024 bytes: 1920 KB gives 1966080. COMPACT keeps header, map and root,
// 40 + 3840 + 512 = 4392, rounded up to 4608; for 2 KB it is 40 + 4 + 512 = 556, rounded up to
// 1024. LITTLE_ENDIANX is accepted because only the start of an option is compared, while LITTLE
// is too short to match and is ignored, leaving the image big-endian.
INSTANTIATE_TEST_SUITE_P(
    Table, EmptyImages,
    ::testing::Values(
        EmptyCase{"Full", {"1920", "EMPTY", "out.bin"}, 1966080, false},
        EmptyCase{"Compact", {"1920", "EMPTY", "out.bin", "COMPACT"}, 4608, false},
        EmptyCase{"LowerCase", {"1920", "empty", "out.bin", "compact"}, 4608, false},
        EmptyCase{"TrailingCharacters", {"1920", "EMPTY", "out.bin", "LITTLE_ENDIANX"}, 1966080, true},
        EmptyCase{"BothOptions", {"2", "EMPTY", "out.bin", "Compact", "little_endian"}, 1024, true},
        EmptyCase{"UnknownOptionIgnored", {"2", "EMPTY", "out.bin", "LITTLE"}, 2048, false}),
    [](const auto& info) { return info.param.name; });

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

class BadCommandLines : public TessdiskTest, public ::testing::WithParamInterface<CommandLineCase> {};

// A refused command line must leave an earlier image in place, unlike a run that fails later,
// which removes it. For this reason the old text is written first and looked for at the end.
TEST_P(BadCommandLines, FailWithoutTouchingAnyFile) {
  const CommandLineCase& c = GetParam();
  make_file("a.txt", "a");
  make_stale_image();
  const ChildRun r = tessdisk(c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_FALSE(exists(work_ + "/dir.txt"));
  EXPECT_EQ(read_text(out_bin()), "an image from an earlier run");
}

// A wrong argument count puts the usage on standard output and this line on standard error,
// whereas a wrong size is reported on standard output alone.
const std::string kArgCountError = "\nERROR: invalid number of arguments\n";

// Three to five arguments are accepted. 1 and 32769 are numbers just outside the range; 8k and -8
// fail earlier because they contain something other than digits. In each size case the message
// repeats the text as it was given.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLines,
    ::testing::Values(CommandLineCase{"NoArguments", {}, kUsage, kArgCountError},
                      CommandLineCase{"TwoArguments", {"8", "../in"}, kUsage, kArgCountError},
                      CommandLineCase{"SixArguments",
                                      {"8", "../in", "out.bin", "COMPACT", "COMPACT", "COMPACT"},
                                      kUsage,
                                      kArgCountError},
                      CommandLineCase{"SizeOne",
                                      {"1", "../in", "out.bin"},
                                      "Size \"1\" incorrect; valid values are 2...32768!\n",
                                      ""},
                      CommandLineCase{"SizeTooLarge",
                                      {"32769", "../in", "out.bin"},
                                      "Size \"32769\" incorrect; valid values are 2...32768!\n",
                                      ""},
                      CommandLineCase{"SizeNotANumber",
                                      {"8k", "../in", "out.bin"},
                                      "Size \"8k\" incorrect; valid values are 2...32768!\n",
                                      ""},
                      CommandLineCase{"SizeNegative",
                                      {"-8", "../in", "out.bin"},
                                      "Size \"-8\" incorrect; valid values are 2...32768!\n",
                                      ""}),
    [](const auto& info) { return info.param.name; });

// The order of steps shows in what is left behind: the old image is gone and dir.txt already has
// its heading when the missing folder is noticed. The reason is printed on standard output.
TEST_F(TessdiskTest, MissingInputFolderEndsTheRun) {
  make_stale_image();
  const ChildRun r = tessdisk({"8", "../nothere", "out.bin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "No such file or directory\n");
  EXPECT_FALSE(exists(out_bin()));
  EXPECT_EQ(read_text(work_ + "/dir.txt"), "Current directory structure:\n");
}

// The message names the output path as given on the command line, and the run fails although the
// input folder could be read.
TEST_F(TessdiskTest, OutputFolderMissing) {
  make_file("a.txt", "a");
  const ChildRun r = tessdisk({"8", "../in", "nodir/out.bin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "nodir/out.bin: No such file or directory\n");
}

TEST_F(TessdiskTest, ListingCannotBeCreated) {
  make_file("a.txt", "a");
  make_stale_image();
  // A folder of that name makes opening dir.txt for writing fail, even for root, whom permission
  // bits would not stop.
  ASSERT_EQ(mkdir((work_ + "/dir.txt").c_str(), 0755), 0);
  const ChildRun r = tessdisk({"8", "../in", "out.bin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "\nERROR: cannot open file 'dir.txt'.\n");
  // The earlier image is removed even when the run ends before a single file is processed, so it
  // cannot be mistaken for a new one.
  EXPECT_FALSE(exists(out_bin()));
}

TEST_F(TessdiskTest, ReplacesAnEarlierImage) {
  make_file("a.txt", "a");
  // The old file is far longer than the new image; a writer that did not drop the old content
  // would leave a tail beyond 8192 bytes.
  std::ofstream(out_bin()) << std::string(100000, 'x');
  const ChildRun r = tessdisk({"8", "../in", "out.bin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(reader::load_file(out_bin()).size(), 8192u);
  checked_image();
  struct stat st {};
  ASSERT_EQ(stat(out_bin().c_str(), &st), 0);
  // 0666 without the umask bits 022 is 0644, the mode of an ordinarily created file. The child
  // inherits the umask, so the test expects to be started with 022.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~0022u);
}

// Names that start with a dot are left out at any depth, and a hidden folder goes with all it
// contains. Leaving them out is not an error: the exit code stays 0, and they take no number in
// the listing, where sub and seen are both 0. The image holds three nodes: the root, sub and seen.
TEST_F(TessdiskTest, HiddenEntriesAreLeftOut) {
  make_file(".hidden", "secret");
  make_dir(".git");
  make_file(".git/config", "x");
  make_dir("sub");
  make_file("sub/.also-hidden", "y");
  make_file("sub/seen", "z");
  fix_times();
  const ChildRun r = tessdisk({"16", "../in", "out.bin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(work_ + "/dir.txt"),
            "Current directory structure:\n"
            "0: sub, <SUBDIR>\n"
            "    0: seen, FILE (len=1, path=/sub/seen)\n");
  const reader::Image image = checked_image();
  EXPECT_EQ(image.tree.size(), 3u);
}

TEST_F(TessdiskTest, ProcessingLineIsCutTo79Characters) {
  const std::string name(120, 'p');
  make_file(name, "x");
  const ChildRun r = tessdisk({"8", "../in", "out.bin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The slash counts as one of the 79 characters, so 78 of the 120 letters remain. Only the
  // printed line is cut; checked_image finds the file under its full name.
  EXPECT_NE(r.out.find("Processing file: /" + name.substr(0, 78) + "\n"), std::string::npos) << r.out;
  checked_image();
}

// program is the path of the link, relative to the test's root folder, through which the tool is
// started.
struct EditionCase {
  const char* program;
  bool quadra;
};

class Editions : public TessdiskTest, public ::testing::WithParamInterface<EditionCase> {};

// The edition follows the name the program is started under.
TEST_P(Editions, FollowTheProgramName) {
  const EditionCase& c = GetParam();
  const std::string program = root_ + "/" + c.program;
  // Only the quadra/tessdisk case needs this folder, but it is made for each case.
  mkdir((root_ + "/quadra").c_str(), 0755);
  ASSERT_EQ(symlink(kTessdisk.c_str(), program.c_str()), 0);
  const std::string edition = c.quadra ? "Quadra" : "Tessera";
  const ChildRun usage = run(program, {}, work_);
  // substr(7) drops "Usage: " from the common text so that a Q can be put before TessDisk for the
  // Quadra edition.
  EXPECT_EQ(usage.out, edition + " FlashDisk Builder, version 3.0.7\nUsage: " + (c.quadra ? "Q" : "") +
                           kUsage.substr(7));
  make_file("a.txt", "a");
  const ChildRun r = run(program, {"8", "../in", "out.bin", "LITTLE_ENDIAN"}, work_);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(checked_image().edition, c.quadra ? reader::Edition::quadra : reader::Edition::tessera);
}

// Only the first letter of the file name counts, in either case. A q at the end of the name or at
// the start of a folder name leaves the edition at Tessera. Test names use the index, because the
// program names contain dots and slashes, which GoogleTest does not allow.
INSTANTIATE_TEST_SUITE_P(Table, Editions,
                         ::testing::Values(EditionCase{"qtessdisk", true}, EditionCase{"QTessDisk.exe", true},
                                           EditionCase{"tessdisk.q", false}, EditionCase{"TessDisk", false},
                                           EditionCase{"quadra/tessdisk", false}),
                         [](const auto& info) {
                           return std::string(info.param.quadra ? "Quadra" : "Tessera") +
                                  std::to_string(info.index);
                         });

// Files filling the last block exactly fit; one byte more does not.
struct FullCase {
  const char* name;
  std::uint32_t size_kb;
  std::vector<std::pair<std::string, std::size_t>> files;  // a size of -1: a folder
  bool fits;
};

// The largest size_t, which no real file in these cases reaches, so it can mark a folder in the
// list of sizes.
constexpr std::size_t kFolder = static_cast<std::size_t>(-1);

class FullBoundary : public TessdiskTest, public ::testing::WithParamInterface<FullCase> {};

// A file costs one block for its entry and one for every started 506 bytes; a folder costs three.
// In the 64 KB image, a file of 125 * 506 bytes takes 126 blocks, all that are free; one byte more
// needs another. The mixed case also ends at 126: 3 for d, 101 for d/x and 22 for e. In 2 KB, a
// folder never fits, as only two blocks are free.
TEST_P(FullBoundary, ExactlyFullSucceedsOneByteMoreFails) {
  const FullCase& c = GetParam();
  for (const auto& [name, size] : c.files) {
    if (size == kFolder) {
      make_dir(name);
    } else {
      make_file(name, pattern(size, 1));
    }
  }
  fix_times();
  make_stale_image();
  const ChildRun r = tessdisk({std::to_string(c.size_kb), "../in", "out.bin", "COMPACT"});
  if (c.fits) {
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const reader::Image image = checked_image();
    EXPECT_EQ(image.free_blocks, 0u);
    // COMPACT was given, but with no free block there is nothing to cut, so the file has the full
    // size.
    EXPECT_EQ(reader::load_file(out_bin()).size(), c.size_kb * 1024);
  } else {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Error: FlashDisk full!\n"), std::string::npos) << r.out;
    // A full image counts as one error. The reason goes to standard error under the entry's name,
    // and neither a partial image nor the old one may remain.
    EXPECT_NE(r.out.find("Total number of errors: 1\nError: image file out.bin not written\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(": No space left on device\n"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(out_bin()));
  }
}

// 2 KB: three blocks, the root and two free. 64 KB: 127 blocks, 126 free.
INSTANTIATE_TEST_SUITE_P(
    Table, FullBoundary,
    ::testing::Values(
        FullCase{"OneBlockFile", 2, {{"a", 506}}, true}, FullCase{"OneByteMore", 2, {{"a", 507}}, false},
        FullCase{"TwoEmptyFiles", 2, {{"a", 0}, {"b", 0}}, true},
        FullCase{"ThreeEmptyFiles", 2, {{"a", 0}, {"b", 0}, {"c", 0}}, false},
        FullCase{"FolderWithoutRoom", 2, {{"d", kFolder}}, false},
        FullCase{"FolderAfterFull", 2, {{"a", 506}, {"d", kFolder}}, false},
        FullCase{"LargeFileExactly", 64, {{"a", 125 * 506}}, true},
        FullCase{"LargeFileOneByteMore", 64, {{"a", 125 * 506 + 1}}, false},
        FullCase{"FolderAndFilesExactly", 64, {{"d", kFolder}, {"d/x", 100 * 506}, {"e", 21 * 506}}, true},
        FullCase{"EmptyFileAfterExactlyFull", 64, {{"a", 125 * 506}, {"b", 0}}, false}),
    [](const auto& info) { return info.param.name; });

// Anything left out of the image fails the run: an image missing part of the folder
// must never look like a success.
struct SkipCase {
  // make adds the one offending entry to the input folder it is given. needs_permissions marks
  // cases that root would pass unhindered, so they run as nobody.
  const char* name;
  std::function<void(const std::string& in)> make;
  std::string message;  // on standard error
  bool needs_permissions;
};

class SkippedEntries : public TessdiskTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkippedEntries, FailTheRunAndLeaveNoImage) {
  const SkipCase& c = GetParam();
  if (c.needs_permissions) {
    // Where nobody cannot enter the working folder, the run would fail for an unrelated reason, so
    // the test is skipped and says why.
    if (const Result can = nobody_can_work(); !can.ok) GTEST_SKIP() << can.failed;
  }
  make_file("a.txt", "kept");
  c.make(in_);
  // Entries are processed in order of name, and the offending ones all sort between a.txt and
  // z.txt. Seeing z.txt processed therefore proves that the walk continued after the error.
  make_file("z.txt", "after");
  make_stale_image();
  const ChildRun r = tessdisk({"64", "../in", "out.bin"}, c.needs_permissions);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Processing file: /z.txt\n"), std::string::npos) << "the walk goes on: " << r.out;
  EXPECT_NE(r.out.find("Total number of errors: 1\nError: image file out.bin not written\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(exists(out_bin()));
}

// Links are refused whether they lead to a file or a folder; following the one to "/" would pull
// the host's whole file system into the image. A FIFO must be recognised by its type, since
// opening one for reading can block until a writer appears. The messages are matched from "in/"
// on, so what precedes the input folder's name does not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, SkippedEntries,
    ::testing::Values(
        SkipCase{"UnreadableFile",
                 [](const std::string& in) {
                   std::ofstream(in + "/locked") << "x";
                   chmod((in + "/locked").c_str(), 0);
                 },
                 "in/locked: Permission denied\n", true},
        SkipCase{"LinkToFile", [](const std::string& in) { symlink("a.txt", (in + "/link").c_str()); },
                 "in/link: Symbolic link, not followed\n", false},
        SkipCase{"LinkToFolder", [](const std::string& in) { symlink("/", (in + "/rootlink").c_str()); },
                 "in/rootlink: Symbolic link, not followed\n", false},
        SkipCase{"Fifo", [](const std::string& in) { mkfifo((in + "/pipe").c_str(), 0644); },
                 "in/pipe: Not a regular file or folder\n", false},
        SkipCase{"BackslashInName", [](const std::string& in) { std::ofstream(in + "/a\\b") << "x"; },
                 "in/a\\b: Name holds '\\', which the image would take for '/'\n", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(TessdiskTest, UnlistableFolderEndsTheRun) {
  if (const Result can = nobody_can_work(); !can.ok) GTEST_SKIP() << can.failed;
  make_file("a.txt", "a");
  make_dir("sub");
  make_file("sub/b", "b");
  // Done after sub/b exists, because a folder without permissions accepts no new entries from an
  // ordinary user.
  chmod((in_ + "/sub").c_str(), 0);
  make_stale_image();
  const ChildRun r = tessdisk({"64", "../in", "out.bin"}, true);
  EXPECT_EQ(r.exit_code, 1);
  // An unreadable file is counted and passed over, but a folder that cannot be listed ends the
  // run. The reason follows directly after the last processed file, on standard output.
  EXPECT_NE(r.out.find("Processing file: /a.txt\nPermission denied\n"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(out_bin()));
}

}  // namespace
