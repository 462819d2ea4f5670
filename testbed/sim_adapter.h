#pragma once
// A simulated network adapter: the device side of the adapter's UDP text protocol,
// served on a loopback address (or on 10.10.10.10 inside a test's private network namespace)
// so that the PC programs and their tests have a peer.
//
// The adapter serves on its own thread from construction until stop() or destruction.
// Every public method may be called from any thread while it serves.
//
// What it answers (each request is one datagram; answers go back to the sender):
//   "<VERSION>"                      "<VERSION> " + version_text
//   "<ERASE>", "<ERASESYS>", "<ERASEUSER>", "<ERASERESERVE>", "<ERASEREGISTRY>", "<ERASEDISK>"
//                                    "<ERASE_START>", then "<ERASE_OK>" (or the fault plan's answer)
//   "<UPDATESYS>", "<UPDATERESERVE>", "<UPDATEROM>", "<FORMATDISK>"
//                                    "<OK_LOAD>"; then each data block "<ACK>" (or "<NACK>");
//                                    "<END_LOAD> %d" (text, NUL, even length) is checked against
//                                    upload_checksum of the bytes taken: "<CHECK_OK>" then
//                                    "<UPDATE_OK>", or "<CHECK_ERROR>" on a mismatch or a badly
//                                    framed end-of-load datagram
//   "<CONTINUE>", "<BREAK>"          answers to "<DEST_DIFFER_QUERY>" (fault plan)
//   "<GETCONFIG>"                    "<FLASH_CONFIG_START>", one "<FLASH_CONFIG_DATA> %lX %lX %d"
//                                    per area, "<FLASH_CONFIG_END> " + flash_total_mb
//   "<START_TRACE>"                  "<OK_TRACE>" or, with trace_supported off,
//                                    "<UNSUPPORTED_COMMAND_ERROR>"
//   "<NTR>", "<TR n>"                the oldest unacknowledged trace item ("<LOG n> text", "<TRB>",
//                                    or a raw text); with nothing queued the request waits and
//                                    the next queued item is sent as soon as it is queued.
//                                    "<TR n>" acknowledges the message numbered n.
//   "<TRKAR>"                        "<TRKAA>"
//   "show syspar"                    syspar_datagrams, one datagram each, syspar_gap apart
//   "RESET"                          no answer; the adapter ignores everything for reset_silence
//                                    and a running trace service sees "<TRB>" next
// After a completed boot-loader or flash-disk upload the adapter restarts the same way for
// update_silence, and a flash-disk upload brings updated_version_text.
//   anything else                    unknown_reply (when not empty)
// A datagram that arrives between "<OK_LOAD>" and the end-of-load is a data block unless a
// handler takes it (the end-of-load, the request texts above, added handlers).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace testbed {

using Millis = std::chrono::milliseconds;

// The 32-bit wrapping sum of the bytes read as big-endian words; a last partial word has its
// bytes in the high positions ("abc" gives 1633837824).
std::uint32_t upload_checksum(std::span<const std::uint8_t> bytes);

struct FlashArea {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  int type = 0;  // 0 Free ... 7 ROM, 8 corrupt file system; other numbers are allowed
};

// A "show syspar" answer in three datagrams; the second holds "stored in flash memory" and the
// line "Mac address      : " + mac.
std::vector<std::string> syspar_answer(std::string_view mac);

struct AdapterConfig {
  // Follows "<VERSION> " in the version answer.
  std::string version_text = "Tessera 4.25 KRX2/XS, Rel. C, ROM-Version: 1.23";
  std::vector<FlashArea> flash_areas = {
      {0x00000000, 0x0000FFFF, 7},  // ROM
      {0x00010000, 0x000FFFFF, 3},  // System
      {0x00100000, 0x001EFFFF, 4},  // File System
      {0x001F0000, 0x001FFFFF, 6},  // Registry
  };
  std::string flash_total_mb = "2";  // text after "<FLASH_CONFIG_END> ", e.g. "2", "1.5", "0.5"
  // The answer to "show syspar", one datagram per entry.
  std::vector<std::string> syspar_datagrams = syspar_answer("00-11-22-33-44-55");
  Millis syspar_gap{20};       // between the datagrams of the syspar answer
  Millis reset_silence{3000};  // how long the adapter stays silent after "RESET"
  // A completed "<UPDATEROM>" or "<FORMATDISK>" upload restarts the adapter: it stays silent
  // this long after its final answer (0: no restart).
  Millis update_silence{0};
  // The version text after a completed "<FORMATDISK>" upload (empty: the text stays).
  std::string updated_version_text;
  bool trace_supported = true;
  std::string unknown_reply = "<UNSUPPORTED_COMMAND_ERROR>";  // empty: unknown requests get no answer
  // Each upload's bytes go into its record (Upload::data). A peer that nobody asks for them
  // turns this off: its memory no longer grows by every image, and an upload no longer pays
  // for the fresh pages the bytes would fill. The checksum is checked either way.
  bool keep_upload_data = true;
};

// What goes wrong, and when. Counters (ignore_first, nack_start, ...) count from the moment the
// plan is set; setting a plan again starts them anew.
struct FaultPlan {
  // Silence.
  bool silent = false;                       // ignore every datagram
  int ignore_first = 0;                      // ignore the first k requests (data blocks not counted)
  std::vector<std::string> ignore_prefixes;  // ignore every request that begins with one of these
  int ignore_from_block = 0;                 // ignore data block k (1-based) and all later ones
  // Unreachable: request number k (1-based) is not answered and the socket stays closed for
  // unreachable_for, so a connected sender sees ECONNREFUSED.
  int unreachable_at = 0;
  Millis unreachable_for{0};
  // Not taken.
  int nack_block = 0;        // data block k (1-based, in each upload) is NACKed ...
  int nack_block_times = 1;  // ... this many times before it is taken
  int nack_start = 0;        // NACK the first n erase/update/layout requests
  int nack_end_load = 0;     // NACK the first n end-of-load datagrams
  // Extra and late answers.
  int version_answers = 1;                   // 2: a second adapter on the same address
  std::optional<std::string> version_reply;  // whole answer to "<VERSION>" in place of the usual
  Millis reply_delay{0};                     // every answer leaves this late
  bool answer_from_other_port = false;       // answers leave from another port of the address
  std::vector<std::string> start_info;       // informational texts before each start answer
  std::vector<std::string> final_info;       // informational texts before each final answer
  // Error answers (whole texts, e.g. "<ERASE_ERROR> 5", "<SIZE_ERROR><EXPANDED> 4096").
  std::optional<std::string> erase_answer;   // in place of "<ERASE_OK>"
  std::optional<std::string> refuse_load;    // answer to the end-of-load in place of the check
  std::optional<std::string> check_answer;   // in place of the check result (e.g. "<CHECK_BAD>")
  std::optional<std::string> update_answer;  // in place of "<UPDATE_OK>" (e.g. "<UPDATE_ERROR> 3")
  // After "<CHECK_OK>": "<DEST_DIFFER_QUERY> " + text (e.g. "KRX2D-1|KRX2D-1"), then wait for
  // "<CONTINUE>" (go on with the update) or "<BREAK>" (abandon it).
  std::optional<std::string> dest_differ;
};

// Reads one fault in its command-line form (see simadapter --help) into plan; fails with an
// explanation when the text is not understood.
Result parse_fault(std::string_view spec, FaultPlan& plan);
// The help text of parse_fault's forms, one per line.
std::string_view fault_help();

// One upload as the adapter received it.
struct Upload {
  std::string request;                 // "<UPDATESYS>", "<UPDATERESERVE>", "<UPDATEROM>", "<FORMATDISK>"
  std::vector<std::uint8_t> data;      // the bytes of the blocks taken, in order (when kept)
  int blocks = 0;                      // data blocks received, NACKed and ignored ones included
  std::vector<std::string> end_loads;  // end-of-load datagrams exactly as received (NUL included)
  bool checksum_ok = false;            // the last end-of-load carried the upload checksum of the bytes taken
  bool finished = false;               // the final answer was sent
};

// Answers of a request handler. after counts from the arrival of the request (plus the fault
// plan's reply_delay); answers with equal times leave in the order given.
class Replies {
 public:
  void send(std::string text, Millis after = Millis{0}) { out_.push_back({std::move(text), after}); }
  struct Reply {
    std::string text;
    Millis after;
  };
  const std::vector<Reply>& all() const { return out_; }

 private:
  std::vector<Reply> out_;
};

// Serves one request. Runs on the adapter's thread with its state locked: it must not call
// back into the SimAdapter.
using RequestHandler = std::function<void(std::string_view request, Replies& replies)>;

class SimAdapter {
 public:
  // Binds address:port (port 0: any free port) and starts serving. Throws std::system_error
  // when the socket cannot be bound. address must be a dotted 127.x.y.z text.
  explicit SimAdapter(std::string address = "127.0.0.1", std::uint16_t port = 0, AdapterConfig config = {});
  ~SimAdapter();
  SimAdapter(const SimAdapter&) = delete;
  SimAdapter& operator=(const SimAdapter&) = delete;

  const std::string& address() const;
  std::uint16_t port() const;
  void stop();  // ends serving and closes the socket; idempotent

  void set_config(AdapterConfig config);
  AdapterConfig config() const;
  void set_fault_plan(FaultPlan plan);
  FaultPlan fault_plan() const;
  // Closes the socket now for the given time (senders see ECONNREFUSED), then binds again.
  void close_for(Millis duration);

  // Adds a handler; a request that equals text (or, with prefix, begins with it) goes to it.
  // Handlers added later take precedence over earlier ones and over the built-in ones.
  void add_handler(std::string text, RequestHandler handler, bool prefix = false);

  // Receives one line per request (data blocks excepted): the request, then " -> " and its
  // answers, or " (ignored)". Runs on the adapter's thread; it must not call back into it.
  void set_log(std::function<void(std::string_view line)> log);

  // Trace items, delivered in order. queue_trace numbers messages 1, 2, 3, ... and returns
  // the number given.
  int queue_trace(std::string text);
  void queue_trace_message(int number, std::string text);  // explicit number, repeats allowed
  void queue_trace_restart();                              // "<TRB>"
  void queue_trace_raw(std::string text);                  // any answer text, sent as it is
  std::size_t trace_pending() const;                       // items not yet acknowledged

  // Records.
  std::vector<std::string> requests() const;  // every request text in arrival order (no data blocks;
                                              // an end-of-load up to its NUL)
  std::size_t request_count(std::string_view text) const;  // requests equal to text
  std::vector<Upload> uploads() const;
  std::vector<std::uint8_t> uploaded(std::string_view request) const;  // last upload of that kind
  std::vector<std::string> end_loads() const;  // every end-of-load datagram, exactly as received
  void clear_records();
  // Waits until request_count(text) >= count; false on time-out.
  bool wait_for_request(std::string_view text, std::size_t count, Millis timeout) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A TAPLINK probe stand-in: accepts one TCP connection on address:port (port 0: any free port)
// and writes the given chunks, each with one write, waiting gap between them; then closes the
// connection when close_after is set, else keeps it open until destroyed.
class TaplinkFeeder {
 public:
  TaplinkFeeder(std::string address, std::uint16_t port, std::vector<std::string> chunks,
                Millis gap = Millis{20}, bool close_after = true);
  ~TaplinkFeeder();
  TaplinkFeeder(const TaplinkFeeder&) = delete;
  TaplinkFeeder& operator=(const TaplinkFeeder&) = delete;

  std::uint16_t port() const;
  bool wait_done(Millis timeout) const;  // true once every chunk was written
  void stop();

  // "\xC1\x02\x00" + text + "\xC0": one frame of the probe's stream.
  static std::string frame(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testbed
