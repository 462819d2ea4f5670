#pragma once
// The adapter's answers during a trace, recognised by their beginning.
#include <string_view>

namespace tesstrace {

enum class AnswerKind {
  empty,
  log_message,  // "<LOG" n ">" one character, then the text
  keep_alive,   // "<TRKAA>"
  trace_ok,     // "<OK_TRACE>"
  restarted,    // "<TRB>"
  unsupported,  // "<UNSUPPORTED_COMMAND_ERROR>"
  other,        // shown as an unknown message; a "<LOG" without '>' counts here, as it has no number
};

struct TraceAnswer {
  AnswerKind kind = AnswerKind::empty;
  int number = 0;         // of a log message
  std::string_view text;  // of a log message
};

// answer is the received text up to its first NUL.
TraceAnswer classify_answer(std::string_view answer);

}  // namespace tesstrace
