// What Tesstrace reads from the adapter: TAPLINK frames fed in pieces, the answers of the
// trace protocol and the text conversions of what they carry.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/trace/taplink_frames.h"
#include "tools/trace/trace_answer.h"
#include "tools/trace/trace_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte cuts the stream into reads of that many bytes.
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  tesstrace::TaplinkFrameReader frames;
  std::string text;
  for (std::size_t at = 0; at < stream.size(); at += piece) text += frames.feed(stream.substr(at, piece));
  if (text.size() > stream.size() || text.find('\0') != std::string::npos) __builtin_trap();

  const std::string_view answer = stream.substr(0, stream.find('\0'));
  const tesstrace::TraceAnswer classified = tesstrace::classify_answer(answer);
  if (!classified.text.empty() && (classified.text.data() < answer.data() ||
                                   classified.text.data() + classified.text.size() > answer.data() + answer.size()))
    __builtin_trap();
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  (void)tesstrace::console_text(stream);
  (void)tesstrace::log_text(stream);
  (void)tesstrace::insert_timestamps(stream, now);
  return 0;
}
