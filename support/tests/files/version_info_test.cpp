/*
 * Checks that CVVersionInfo reads the version strings built into a program, either another one
 * named to LoadFile or, without a load, the running one. The probe cases compare each getter with
 * the strings expected of two programs, and the remaining tests cover the banner text and files
 * that have nothing to load. Paths of the probe programs come in as macros from the build.
 */
#include "support/version_info.h"

#include <gtest/gtest.h>

#include "tests/testkit/temp_dir.h"

namespace {

struct ProbeCase {
  const char* file;
  const char* original_filename;
  const char* description;
  const char* version;
  const char* copyright;
  const char* version_text;
};

class VersionProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(VersionProbeTest, ReadsTheStringsOfAnotherProgram) {
  const ProbeCase& c = GetParam();
  CVVersionInfo info;
  ASSERT_TRUE(info.LoadFile(c.file)) << c.file;
  EXPECT_EQ(info.GetOriginalFilename(), c.original_filename);
  // One column serves both getters, as the probes are expected to carry the same text under both
  // names.
  EXPECT_EQ(info.GetInternalName(), c.original_filename);
  EXPECT_EQ(info.GetFileDescription(), c.description);
  EXPECT_EQ(info.GetFileVersion(), c.version);
  EXPECT_EQ(info.GetValue("ProductVersion"), c.version);
  EXPECT_EQ(info.GetLegalCopyright(), c.copyright);
  EXPECT_EQ(info.GetProductName(), "Tessera");
  EXPECT_EQ(info.GetValue("CompanyName"), "Velmor");
  // An unknown key gives an empty string, not a failure.
  EXPECT_EQ(info.GetValue("NoSuchValue"), "");
  EXPECT_EQ(info.GetFileVersionText(), c.version_text);
}

// The descriptions hold quotation marks and an equals sign, which must come through intact. The
// version text always has four parts here: "2.4" is filled up to "2,4,0,0".
INSTANTIATE_TEST_SUITE_P(TwoPrograms, VersionProbeTest,
                         ::testing::Values(ProbeCase{VERSION_PROBE_A, "probe-a", "Probe \"A\" tool",
                                                     "1.2.3.4", "Copyright (C) A", "1,2,3,4"},
                                           ProbeCase{VERSION_PROBE_B, "Firmhand", "Probe B = other", "2.4",
                                                     "Copyright (C) B", "2,4,0,0"}));

TEST(VersionInfoTest, FreshObjectReadsTheRunningProgram) {
  CVVersionInfo info;
  EXPECT_EQ(info.GetOriginalFilename(), "files-tests");
  EXPECT_EQ(info.GetFileDescription(), "Support library tests");
  EXPECT_EQ(GetBanner(false), "Tessera - files-tests V9.8.7");
  EXPECT_EQ(GetBanner(true), "Tessera - files-tests V9.8.7\n(c) Copyright (C) Velmor. All rights reserved\n");
}

class VersionFileTest : public ::testing::Test {
 protected:
  tessera::testkit::TempDir dir;
};

TEST_F(VersionFileTest, FilesWithoutVersionStringsLoadNothing) {
  // Starts with the four bytes that mark an ELF file but has no header behind them. The literal is
  // split because the E would otherwise be read as a further digit of the hex escape.
  dir.write("text.txt",
            "\x7f"
            "ELF not really");
  dir.write("empty", "");
  CVVersionInfo info;
  // One object takes all the loads, so each failure must also leave it unloaded for the next.
  for (const char* name : {"text.txt", "empty", "missing"}) {
    EXPECT_FALSE(info.LoadFile(dir.file(name))) << name;
    EXPECT_FALSE(info.IsLoaded());
  }
  EXPECT_FALSE(info.LoadFile(VERSIONLESS_PROGRAM));
  EXPECT_FALSE(info.IsLoaded());
}

}  // namespace
