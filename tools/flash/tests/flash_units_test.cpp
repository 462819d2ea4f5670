// The parts of tessflash that need no network: command line, image checks, checksum,
// end-of-load framing, version answers and the layout texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/flash/boot_image.h"
#include "tools/flash/flash_commands.h"
#include "tools/flash/flash_protocol.h"
#include "tools/flash/tests/usage_text.h"

namespace tessera {
namespace {

// Captures what print_usage writes by giving it a stream that grows a buffer in memory.
std::string usage_of(const std::string& program) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print_usage(out, program);
  // Closing flushes the stream and brings text and size up to date, so both may be read only after
  // it. The buffer stays allocated and belongs to this function, which frees it once the copy is
  // made.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(FlashUsage, PrintsEveryLineWithTheProgramName) {
  const std::string usage = usage_of("tessflash");
  EXPECT_EQ(usage, kUsageText);
  // The usage text leaves this command out although find_command accepts it, as the table in the
  // next test shows.
  EXPECT_EQ(usage.find("cyclic_version"), std::string::npos);
}

// The typed names mix upper, lower and mixed case, while the expected request is the same
// upper-case tag each time. Note that formatdisk belongs to the update kind and not to the erase
// kind, and that cyclic_version shares its request with version.
TEST(FlashCommands, AreFoundWithoutRegardToCase) {
  struct Case {
    const char* typed;
    const char* request;
    CommandKind kind;
  };
  const Case cases[] = {
      {"version", "<VERSION>", CommandKind::version},
      {"GetConfig", "<GETCONFIG>", CommandKind::layout},
      {"ERASE", "<ERASE>", CommandKind::erase},
      {"erasesys", "<ERASESYS>", CommandKind::erase},
      {"eraseuser", "<ERASEUSER>", CommandKind::erase},
      {"erasereserve", "<ERASERESERVE>", CommandKind::erase},
      {"eraseregistry", "<ERASEREGISTRY>", CommandKind::erase},
      {"erasedisk", "<ERASEDISK>", CommandKind::erase},
      {"updatesys", "<UPDATESYS>", CommandKind::update},
      {"updatereserve", "<UPDATERESERVE>", CommandKind::update},
      {"UpdateRom", "<UPDATEROM>", CommandKind::update},
      {"formatdisk", "<FORMATDISK>", CommandKind::update},
      {"cyclic_version", "<VERSION>", CommandKind::version},
  };
  for (const Case& c : cases) {
    const auto info = find_command(c.typed);
    // The assertion ends the test on an unknown name, before the empty result would be
    // dereferenced below.
    ASSERT_TRUE(info) << c.typed;
    EXPECT_EQ(info->request, c.request);
    EXPECT_EQ(info->kind, c.kind);
  }
  // A name has to match as a whole: "version2" is refused although it begins with a known command.
  EXPECT_FALSE(find_command("flash"));
  EXPECT_FALSE(find_command(""));
  EXPECT_FALSE(find_command("version2"));
}

TEST(FlashCommands, ProgramNameIsTheFileNameInLowerCase) {
  EXPECT_EQ(program_name_from_path("/opt/pkg/TessFlash.exe"), "tessflash");
  EXPECT_EQ(program_name_from_path("tessflash"), "tessflash");
  // The dot in a folder name must not be taken for the start of an extension; only the file name's
  // own ".exe" is dropped in the first case.
  EXPECT_EQ(program_name_from_path("./bin.d/tessflash"), "tessflash");
}

// Builds a 128-byte header with the text at its front. The filler is 0xFF and not NUL, so that a
// zero byte occurs only where a case puts one on purpose.
std::string image_header(std::string_view text) {
  std::string header(128, '\xFF');
  header.replace(0, text.size(), text);
  return header;
}

// The cases fix where a banner may stand: KRX2 is found behind two other bytes, but BOOT counts
// only at the very start, so "xBOOT" is refused. A length one byte short of 64K is refused too,
// and a header of only 4 bytes is reported as unreadable even though the length given is right.
TEST(FlashEbootImage, IsCheckedForLengthAndBanner) {
  const std::string ok;
  const std::string bad_length =
      "\nERROR: input file 'e.hex' does not have the expected length of 64K or 128K.\n";
  const std::string unreadable = "\nERROR: cannot read input file 'e.hex'.\n";
  const std::string bad_format = "\nERROR: input file 'e.hex' has an invalid format.\n";
  struct Case {
    long length;
    std::string header;
    std::string refusal;  // empty: the image is taken
  };
  // The explicit length 3 keeps the zero byte, which a plain literal would lose. The banner behind
  // it would be accepted without that zero, so the case shows that the search ends there.
  const std::string nul_then_banner = std::string("xx\0", 3) + "KRX2/XS, Rel. C, ROM-Version: 1.0";
  const Case cases[] = {
      {65536, image_header("BOOT loader"), ok},
      {131072, image_header("xxKRX2/GNX, Rel. C, ROM-Version: 2.1"), ok},
      {65536, image_header("KLQ/1X, Rel. B, ROM-Version:"), ok},
      {65536, image_header("KPV/XS, Rel. C, ROM-Version:"), ok},
      {65535, image_header("BOOT"), bad_length},
      {3000, image_header("BOOT"), bad_length},
      {65536, "BOOT", unreadable},
      {65536, image_header("xBOOT"), bad_format},
      {65536, image_header(nul_then_banner), bad_format},
      {65536, image_header("KRX2/XS, Rel. D, ROM-Version:"), bad_format},
  };
  for (const Case& c : cases) {
    const Result check = check_eboot_image(c.length, c.header, "e.hex");
    EXPECT_EQ(check.ok, c.refusal.empty()) << c.length << " " << c.header.substr(0, 40);
    EXPECT_EQ(check.text, c.refusal) << c.length << " " << c.header.substr(0, 40);
  }
}

// The bytes are viewed as unsigned, as upload_checksum expects; as signed chars, values from 0x80
// up would be negative where char is signed.
std::uint32_t checksum_of(std::string_view text) {
  return upload_checksum(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TEST(FlashChecksum, SumsBigEndianWordsWithAPaddedTail) {
  EXPECT_EQ(checksum_of("abc"), 1633837824u);
  EXPECT_EQ(checksum_of(""), 0u);
  // The length is given because the text starts with a zero byte and would otherwise be empty. The
  // two words are 1 and 2, which add up to 3; reading them in little-endian order would give
  // 0x03000000.
  EXPECT_EQ(checksum_of(std::string("\x00\x00\x00\x01\x00\x00\x00\x02", 8)), 3u);
  // Twice 0xFFFFFFFF is 0x1FFFFFFFE, and dropping the carry leaves 0xFFFFFFFE.
  EXPECT_EQ(checksum_of("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), 0xFFFFFFFEu) << "wraps around";
}

TEST(FlashChecksum, BlockWiseSumEqualsTheWholeFile) {
  std::vector<unsigned char> file(3000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 7 + 3);
  std::uint32_t blockwise = 0;
  // 3000 bytes make blocks of 1024, 1024 and 952. The sum of one block is the start value of the
  // next, and std::min keeps the last block within the file.
  for (std::size_t at = 0; at < file.size(); at += 1024) {
    blockwise = upload_checksum(std::span(file).subspan(at, std::min<std::size_t>(1024, file.size() - at)),
                                blockwise);
  }
  EXPECT_EQ(blockwise, upload_checksum(file));
}

TEST(FlashEndLoad, IsFramedToAnEvenLengthWithItsNul) {
  using namespace std::string_literals;
  struct Case {
    std::uint32_t checksum;
    std::string datagram;
  };
  // The s suffix keeps the final NUL in the expected strings, so the comparison covers it.
  // 0x80000000 becomes -2147483648, 22 characters with the tag, and needs the blank; 0xFFFFFFFF
  // becomes -1, 13 characters, and does not.
  const Case cases[] = {
      {12345, "<END_LOAD> 12345 \0"s},
      {1234, "<END_LOAD> 1234\0"s},
      {0x80000000u, "<END_LOAD> -2147483648 \0"s},
      {0xFFFFFFFFu, "<END_LOAD> -1\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(end_load_datagram(c.checksum), c.datagram);
  EXPECT_EQ(end_load_datagram(12345).size(), 18u);
  EXPECT_EQ(end_load_datagram(1234).size(), 16u);
}

TEST(FlashAreaNames, CoverEveryTypeAndUnknownOnes) {
  const std::vector<std::string> names = {
      "Free", "Free for Reserve System", "User", "System", "File System", "Reserve System", "Registry",
      "ROM",  "File System (corrupt)"};
  // Types 0 to 8 have names, so 9 and -1 below are the nearest values outside the range on either
  // side.
  for (int type = 0; type < 9; ++type) EXPECT_EQ(area_type_name(type), names[static_cast<std::size_t>(type)]);
  EXPECT_EQ(area_type_name(9), "Unknown");
  EXPECT_EQ(area_type_name(-1), "Unknown");
}

TEST(FlashLayout, PrintsHeaderAreasAndTotal) {
  EXPECT_EQ(layout_header(), "OK.\n                           Flash memory configuration\n" +
                                 std::string(79, '-') +
                                 "\n      Address Range     |          Area Name          |          Size\n" +
                                 std::string(79, '-') + "\n");
  // Both ends belong to the area: 0xFFFFF - 0x10000 + 1 is 0xF0000, or 983040 bytes, which is
  // 960K.
  EXPECT_EQ(layout_line("<FLASH_CONFIG_DATA> 10000 FFFFF 3"),
            "0x00010000 - 0x000FFFFF | System                      |  983040 ( 960K) bytes\n");
  EXPECT_EQ(layout_line("<FLASH_CONFIG_DATA> 0 3FF -4"),
            "0x00000000 - 0x000003FF | Unknown                     |    1024 (   1K) bytes\n");
  struct Case {
    const char* answer;
    const char* total;
  };
  // One case for each way the total is printed, then an answer that ends with its tag: it has no
  // number, counts as zero and takes the whole-number form.
  const Case cases[] = {
      {"<FLASH_CONFIG_END> 2", "Total size of flash memory 2M bytes.\n"},
      {"<FLASH_CONFIG_END> 1.5", "Total size of flash memory 1.500M bytes.\n"},
      {"<FLASH_CONFIG_END> 0.5", "Total size of flash memory 512K bytes.\n"},
      {"<FLASH_CONFIG_END>", "Total size of flash memory 0M bytes.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_footer(c.answer), std::string(79, '-') + "\n" + c.total);
}

TEST(FlashDestDiffer, SplitsTheNamesAndToleratesOnePair) {
  using Names = std::pair<std::string, std::string>;
  // The names keep the order of the answer. Without a bar both come back empty, even when one name
  // is present.
  EXPECT_EQ(dest_differ_names("<DEST_DIFFER_QUERY> KRX2G-1|KRX2D-1"), Names("KRX2G-1", "KRX2D-1"));
  EXPECT_EQ(dest_differ_names("<DEST_DIFFER_QUERY> KRX2D-1"), Names());
  EXPECT_EQ(dest_differ_names("<DEST_DIFFER_QUERY>"), Names());
  EXPECT_TRUE(dest_differ_tolerated({"KRX2G-1", "KRX2D-1"}));
  EXPECT_TRUE(dest_differ_tolerated({"KRX2D-1", "KRX2G-1"}));
  // Two equal names are not tolerated either: the check accepts just the one mixed pair, in both
  // orders.
  EXPECT_FALSE(dest_differ_tolerated({"KRX2D-1", "KRX2D-1"}));
  EXPECT_FALSE(dest_differ_tolerated({"", ""}));
}

// The table runs with "OK." already printed, so that each expected text shows only what the
// command itself adds. The erase case is accepted in silence, and a bare tag leaves an empty
// version text, hence the lone line end.
TEST(FlashVersionReply, PrintsPerCommandAndClearsTheBuffer) {
  struct Case {
    FlashCommand command;
    const char* answer;
    bool accepted;
    const char* printed;  // with "OK." already printed once in this pass
  };
  const Case cases[] = {
      {FlashCommand::version, "<VERSION> Tessera 4.25", true, "Tessera 4.25\n"},
      {FlashCommand::cyclic_version, "<VERSION> Tessera 4.25", true,
       "Linked to target running Tessera 4.25\n"},
      {FlashCommand::cyclic_version, "<VERSION> boot 1.2", true, "Linked to target boot 1.2\n"},
      {FlashCommand::erase, "<VERSION> Tessera 4.25", true, ""},
      {FlashCommand::version, "<VERSION>", true, "\n"},
      {FlashCommand::version, "<ACK>", false, ""},
  };
  for (const Case& c : cases) {
    char buffer[128] = {};
    std::strcpy(buffer, c.answer);
    bool ok_printed = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(is_version_reply(buffer, sizeof buffer, c.command, ok_printed), c.accepted) << c.answer;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.answer;
    // The whole array is compared, not just the text up to the first NUL, and this holds for the
    // refused answer as well.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
  }
  // Two answers share one flag here: the first call prints "OK." and sets it, so the second prints
  // only its text. The buffer has to be filled again in between because the first call cleared it.
  char buffer[32] = "<VERSION> x";
  bool ok_printed = false;
  testing::internal::CaptureStdout();
  is_version_reply(buffer, sizeof buffer, FlashCommand::version, ok_printed);
  std::strcpy(buffer, "<VERSION> y");
  is_version_reply(buffer, sizeof buffer, FlashCommand::version, ok_printed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK.\nx\ny\n");
}

TEST(FlashHardwareMismatch, IsWrittenInUtf8) {
  const std::string text = kHardwareMismatchText;
  EXPECT_NE(text.find("Bitte \xC3\xBC"
                      "berpr\xC3\xBC"
                      "fen Sie 'device type'"),
            std::string::npos);
  // 0xFC is the letter's single byte in Latin-1, so finding it would mean that the text is not in
  // UTF-8.
  EXPECT_EQ(text.find('\xFC'), std::string::npos);
}

}  // namespace
}  // namespace tessera
