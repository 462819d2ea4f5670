/*
 * Drives a simulated adapter over loopback UDP and checks its answers, its records and the faults
 * it can be told to make. In most tests the fixture starts an adapter on a free port and connects
 * a client to it; a test then changes the config or the fault plan, sends request texts, and
 * compares the datagrams that come back. The upload helper runs a whole load, from request through
 * acknowledged blocks to the checksum datagram. The adapter serves while the test thread runs, so
 * a test with no answer to wait for polls or waits for the record. The last tests parse fault
 * texts without an adapter.
 */
#include "testbed/sim_adapter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>

#include "tests/testkit/wait_until.h"
#include "udp_client.h"

namespace {

using namespace std::chrono_literals;
using tessera::testkit::wait_until;
using testbed::FaultPlan;
using testbed::SimAdapter;
using testbed_test::UdpClient;
using Texts = std::vector<std::string>;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Byte i is i * 7 + i / 251, cut to eight bits, so the data starts 0, 7, 14, 21, 28. Without the i
// / 251 term the bytes would repeat every 256, and each full block of 1024 would equal the next;
// with it, a lost, doubled or swapped block shows in the comparison.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

// The end-of-load datagram as a sender frames it: text, a blank when the text is even, NUL.
std::string end_load(std::uint32_t sum) {
  // The sum goes out as a signed decimal, so one above 0x7FFFFFFF gets a minus sign: 0xFFFFFFFF
  // becomes -1.
  std::string text = "<END_LOAD> " + std::to_string(static_cast<std::int32_t>(sum));
  if (text.size() % 2 == 0) text += ' ';
  // The NUL is added as a char. As the string literal "\0" it would be read as an empty C string
  // and add nothing.
  return text + '\0';
}

// ---------------------------------------------------------------- checksum

struct ChecksumCase {
  std::vector<std::uint8_t> data;
  std::uint32_t sum;
};

class UploadChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(UploadChecksum, SumsBigEndianWords) {
  EXPECT_EQ(testbed::upload_checksum(GetParam().data), GetParam().sum);
}

// A short last word is filled with zero bytes on its low side: "abc" is 0x61626300, which is
// 1633837824. In the five-byte case the lone 0x05 therefore counts as 0x05000000 and gives
// 0x06020304.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadChecksum,
    ::testing::Values(ChecksumCase{{}, 0}, ChecksumCase{bytes("abc"), 1633837824u},
                      ChecksumCase{{0x01}, 0x01000000u}, ChecksumCase{{0x01, 0x02}, 0x01020000u},
                      ChecksumCase{{0x01, 0x02, 0x03, 0x04}, 0x01020304u},
                      ChecksumCase{{0x01, 0x02, 0x03, 0x04, 0x05}, 0x06020304u},
                      // wraps around
                      ChecksumCase{{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02}, 1u}));

// Pins the helper the upload tests rely on. "<END_LOAD> " has 11 characters: with 12345 the text
// is 16 long, so a blank and the NUL make 18; with 1234 it is 15, so the NUL alone makes 16.
TEST(EndLoadFraming, EvenTextGetsABlankSoTheDatagramIsEven) {
  EXPECT_EQ(end_load(12345).size(), 18u);
  EXPECT_EQ(end_load(1234).size(), 16u);
}

// ---------------------------------------------------------------- fixture

testbed::AdapterConfig fast_config() {
  testbed::AdapterConfig config;
  // Short enough to keep the reset test quick, yet long enough that a request sent right after the
  // reset still falls into the silence.
  config.reset_silence = 300ms;
  return config;
}

// GoogleTest builds a new fixture for each test, so plans, records and queued traces don't carry
// over from one test to the next.
class SimAdapterTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port. The adapter has to stay declared before the client,
  // because members are built in order of declaration and the client asks it for that port.
  SimAdapter adapter{"127.0.0.1", 0, fast_config()};
  UdpClient client{adapter.port()};

  // Announces an upload, sends the data in blocks (of 1024 bytes unless told), each after the
  // previous block's "<ACK>", and sends the end-of-load; returns the answers to the end-of-load.
  Texts upload(std::string_view request, const std::vector<std::uint8_t>& data,
               std::optional<std::uint32_t> sum = std::nullopt, std::size_t block_size = 1024) {
    // EXPECT and not ASSERT: the fatal form returns without a value and doesn't compile in a
    // function that returns Texts.
    EXPECT_EQ(client.ask(request, 100ms), Texts{"<OK_LOAD>"});
    // Empty data skips the loop, so the end-of-load follows the request directly. With 1500 bytes
    // the blocks are 1024 and 476 long.
    for (std::size_t at = 0; at < data.size(); at += block_size) {
      const std::size_t n = std::min<std::size_t>(block_size, data.size() - at);
      const std::string block(reinterpret_cast<const char*>(data.data()) + at, n);
      client.send(block);
      // A silent adapter gives an empty optional, which also differs from "<ACK>" and ends in the
      // failure branch. A "<NACK>" sends the same block again without limit, so a plan used here
      // must refuse a block a finite number of times.
      for (auto answer = client.receive(); answer != "<ACK>"; answer = client.receive()) {
        if (answer != "<NACK>") {
          ADD_FAILURE() << "block at " << at << ": " << answer.value_or("(silence)");
          return {};
        }
        client.send(block);
      }
    }
    // Without a given sum the right one is computed from the data; a test passes its own to
    // provoke a checksum error.
    return client.ask(end_load(sum.value_or(testbed::upload_checksum(data))), 100ms);
  }
};

// ---------------------------------------------------------------- version and unknown requests

TEST_F(SimAdapterTest, VersionAnswerCarriesTheVersionTextFromByteTen) {
  const auto answers = client.ask("<VERSION>");
  // Fatal, because the lines below index the first answer.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].substr(0, 10), "<VERSION> ");
  EXPECT_NE(answers[0].find("Tessera"), std::string::npos);
  EXPECT_NE(answers[0].find("ROM-Version: 1.23"), std::string::npos);
}

TEST_F(SimAdapterTest, ConfiguredVersionTextIsAnswered) {
  // Starts from the adapter's current config so that the fixture's other settings, such as the
  // short reset silence, stay in force.
  auto config = adapter.config();
  config.version_text = "KRX2/GNX, Rel. B, ROM-Version: 2.07";
  adapter.set_config(config);
  EXPECT_EQ(client.ask("<VERSION>"), Texts{"<VERSION> KRX2/GNX, Rel. B, ROM-Version: 2.07"});
}

// Two adapters are imitated by one that answers twice. The request itself is still recorded once,
// which tells a doubled answer from a doubled request.
TEST_F(SimAdapterTest, SecondAdapterOnTheAddressAnswersTheSameRequestTwice) {
  FaultPlan plan;
  plan.version_answers = 2;
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<VERSION>").size(), 2u);
  EXPECT_EQ(adapter.request_count("<VERSION>"), 1u);
}

// The configured reply replaces the whole datagram, including the "<VERSION> " prefix that
// version_text keeps.
TEST_F(SimAdapterTest, VersionReplyCanBeAnyText) {
  FaultPlan plan;
  plan.version_reply = "hello";
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<VERSION>"), Texts{"hello"});
}

TEST_F(SimAdapterTest, UnknownRequestIsAnsweredAsUnsupported) {
  EXPECT_EQ(client.ask("<WHAT>"), Texts{"<UNSUPPORTED_COMMAND_ERROR>"});
}

// ---------------------------------------------------------------- erase

class EraseRequest : public SimAdapterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EraseRequest, StartsThenSucceeds) {
  EXPECT_EQ(client.ask(GetParam()), (Texts{"<ERASE_START>", "<ERASE_OK>"}));
}

INSTANTIATE_TEST_SUITE_P(Requests, EraseRequest,
                         ::testing::Values("<ERASE>", "<ERASESYS>", "<ERASEUSER>", "<ERASERESERVE>",
                                           "<ERASEREGISTRY>", "<ERASEDISK>"));

class EraseFailure : public SimAdapterTest, public ::testing::WithParamInterface<const char*> {};

// The plan changes just the last answer; "<ERASE_START>" still comes first, so a client sees the
// failure after the erase has begun.
TEST_P(EraseFailure, FinalAnswerComesFromThePlan) {
  FaultPlan plan;
  plan.erase_answer = GetParam();
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<ERASESYS>"), (Texts{"<ERASE_START>", GetParam()}));
}

INSTANTIATE_TEST_SUITE_P(Answers, EraseFailure,
                         ::testing::Values("<ERASE_ERROR> 5", "<NO_SYS_AREA>", "<NO_RESERVE>",
                                           "<NO_FLASH_FILE_SYSTEM>", "<FILE_SYSTEM_PRESENCE_ERROR>"));

// start_info goes out ahead of "<ERASE_START>" and final_info between it and the final answer,
// each in list order. Equal texts are not merged.
TEST_F(SimAdapterTest, InformationalTextsComeBeforeStartAndFinalAnswers) {
  FaultPlan plan;
  plan.start_info = {"<UPDATING_FLASH>", "<UPDATING_FLASH>"};
  plan.final_info = {"erasing sector 3"};
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<ERASE>"), (Texts{"<UPDATING_FLASH>", "<UPDATING_FLASH>", "<ERASE_START>",
                                          "erasing sector 3", "<ERASE_OK>"}));
}

// The count of refusals is shared between requests: "<GETCONFIG>" uses up one and the first
// "<ERASE>" the other, so the third request is served.
TEST_F(SimAdapterTest, NackedStartRequestIsTakenWhenSentAgain) {
  FaultPlan plan;
  plan.nack_start = 2;
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<GETCONFIG>"), Texts{"<NACK>"});
  EXPECT_EQ(client.ask("<ERASE>"), Texts{"<NACK>"});
  EXPECT_EQ(client.ask("<ERASE>"), (Texts{"<ERASE_START>", "<ERASE_OK>"}));
}

// ---------------------------------------------------------------- update

struct UploadCase {
  const char* request;
  std::size_t size;
  // Number of datagrams the size splits into, rounded up: 3000 bytes in blocks of 7 make 428 full
  // blocks and one of 4 bytes, so 429.
  int blocks;
  std::size_t block_size = 1024;
};

class UploadSizes : public SimAdapterTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadSizes, EveryBlockIsAckedAndTheImageIsKept) {
  const auto data = pattern(GetParam().size);
  EXPECT_EQ(upload(GetParam().request, data, std::nullopt, GetParam().block_size),
            (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  // The image is looked up by the request that announced it and must match byte for byte, which
  // also proves the order of the blocks.
  EXPECT_EQ(adapter.uploaded(GetParam().request), data);
  const auto uploads = adapter.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].blocks, GetParam().blocks);
  EXPECT_TRUE(uploads[0].checksum_ok);
  EXPECT_TRUE(uploads[0].finished);
  // The record holds the datagram as it was sent, with its padding blank, if it has one, and its
  // NUL.
  EXPECT_EQ(uploads[0].end_loads, Texts{end_load(testbed::upload_checksum(data))});
}

// Blocks of 7 or 1023 bytes stop three bytes into a four-byte word, and one-byte blocks stop
// inside nearly every word. The check passes only if the sum runs over the joined data and doesn't
// pad each block by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadSizes,
    ::testing::Values(UploadCase{"<FORMATDISK>", 1500, 2}, UploadCase{"<UPDATESYS>", 2048, 2},
                      UploadCase{"<UPDATERESERVE>", 3000, 3}, UploadCase{"<UPDATEROM>", 65536, 64},
                      UploadCase{"<FORMATDISK>", 3, 1}, UploadCase{"<FORMATDISK>", 0, 0},
                      // blocks that end inside a word of the checksum
                      UploadCase{"<FORMATDISK>", 3000, 429, 7}, UploadCase{"<UPDATESYS>", 3000, 3, 1023},
                      UploadCase{"<UPDATESYS>", 10, 10, 1}));

// With the bytes dropped, the adapter must still judge the checksum. Blocks of 999 bytes are not a
// multiple of four, so words straddle the borders here too; 3000 bytes give three such blocks and
// one of 3 bytes, hence the count of 4.
TEST_F(SimAdapterTest, WithoutImageBytesUploadsAreCheckedAndNoBytesKept) {
  auto config = adapter.config();
  config.keep_upload_data = false;
  adapter.set_config(config);
  const auto data = pattern(3000);
  const std::uint32_t sum = testbed::upload_checksum(data);
  EXPECT_EQ(upload("<FORMATDISK>", data, sum, 999), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  EXPECT_EQ(upload("<FORMATDISK>", data, sum + 1, 999), Texts{"<CHECK_ERROR>"});
  const auto uploads = adapter.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_TRUE(uploads[0].checksum_ok);
  EXPECT_FALSE(uploads[1].checksum_ok);
  for (const auto& upload : uploads) {
    EXPECT_EQ(upload.blocks, 4);
    EXPECT_TRUE(upload.data.empty());
  }
}

// A sum that is off by one ends the load with the single "<CHECK_ERROR>"; no update answer
// follows.
TEST_F(SimAdapterTest, WrongChecksumIsACheckError) {
  const auto data = pattern(1500);
  EXPECT_EQ(upload("<FORMATDISK>", data, testbed::upload_checksum(data) + 1), Texts{"<CHECK_ERROR>"});
  EXPECT_FALSE(adapter.uploads()[0].checksum_ok);
}

// The number is the right sum for "abc", so the framing alone causes the error. The first text
// lacks its NUL and is 21 bytes long. The second has a blank its odd text doesn't need and is 23
// bytes long; its explicit length keeps the NUL, at which a plain C string would end.
TEST_F(SimAdapterTest, EndLoadWithoutItsNulOrPaddingIsACheckError) {
  for (const std::string& bad :
       {std::string("<END_LOAD> 1633837824"), std::string("<END_LOAD> 1633837824 \0", 23)}) {
    // Each round announces a new load, since the previous one ended with its check error.
    EXPECT_EQ(client.ask("<FORMATDISK>"), Texts{"<OK_LOAD>"});
    client.send("abc");
    EXPECT_EQ(client.receive(), "<ACK>");
    EXPECT_EQ(client.ask(bad), Texts{"<CHECK_ERROR>"}) << bad;
  }
}

// The 1024 bytes are 256 words of 0xF0F0F0F0, whose sum wraps to 0xF0F0F000. As a signed number
// that is -252645376, so the text after "<END_LOAD> " starts with the minus sign that the last
// line looks for.
TEST_F(SimAdapterTest, NegativeChecksumIsAccepted) {
  const std::vector<std::uint8_t> data(1024, 0xF0);  // sum above 2^31 - 1
  ASSERT_GT(testbed::upload_checksum(data), 0x7FFFFFFFu);
  EXPECT_EQ(upload("<UPDATESYS>", data), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  EXPECT_EQ(adapter.end_loads()[0].substr(0, 12), "<END_LOAD> -");
}

// Block 2 is refused twice and taken at the third sending. The refused copies must not end up in
// the image, but they do count as received: three blocks plus two refusals make 5.
TEST_F(SimAdapterTest, NackedBlockIsTakenOnlyWhenSentAgain) {
  FaultPlan plan;
  plan.nack_block = 2;
  plan.nack_block_times = 2;
  adapter.set_fault_plan(plan);
  const auto data = pattern(3000);
  EXPECT_EQ(upload("<FORMATDISK>", data), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  EXPECT_EQ(adapter.uploaded("<FORMATDISK>"), data);
  EXPECT_EQ(adapter.uploads()[0].blocks, 5);
}

// After a refused end-of-load the upload stays open, so sending the same datagram again is enough
// and the blocks needn't be repeated. Both copies are recorded.
TEST_F(SimAdapterTest, NackedEndLoadIsCheckedWhenSentAgain) {
  FaultPlan plan;
  plan.nack_end_load = 1;
  adapter.set_fault_plan(plan);
  const auto data = pattern(100);
  EXPECT_EQ(upload("<FORMATDISK>", data), Texts{"<NACK>"});
  EXPECT_EQ(client.ask(end_load(testbed::upload_checksum(data))), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  EXPECT_EQ(adapter.end_loads().size(), 2u);
}

struct RefusalCase {
  FaultPlan plan;
  Texts answers;
};

class UploadRefusal : public SimAdapterTest, public ::testing::WithParamInterface<RefusalCase> {};

// The helper still expects "<OK_LOAD>" and an "<ACK>" for both blocks, so these refusals arrive as
// the answer to the end-of-load and not to the request. An upload that ends in an error counts as
// finished too.
TEST_P(UploadRefusal, AnswersFromThePlan) {
  adapter.set_fault_plan(GetParam().plan);
  EXPECT_EQ(upload("<UPDATESYS>", pattern(2000)), GetParam().answers);
  EXPECT_TRUE(adapter.uploads()[0].finished);
}

FaultPlan refuse(std::string text) {
  FaultPlan plan;
  plan.refuse_load = std::move(text);
  return plan;
}

// The text stands in place of "<CHECK_OK>", and the load ends there without an update answer.
FaultPlan bad_check() {
  FaultPlan plan;
  plan.check_answer = "<CHECK_BAD>";
  return plan;
}

// The check passes and the update then fails, so the informational text lands between "<CHECK_OK>"
// and the error.
FaultPlan update_error() {
  FaultPlan plan;
  plan.update_answer = "<UPDATE_ERROR> 3";
  plan.final_info = {"writing"};
  return plan;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadRefusal,
    ::testing::Values(RefusalCase{refuse("<SIZE_ERROR>"), {"<SIZE_ERROR>"}},
                      RefusalCase{refuse("<SIZE_ERROR><EXPANDED> 4096"), {"<SIZE_ERROR><EXPANDED> 4096"}},
                      RefusalCase{refuse("<FILE_SYSTEM_PRESENCE_ERROR>"), {"<FILE_SYSTEM_PRESENCE_ERROR>"}},
                      RefusalCase{refuse("<SYSTEM_FILE_PRESENCE_ERROR>"), {"<SYSTEM_FILE_PRESENCE_ERROR>"}},
                      RefusalCase{bad_check(), {"<CHECK_BAD>"}},
                      RefusalCase{update_error(), {"<CHECK_OK>", "writing", "<UPDATE_ERROR> 3"}}));

// The query takes the place of the final answer: after the good check the adapter holds back
// "<UPDATE_OK>" until "<CONTINUE>" arrives.
TEST_F(SimAdapterTest, DestinationQueryGoesOnAfterContinue) {
  FaultPlan plan;
  plan.dest_differ = "KRX2G-1|KRX2D-1";
  adapter.set_fault_plan(plan);
  EXPECT_EQ(upload("<UPDATEROM>", pattern(2048)),
            (Texts{"<CHECK_OK>", "<DEST_DIFFER_QUERY> KRX2G-1|KRX2D-1"}));
  EXPECT_EQ(client.ask("<CONTINUE>"), Texts{"<UPDATE_OK>"});
  EXPECT_TRUE(adapter.uploads()[0].finished);
}

// "<BREAK>" drops the waiting update without an answer. The later "<CONTINUE>" shows that nothing
// is left to resume, and the upload stays unfinished.
TEST_F(SimAdapterTest, DestinationQueryStopsAfterBreak) {
  FaultPlan plan;
  plan.dest_differ = "KRX2D-1";
  adapter.set_fault_plan(plan);
  EXPECT_EQ(upload("<UPDATEROM>", pattern(10)), (Texts{"<CHECK_OK>", "<DEST_DIFFER_QUERY> KRX2D-1"}));
  EXPECT_EQ(client.ask_unanswered("<BREAK>"), Texts{});
  EXPECT_EQ(client.ask_unanswered("<CONTINUE>"), Texts{});
  EXPECT_FALSE(adapter.uploads()[0].finished);
}

// A client that missed "<OK_LOAD>" asks again. As no block has arrived yet, the second request
// reuses the open upload and doesn't add a record.
TEST_F(SimAdapterTest, RequestResentBeforeTheFirstBlockKeepsOneUpload) {
  EXPECT_EQ(client.ask("<FORMATDISK>"), Texts{"<OK_LOAD>"});
  const auto data = pattern(700);
  EXPECT_EQ(upload("<FORMATDISK>", data), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  EXPECT_EQ(adapter.uploads().size(), 1u);
}

// During a load a datagram is first matched against the known requests, so "<VERSION>" is answered
// and not stored as a block. Since "xyz" had already arrived, the next "<FORMATDISK>" opens a
// second upload, and uploaded() returns the data of that later one.
TEST_F(SimAdapterTest, KnownRequestDuringALoadIsARequestNotData) {
  EXPECT_EQ(client.ask("<FORMATDISK>"), Texts{"<OK_LOAD>"});
  client.send("xyz");
  EXPECT_EQ(client.receive(), "<ACK>");
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  const auto data = pattern(5);
  EXPECT_EQ(upload("<FORMATDISK>", data), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  EXPECT_EQ(adapter.uploaded("<FORMATDISK>"), data);
  EXPECT_EQ(adapter.uploads().size(), 2u);
}

// ---------------------------------------------------------------- layout

TEST_F(SimAdapterTest, LayoutListsEveryAreaInHex) {
  auto config = adapter.config();
  config.flash_areas = {{0x0, 0x7FFF, 7}, {0x8000, 0x17FFFF, 4}, {0x180000, 0x17FFFF, -1}};
  config.flash_total_mb = "1.5";
  adapter.set_config(config);
  EXPECT_EQ(
      client.ask("<GETCONFIG>"),
      (Texts{"<FLASH_CONFIG_START>", "<FLASH_CONFIG_DATA> 0 7FFF 7", "<FLASH_CONFIG_DATA> 8000 17FFFF 4",
             "<FLASH_CONFIG_DATA> 180000 17FFFF -1", "<FLASH_CONFIG_END> 1.5"}));
}

// ---------------------------------------------------------------- trace

TEST_F(SimAdapterTest, TraceMessagesAreDeliveredInOrderAndAcknowledged) {
  EXPECT_EQ(client.ask("<START_TRACE>"), Texts{"<OK_TRACE>"});
  EXPECT_EQ(adapter.queue_trace("first"), 1);
  EXPECT_EQ(adapter.queue_trace("second\r\nline"), 2);
  EXPECT_EQ(client.ask("<NTR>"), Texts{"<LOG 1> first"});
  EXPECT_EQ(client.ask("<NTR>"), Texts{"<LOG 1> first"});  // asked afresh, the oldest comes again
  // "<TR 1>" does two things: it acknowledges message 1, which leaves the queue, and asks for the
  // next one.
  EXPECT_EQ(client.ask("<TR 1>"), Texts{"<LOG 2> second\r\nline"});
  EXPECT_EQ(client.ask_unanswered("<TR 2>"), Texts{});  // nothing queued: the request waits
  // The keep-alive pair doesn't use up the waiting "<TR 2>"; the message queued next is still
  // delivered to it.
  EXPECT_EQ(client.ask("<TRKAR>"), Texts{"<TRKAA>"});
  // The caller sets the number here, so a message can carry one that was used before; queue_trace
  // counts by itself.
  adapter.queue_trace_message(2, "repeated");
  EXPECT_EQ(client.receive(), "<LOG 2> repeated");      // delivered to the waiting request
  EXPECT_EQ(client.ask_unanswered("<TR 1>"), Texts{});  // a stale acknowledgement takes nothing
  EXPECT_EQ(adapter.trace_pending(), 1u);
  // This acknowledges the repeated message. There is no answer because the queue is then empty,
  // and the request waits again.
  EXPECT_EQ(client.ask_unanswered("<TR 2>"), Texts{});
  EXPECT_EQ(adapter.trace_pending(), 0u);
}

// A raw item goes out unchanged and needs no acknowledgement: one "<NTR>" brings it together with
// the numbered message behind it. The queued restart shows as "<TRB>" once message 1 is
// acknowledged. After the client starts the trace again, numbering goes on, so "two" is message 2.
TEST_F(SimAdapterTest, TraceRestartAndRawItems) {
  EXPECT_EQ(client.ask("<START_TRACE>"), Texts{"<OK_TRACE>"});
  adapter.queue_trace_raw("garbage");
  adapter.queue_trace("one");
  adapter.queue_trace_restart();
  adapter.queue_trace("two");
  EXPECT_EQ(client.ask("<NTR>"), (Texts{"garbage", "<LOG 1> one"}));
  EXPECT_EQ(client.ask("<TR 1>"), Texts{"<TRB>"});
  EXPECT_EQ(client.ask("<START_TRACE>"), Texts{"<OK_TRACE>"});
  EXPECT_EQ(client.ask("<NTR>"), Texts{"<LOG 2> two"});
}

// With tracing switched off, the start request gets the same answer as an unknown one.
TEST_F(SimAdapterTest, TraceUnsupported) {
  auto config = adapter.config();
  config.trace_supported = false;
  adapter.set_config(config);
  EXPECT_EQ(client.ask("<START_TRACE>"), Texts{"<UNSUPPORTED_COMMAND_ERROR>"});
}

TEST_F(SimAdapterTest, ResetSilencesTheAdapterAndRestartsTheTrace) {
  EXPECT_EQ(client.ask("<START_TRACE>"), Texts{"<OK_TRACE>"});
  client.send("RESET");
  EXPECT_EQ(client.ask_unanswered("<VERSION>"), Texts{});  // within the 300 ms of silence; waits past them
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  // The reset ended the trace, so a request for messages gets "<TRB>" until the client starts it
  // again.
  EXPECT_EQ(client.ask("<TR 0>"), Texts{"<TRB>"});
  // The request sent into the silence had no answer but was recorded all the same.
  EXPECT_EQ(adapter.request_count("<VERSION>"), 2u);
}

struct RestartCase {
  const char* request;
  // Whether the adapter falls silent after the update, so that the first version request is lost.
  bool restarts;
  const char* version;  // the version text once it answers again
};

class UpdateRestart : public SimAdapterTest, public ::testing::WithParamInterface<RestartCase> {};

// Three outcomes are told apart: "<FORMATDISK>" restarts and shows the new version text,
// "<UPDATEROM>" restarts with the old text, and "<UPDATESYS>" answers at once with the old text.
TEST_P(UpdateRestart, BootLoaderAndDiskUpdatesRestartTheAdapter) {
  auto config = adapter.config();
  config.update_silence = 300ms;
  config.updated_version_text = "Tessera 4.30 KRX2/XS, Rel. C, ROM-Version: 1.24";
  adapter.set_config(config);
  ASSERT_EQ(upload(GetParam().request, pattern(3000)), (Texts{"<CHECK_OK>", "<UPDATE_OK>"}));
  const auto start = std::chrono::steady_clock::now();
  Texts answers = client.ask("<VERSION>");
  if (GetParam().restarts) {
    EXPECT_EQ(answers, Texts{});  // within the 300 ms of silence; waits past them
    answers = client.ask("<VERSION>");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  }
  EXPECT_EQ(answers, Texts{std::string("<VERSION> ") + GetParam().version});
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UpdateRestart,
    ::testing::Values(RestartCase{"<FORMATDISK>", true, "Tessera 4.30 KRX2/XS, Rel. C, ROM-Version: 1.24"},
                      RestartCase{"<UPDATEROM>", true, "Tessera 4.25 KRX2/XS, Rel. C, ROM-Version: 1.23"},
                      RestartCase{"<UPDATESYS>", false, "Tessera 4.25 KRX2/XS, Rel. C, ROM-Version: 1.23"}),
    [](const auto& info) {
      // Test names may not contain angle brackets, so the first and last characters are cut:
      // "<UPDATEROM>" becomes UPDATEROM.
      return std::string(info.param.request).substr(1, std::string(info.param.request).size() - 2);
    });

// ---------------------------------------------------------------- show syspar

TEST_F(SimAdapterTest, SysparComesInSeveralDatagramsWithTheMacAddress) {
  auto config = adapter.config();
  config.syspar_gap = 60ms;
  adapter.set_config(config);
  const auto start = std::chrono::steady_clock::now();
  const auto answers = client.ask("show syspar");
  ASSERT_EQ(answers.size(), 3u);
  // Three datagrams have two gaps of 60 ms between them, so the whole answer takes at least 120
  // ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
  // Joined first, so that the search doesn't depend on where the text is split into datagrams.
  const std::string text = std::accumulate(answers.begin(), answers.end(), std::string());
  const auto stored = text.find("stored in flash memory");
  ASSERT_NE(stored, std::string::npos);
  // The search starts at the heading of the stored parameters, so an address line above it isn't
  // picked up. The label is 19 characters long and the address 17.
  EXPECT_EQ(text.substr(text.find("Mac address      : ", stored) + 19, 17), "00-11-22-33-44-55");
}

// ---------------------------------------------------------------- silence, delays, unreachable

TEST_F(SimAdapterTest, SilentAdapterRecordsButNeverAnswers) {
  FaultPlan plan;
  plan.silent = true;
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask_unanswered("<VERSION>"), Texts{});
  EXPECT_TRUE(adapter.wait_for_request("<VERSION>", 1, tessera::testkit::kGenerousWait));
  EXPECT_EQ(adapter.requests(), Texts{"<VERSION>"});
}

// The two settings work independently: the first two requests go unanswered whatever they are,
// while a listed prefix stays ignored after that count is used up.
TEST_F(SimAdapterTest, IgnoresTheFirstRequestsAndGivenPrefixes) {
  FaultPlan plan;
  plan.ignore_first = 2;
  plan.ignore_prefixes = {"<TRKAR>"};
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask_unanswered("<VERSION>"), Texts{});
  EXPECT_EQ(client.ask_unanswered("<VERSION>"), Texts{});
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  EXPECT_EQ(client.ask_unanswered("<TRKAR>"), Texts{});
}

TEST_F(SimAdapterTest, IgnoresBlocksFromTheGivenOneOn) {
  FaultPlan plan;
  plan.ignore_from_block = 2;
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<FORMATDISK>"), Texts{"<OK_LOAD>"});
  EXPECT_EQ(client.ask(std::string(1024, 'a')), Texts{"<ACK>"});
  EXPECT_EQ(client.ask_unanswered("b"), Texts{});
  EXPECT_EQ(client.ask_unanswered("b"), Texts{});
  // Ignored blocks still count as received, one acknowledged and two ignored. No answer marks the
  // arrival of the last one, so the count is polled.
  EXPECT_TRUE(wait_until([this] { return adapter.uploads()[0].blocks == 3; }));
}

TEST_F(SimAdapterTest, DelayedAnswerLeavesLate) {
  FaultPlan plan;
  plan.reply_delay = 200ms;
  adapter.set_fault_plan(plan);
  client.send("<VERSION>");
  // The wait has to stay below the 200 ms delay, or the late answer would arrive within it.
  EXPECT_EQ(client.receive(150ms), std::nullopt);  // short: nothing comes before the delay
  EXPECT_TRUE(client.receive().has_value());
}

TEST_F(SimAdapterTest, AnswersFromAnotherPortMissAConnectedSender) {
  FaultPlan plan;
  plan.answer_from_other_port = true;
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask_unanswered("<VERSION>"), Texts{});  // the connected socket filters them out
  EXPECT_TRUE(adapter.wait_for_request("<VERSION>", 1, tessera::testkit::kGenerousWait));
  EXPECT_EQ(adapter.request_count("<VERSION>"), 1u);
}

// The second request triggers the closing and gets no answer. The short wait after it leaves most
// of the 300 ms, so the next request meets a closed port. The final count is 3: the first, the
// trigger and the one answered after reopening.
TEST_F(SimAdapterTest, UnreachableAdapterRefusesThenAnswersAgain) {
  FaultPlan plan;
  plan.unreachable_at = 2;
  plan.unreachable_for = 300ms;
  adapter.set_fault_plan(plan);
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  client.send("<VERSION>");  // closes the socket
  EXPECT_EQ(client.receive(100ms), std::nullopt);  // short: silence is the expected outcome
  ASSERT_TRUE(adapter.wait_for_request("<VERSION>", 2, tessera::testkit::kGenerousWait));  // and now it is
  client.send("<VERSION>");  // to a closed port: the ICMP answer shows on the next receive
  EXPECT_EQ(client.receive(200ms), std::nullopt);
  EXPECT_EQ(client.last_error(), ECONNREFUSED);
  // Refused requests never reach the adapter, and are refused at once.
  EXPECT_TRUE(wait_until([this] { return client.ask("<VERSION>").size() == 1u; }));
  EXPECT_EQ(adapter.request_count("<VERSION>"), 3u);
}

TEST_F(SimAdapterTest, CloseForRefusesWhileClosed) {
  adapter.close_for(1000ms);
  // The adapter's thread closes the socket soon; until then requests are answered.
  EXPECT_TRUE(wait_until([this] {
    client.send("<VERSION>");
    // Silence alone could be a slow answer, so the error code is checked as well. Each try takes
    // at most about 50 ms, which gives many tries within the second the port is closed.
    return !client.receive(50ms) && client.last_error() == ECONNREFUSED;
  }));
  EXPECT_TRUE(wait_until([this] { return client.ask("<VERSION>").size() == 1u; }));
}

// ---------------------------------------------------------------- records and extension

TEST_F(SimAdapterTest, RecordsRequestsInOrderWithoutDataBlocks) {
  client.ask("<VERSION>", 50ms);
  upload("<FORMATDISK>", bytes("abc"));
  EXPECT_EQ(adapter.requests(), (Texts{"<VERSION>", "<FORMATDISK>", "<END_LOAD> 1633837824"}));
  EXPECT_EQ(adapter.end_loads(), Texts{std::string("<END_LOAD> 1633837824\0", 22)});
  EXPECT_EQ(adapter.request_count("<FORMATDISK>"), 1u);
  EXPECT_EQ(adapter.request_count("<ERASE>"), 0u);
  EXPECT_TRUE(adapter.wait_for_request("<VERSION>", 1, tessera::testkit::kGenerousWait));
  EXPECT_FALSE(adapter.wait_for_request("<VERSION>", 2, 10ms));  // short: no second one comes
  adapter.clear_records();
  EXPECT_TRUE(adapter.requests().empty());
  EXPECT_TRUE(adapter.uploads().empty());
  EXPECT_TRUE(adapter.uploaded("<FORMATDISK>").empty());
}

TEST_F(SimAdapterTest, WaitForRequestWakesWhenTheRequestArrives) {
  // The delay lets the main thread get into its wait first, so the arrival has to wake it. The
  // check below is not fatal, because leaving the test before join() would destroy a running
  // thread and terminate the program.
  std::thread sender([this] {
    std::this_thread::sleep_for(50ms);
    client.send("RESET");
  });
  EXPECT_TRUE(adapter.wait_for_request("RESET", 1, tessera::testkit::kGenerousWait));
  sender.join();
}

// Handlers match by prefix: "set time " takes the request with its date, and the handler sees the
// full text. One added for "<VERSION>" goes before the built-in answer.
TEST_F(SimAdapterTest, AddedHandlerServesItsRequests) {
  std::vector<std::string> seen;
  adapter.add_handler(
      "set time ",
      [&seen](std::string_view request, testbed::Replies& r) {
        seen.emplace_back(request);
        r.send("OK");
      },
      true);
  adapter.add_handler("<VERSION>", [](std::string_view, testbed::Replies& r) { r.send("mine"); });
  EXPECT_EQ(client.ask("set time 2026-12-17 05:00:00"), Texts{"OK"});
  EXPECT_EQ(client.ask("<VERSION>"), Texts{"mine"});
  EXPECT_EQ(adapter.request_count("<VERSION>"), 1u);  // also orders this thread after the handler's
  EXPECT_EQ(seen, Texts{"set time 2026-12-17 05:00:00"});
}

// An upload's blocks don't get lines of their own; they are summed up in the line of the
// end-of-load. That makes three lines for the load request, its end and the parameter query.
TEST_F(SimAdapterTest, LogHasOneLinePerRequest) {
  std::vector<std::string> lines;
  adapter.set_log([&lines](std::string_view line) { lines.emplace_back(line); });
  upload("<FORMATDISK>", pattern(1500));
  client.ask("show syspar", 100ms);
  // The callback writes to a local vector and the adapter outlives this test body, so it is taken
  // off before the lines are read and destroyed.
  adapter.set_log(nullptr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "<FORMATDISK> -> <OK_LOAD>");
  EXPECT_NE(lines[1].find("(1500 bytes in 2 blocks, checksum matches) -> <CHECK_OK> | <UPDATE_OK>"),
            std::string::npos);
  // Line breaks inside an answer are written as the visible characters \r\n, which keeps each
  // entry on one line.
  EXPECT_EQ(lines[2].find('\n'), std::string::npos);
  EXPECT_NE(lines[2].find("flash memory\\r\\nMac address"), std::string::npos);
}

// Plans switch between one and two version answers while requests are served. A second answer may
// still be queued when the next request goes out, so the loop asks only that something arrives and
// doesn't count answers.
TEST_F(SimAdapterTest, PlanChangesWhileServingAreSafe) {
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done; ++i) {
      FaultPlan plan;
      plan.version_answers = 1 + i % 2;
      adapter.set_fault_plan(plan);
      adapter.queue_trace("tick");
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 50; ++i) {
    client.send("<VERSION>");
    EXPECT_TRUE(client.receive().has_value());
  }
  // Must come before join(), because the other thread loops until it sees the flag. The flag is
  // atomic as two threads use it.
  done = true;
  changer.join();
}

// The wildcard address and a private network address are refused, and so is the name "localhost":
// the address has to be given as a number.
TEST(SimAdapter, RefusesNonLoopbackAddresses) {
  EXPECT_THROW(SimAdapter("0.0.0.0", 0), std::system_error);
  EXPECT_THROW(SimAdapter("10.0.0.1", 0), std::system_error);
  EXPECT_THROW(SimAdapter("localhost", 0), std::system_error);
}

TEST(SimAdapter, ServesOnAGivenAddressAndPortAndStops) {
  SimAdapter first("127.0.0.2", 0);
  SimAdapter second("127.0.0.3", first.port());
  EXPECT_EQ(second.port(), first.port());
  EXPECT_THROW(SimAdapter("127.0.0.2", first.port()), std::system_error);
  UdpClient client(second.port(), "127.0.0.3");
  EXPECT_EQ(client.ask("<VERSION>").size(), 1u);
  EXPECT_EQ(first.requests().size(), 0u);
  second.stop();
  second.stop();
  EXPECT_EQ(client.ask_unanswered("<VERSION>"), Texts{});
}

// ---------------------------------------------------------------- fault specs

struct SpecCase {
  const char* spec;
  bool ok;
};

class FaultSpec : public ::testing::TestWithParam<SpecCase> {};

TEST_P(FaultSpec, ParsesOrExplains) {
  FaultPlan plan;
  const Result parsed = testbed::parse_fault(GetParam().spec, plan);
  EXPECT_EQ(parsed.ok, GetParam().ok) << parsed.failed;
  // The explanation is empty exactly when the text was accepted.
  EXPECT_EQ(parsed.failed.empty(), GetParam().ok);
}

// The rejected texts cover a value that is not a number, a missing second half, an unknown name, a
// value given to a plain switch and a negative delay.
INSTANTIATE_TEST_SUITE_P(Cases, FaultSpec,
                         ::testing::Values(SpecCase{"silent", true}, SpecCase{"other-port", true},
                                           SpecCase{"ignore-first=3", true}, SpecCase{"nack-block=2x3", true},
                                           SpecCase{"unreachable=1:500", true},
                                           SpecCase{"erase=<ERASE_ERROR> 5", true},
                                           SpecCase{"dest-differ=KRX2D-1|KRX2G-1", true},
                                           SpecCase{"delay=abc", false}, SpecCase{"nack-block=2x", false},
                                           SpecCase{"unreachable=1", false}, SpecCase{"bogus=1", false},
                                           SpecCase{"silent=1", false}, SpecCase{"delay=-5", false}));

// The texts are parsed into one plan, so each must leave the earlier settings alone. "2x3" means
// block 2, three times, and "4:250" means at request 4 for 250 ms. A repeated start-info adds to
// the list and doesn't replace it.
TEST(FaultSpecValues, LandInThePlan) {
  FaultPlan plan;
  for (const char* spec : {"nack-block=2x3", "unreachable=4:250", "refuse=<SIZE_ERROR><EXPANDED> 4096",
                           "start-info=<UPDATING_FLASH>", "start-info=busy", "version-answers=2"}) {
    const Result parsed = testbed::parse_fault(spec, plan);
    ASSERT_TRUE(parsed.ok) << parsed.failed;
  }
  EXPECT_EQ(plan.nack_block, 2);
  EXPECT_EQ(plan.nack_block_times, 3);
  EXPECT_EQ(plan.unreachable_at, 4);
  EXPECT_EQ(plan.unreachable_for, 250ms);
  EXPECT_EQ(plan.refuse_load, "<SIZE_ERROR><EXPANDED> 4096");
  EXPECT_EQ(plan.start_info, (Texts{"<UPDATING_FLASH>", "busy"}));
  EXPECT_EQ(plan.version_answers, 2);
}

}  // namespace
