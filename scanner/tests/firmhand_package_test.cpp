/*
 * Tests how Firmhand is found in a package folder and what the package then tells: the OEM number
 * in the folder name and the firmware version in a type's version.txt, besides the download
 * addresses and the command line. The Package fixture builds the folders in a TempDir from
 * programs whose paths come in as FIRMHAND_PROGRAM and OTHER_PROGRAM. PackageOem and LocalVersion
 * build on it, the latter with a firmhand.ini written before each of its tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "scanner/firmhand_package.h"
#include "tests/testkit/temp_dir.h"

namespace {

using tessera::testkit::TempDir;
namespace fs = std::filesystem;

// A package folder with programs carrying version strings, as the build makes them.
class Package : public ::testing::Test {
 protected:
  // Creates missing parents too, which nested names such as "update3/update5/x" need.
  std::string Folder(const std::string& name) {
    const std::string folder = dir.file(name);
    fs::create_directories(folder);
    return folder;
  }
  static void CopyProgram(const char* program, const std::string& to, bool executable = true) {
    fs::copy_file(program, to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), executable ? 0755 : 0644);
  }
  TempDir dir;
};

// Neither the name of a file nor its text may decide: Firmhand is called "Wizard" here, beside
// another program and a text file that merely holds the name.
TEST_F(Package, FirmhandIsFoundByItsOriginalFilename) {
  const std::string folder = Folder("update7");
  CopyProgram(OTHER_PROGRAM, folder + "/aaa");
  CopyProgram(FIRMHAND_PROGRAM, folder + "/Wizard");
  dir.write("update7/zz-notes.txt", "firmhand.exe");
  const FirmhandLocation found = FindFirmhand(folder);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.path, folder + "/Wizard");
  EXPECT_EQ(GetLocalOEM(found), 7);
}

// Packages on Linux share files through links: neither a link beside Firmhand nor Firmhand
// reached through one may keep Lookout from starting it.
TEST_F(Package, LinksInTheFolderNeitherHideNorAreFirmhand) {
  const std::string shared = Folder("shared");
  CopyProgram(FIRMHAND_PROGRAM, shared + "/firmhand-4.30");
  const std::string folder = Folder("update7");
  fs::create_directory_symlink(shared, folder + "/fw");
  fs::create_symlink(folder + "/nowhere", folder + "/broken");
  fs::create_symlink(shared + "/firmhand-4.30", folder + "/firmhand");
  const FirmhandLocation found = FindFirmhand(folder);
  EXPECT_TRUE(found.found);
  // The path stays that of the link and is not resolved. The OEM number is read from the folder in
  // it, and "shared" would give no 7.
  EXPECT_EQ(found.path, folder + "/firmhand");
  EXPECT_EQ(GetLocalOEM(found), 7);
}

TEST_F(Package, FileThatCannotRunIsNoFirmhand) {
  const std::string folder = Folder("update7");
  // Same program, but with mode 0644, so it lacks the execute bit.
  CopyProgram(FIRMHAND_PROGRAM, folder + "/firmhand", false);
  const FirmhandLocation found = FindFirmhand(folder);
  EXPECT_FALSE(found.found);
  EXPECT_EQ(found.path, "");
  EXPECT_EQ(GetLocalOEM(found), -1);
}

struct OemCase {
  const char* folder;
  int oem;
};

// Just the last folder name counts, and "update" must be in lower case. Digits after it give the
// number, "update" without digits gives 0, and a name without "update" gives -1.
class PackageOem : public Package, public ::testing::WithParamInterface<OemCase> {};

TEST_P(PackageOem, ComesFromTheFolderName) {
  const std::string folder = Folder(GetParam().folder);
  CopyProgram(FIRMHAND_PROGRAM, folder + "/firmhand");
  EXPECT_EQ(GetLocalOEM(FindFirmhand(folder)), GetParam().oem);
}

INSTANTIATE_TEST_SUITE_P(Folders, PackageOem,
                         ::testing::Values(OemCase{"update7", 7}, OemCase{"fw_update12_de", 12},
                                           OemCase{"update", 0}, OemCase{"Update12", -1},
                                           OemCase{"package", -1}, OemCase{"update3/update5/x", -1},
                                           OemCase{"pack/update21", 21}));

class LocalVersion : public Package {
 protected:
  // The entries differ on purpose: blanks around the fields, a backslash path, sharedfiles in
  // place of files, and type 9 listed twice, where the first entry points to fw/none, which is not
  // created.
  void SetUp() override {
    folder = Folder("update11");
    dir.write(
        "update11/firmhand.ini",
        "[AdapterTypes]\r\nadap00=7 | ax320 |AX320|The AX320\r\nadap01=14|ax310e|AX310e|\r\n"
        "adap02=9|krx2|KRX2|\r\nadap03=9|krx2b|KRX2|\r\nadap04=23|mini|Mini|\r\n"
        "[ax320]\r\nfiles=fw\\ax320\r\n[ax310e]\r\nsharedfiles=shared/ax310e\r\n[krx2]\r\nfiles=fw/none\r\n"
        "[krx2b]\r\nfiles=fw/krx2b\r\n[mini]\r\nfiles=fw/mini\r\n");
    dir.write("update11/fw/ax320/version.txt", "  4.26 \r\nsecond line\r\n");
    dir.write("update11/shared/ax310e/version.txt", "4.30\n");
    dir.write("update11/fw/krx2b/version.txt", "5.00\n");
    dir.write("update11/fw/mini/version.txt", "4.12345678901234567890123456789012345\n");
    firmhand = folder + "/firmhand";
  }
  std::string folder;
  std::string firmhand;
};

TEST_F(LocalVersion, IsTheFirstLineOfTheTypesVersionFile) {
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 7, "device"), "4.26");
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 14, "device"), "4.30") << "from sharedfiles";
  // The version is cut to 31 characters: "4." and 29 of the 35 digits.
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 23, "device"), "4.12345678901234567890123456789");
}

TEST_F(LocalVersion, EndsAtACtrlZAsWindowsReadsIt) {
  // The literal is split because a hex escape takes in the hex digits that follow it: "\x1a5"
  // would be read as one number.
  dir.write("update11/fw/mini/version.txt", std::string("4.27\x1a") + "5.00\r\n");
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 23, "device"), "4.27");
  dir.write("update11/fw/mini/version.txt", std::string("\x1a") + "5.00\r\n");
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 23, "device"), "device") << "no line ahead of the Ctrl-Z";
}

TEST_F(LocalVersion, IsTheDevicesOwnWhenThePackageCannotTell) {
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 25, "4.10"), "4.10") << "no entry for the type";
  // The first entry's folder has no version file, so the device's own 4.10 is returned and not the
  // 5.00 of the second entry.
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, 9, "4.10"), "4.10") << "the first entry of a type decides";
  EXPECT_EQ(GetLocalFirmwareVersion(firmhand, -1, "4.10"), "4.10");
  EXPECT_EQ(GetLocalFirmwareVersion(dir.file("elsewhere/firmhand"), 7, "4.10"), "4.10") << "no firmhand.ini";
}

TEST(DownloadAddress, CarriesThePercentEncodedOem) {
  EXPECT_EQ(StatusPageDownloadAddress("dl.example.com", "11"),
            "https://dl.example.com/firmhand/update11.zip");
  EXPECT_EQ(RestDownloadAddress("dl.example.com", "7"),
            "https://dl.example.com/nvweb/ax330/update007.tar.gz");
  // The slashes and the question mark are encoded, so a device's OEM text cannot add path steps or
  // a query. Dots stay as they are.
  EXPECT_EQ(StatusPageDownloadAddress("dl.example.com", "1/../x?y"),
            "https://dl.example.com/firmhand/update1%2F..%2Fx%3Fy.zip");
  EXPECT_EQ(StatusPageDownloadAddress("", "11"), "") << "no web host, no download";
  EXPECT_EQ(RestDownloadAddress("", "11"), "");
}

TEST(DownloadAddress, RestOemIsPaddedWithZerosToThree) {
  EXPECT_EQ(PaddedOem(""), "000");
  EXPECT_EQ(PaddedOem("7"), "007");
  EXPECT_EQ(PaddedOem("12"), "012");
  EXPECT_EQ(PaddedOem("123"), "123");
  // Padding fills up to three characters but does not cut a longer OEM.
  EXPECT_EQ(PaddedOem("1234"), "1234");
}

TEST(FirmhandCommandLine, NamesTheDeviceAddress) {
  DeviceRecord device;
  device.ip = "10.10.10.10";
  EXPECT_EQ(FirmhandArguments(&device), (std::vector<std::string>{"-ip", "10.10.10.10"}));
  EXPECT_TRUE(FirmhandArguments(nullptr).empty());
}

}  // namespace
