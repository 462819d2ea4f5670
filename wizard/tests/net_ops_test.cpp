/*
 * Checks the file, text and host-name helpers against real temporary files and the machine's own
 * resolver. The gzip tests build their archives with zlib, then look at both the return value and
 * what is left on disk. The text tests are pure string comparisons, and the address tests depend
 * on how the host resolves localhost.
 */
#include "wizard/net_ops.h"

#include "platform/net_helpers.h"

#include "tests/testkit/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <filesystem>

namespace {

using tessera::testkit::TempDir;

// The archive is complete only after gzclose, which flushes the remaining data and writes the gzip
// trailer.
void write_gz(const std::string& path, const std::string& content) {
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
  gzclose(f);
}

TEST(NetOps, GunzipNamesEitherFile) {
  TempDir dir;
  const std::string content(10000, 'u');
  write_gz(dir.file("upstyp.ups.gz"), content);
  ASSERT_TRUE(gunzip_file(dir.file("upstyp.ups.gz"), false));
  EXPECT_EQ(dir.read("upstyp.ups"), content);
  EXPECT_TRUE(std::filesystem::exists(dir.file("upstyp.ups.gz")));

  std::filesystem::remove(dir.file("upstyp.ups"));
  // With the unpacked file gone, the plain name has to lead to upstyp.ups.gz; passing true also
  // deletes that archive after success.
  ASSERT_TRUE(gunzip_file(dir.file("upstyp.ups"), true));
  EXPECT_EQ(dir.read("upstyp.ups"), content);
  EXPECT_FALSE(std::filesystem::exists(dir.file("upstyp.ups.gz")));

  // An upper-case .GZ ending doesn't count as the archive suffix here: A.GZ is unpacked from
  // A.GZ.gz.
  write_gz(dir.file("A.GZ.gz"), "upper");
  ASSERT_TRUE(gunzip_file(dir.file("A.GZ"), false));
  EXPECT_EQ(dir.read("A.GZ"), "upper");
}

TEST(NetOps, GunzipFailures) {
  TempDir dir;
  EXPECT_FALSE(gunzip_file(dir.file("missing"), true));
  // The explicit length keeps the zero byte from ending the string early: 4 header bytes plus 7
  // letters make 11.
  dir.write("broken.gz", std::string("\x1f\x8b\x08\x00garbage", 11));
  EXPECT_FALSE(gunzip_file(dir.file("broken.gz"), true));
  EXPECT_TRUE(std::filesystem::exists(dir.file("broken.gz")));
}

TEST(NetOps, UnescapeNewlines) {
  // Each \\n is a backslash and an n in memory, and the lone backslash at the end must survive.
  std::string text = "one\\ntwo\\n\\nthree\\";
  unescape_newlines(text);
  EXPECT_EQ(text, "one\r\ntwo\r\n\r\nthree\\");
}

TEST(NetOps, TrimToLetters) {
  EXPECT_EQ(trim_to_letters("&Next >"), "Next");
  EXPECT_EQ(trim_to_letters("< &Back"), "Back");
  EXPECT_EQ(trim_to_letters("&& >< 12"), "");
  // Only the ends are trimmed, so the inner && stays.
  EXPECT_EQ(trim_to_letters("Save && Restart!"), "Save && Restart");
}

struct TextEntryCase {
  const char* entry;
  std::string text;
  std::uint32_t colour;
  int number;
};

class TextEntry : public testing::TestWithParam<TextEntryCase> {};

TEST_P(TextEntry, FillsWhatIsGiven) {
  const auto& c = GetParam();
  // These starting values show through wherever an entry leaves a field empty.
  std::string text = "kept";
  std::uint32_t colour = 7;
  int number = 12;
  parse_text_entry(c.entry, &text, &colour, &number);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(colour, c.colour);
  EXPECT_EQ(number, c.number);
}

// Red lands in the lowest byte, so 255,0,0 gives 0x0000ff. In "a||9" the empty middle field keeps
// colour 7 while the number still becomes 9.
INSTANTIATE_TEST_SUITE_P(
    NetOps, TextEntry,
    testing::Values(TextEntryCase{"Line one\\nLine two | 255,0,0 | 5", "Line one\r\nLine two", 0x0000ff, 5},
                    TextEntryCase{"|0,128,0", "kept", 0x008000, 12}, TextEntryCase{"", "kept", 7, 12},
                    TextEntryCase{"only text", "only text", 7, 12}, TextEntryCase{"a||9", "a", 7, 9}));

TEST(NetOps, HostNamesAndProgramFolder) {
  std::string text;
  EXPECT_FALSE(host_to_ip_text("localhost", nullptr));
  ASSERT_TRUE(host_to_ip_text("127.0.0.9", &text));
  EXPECT_EQ(text, "127.0.0.9");
  EXPECT_FALSE(host_to_ip_text("no-such-host.invalid", &text));
  EXPECT_TRUE(std::filesystem::is_directory(get_exe_dir()));
}

TEST(NetHelpers, ResolveHost) {
  std::uint32_t address = 7;
  ASSERT_TRUE(platform::resolve_host("10.10.10.10", &address));
  EXPECT_EQ(address, htonl(0x0a0a0a0a));
  ASSERT_TRUE(platform::resolve_host("localhost", &address));
  EXPECT_EQ(address, htonl(0x7f000001));
  EXPECT_FALSE(platform::resolve_host("1.2.3.256", &address));
  // A failed lookup clears the earlier loopback result to 0.
  EXPECT_EQ(address, 0u);
  EXPECT_FALSE(platform::resolve_host("no-such-host.invalid", &address));
  EXPECT_FALSE(platform::resolve_host(nullptr, &address));
  EXPECT_FALSE(platform::resolve_host("localhost", nullptr));
}

TEST(NetHelpers, OwnAddressesSkipLoopback) {
  // A machine with no other addresses passes, as the loop body never runs.
  for (const auto& local : platform::local_ipv4_addresses()) {
    EXPECT_NE(ntohl(local.address) >> 24, 127u) << local.interfaceName;
    EXPECT_FALSE(local.interfaceName.empty());
  }
  EXPECT_FALSE(platform::find_system_program("ip").empty());
  EXPECT_TRUE(platform::find_system_program("no-such-program-anywhere").empty());
}

}  // namespace
