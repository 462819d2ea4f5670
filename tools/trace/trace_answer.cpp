#include "tools/trace/trace_answer.h"

#include <climits>

namespace tesstrace {

namespace {

TraceAnswer plain(AnswerKind kind) {
  TraceAnswer answer;
  answer.kind = kind;
  return answer;
}

// The number sits between the byte after "<LOG" and the first '>' after it; it is read like
// atoi (leading digits), held within int so that it fits the "<TR %d>" acknowledgement.
TraceAnswer log_message(std::string_view answer) {
  constexpr std::size_t kNumberStart = 5;
  if (answer.size() <= kNumberStart) return plain(AnswerKind::other);
  std::size_t close = answer.find('>', kNumberStart);
  if (close == std::string_view::npos) return plain(AnswerKind::other);
  long long number = 0;
  for (std::size_t i = kNumberStart; i < close && answer[i] >= '0' && answer[i] <= '9'; ++i) {
    number = number * 10 + (answer[i] - '0');
    if (number > INT_MAX) number = INT_MAX;
  }
  std::size_t text_start = close + 2;
  std::string_view text = text_start < answer.size() ? answer.substr(text_start) : std::string_view{};
  return {AnswerKind::log_message, static_cast<int>(number), text};
}

}  // namespace

TraceAnswer classify_answer(std::string_view answer) {
  if (answer.empty()) return plain(AnswerKind::empty);
  if (answer.starts_with("<LOG")) return log_message(answer);
  if (answer.starts_with("<TRKAA>")) return plain(AnswerKind::keep_alive);
  if (answer.starts_with("<OK_TRACE>")) return plain(AnswerKind::trace_ok);
  if (answer.starts_with("<TRB>")) return plain(AnswerKind::restarted);
  if (answer.starts_with("<UNSUPPORTED_COMMAND_ERROR>")) return plain(AnswerKind::unsupported);
  return plain(AnswerKind::other);
}

}  // namespace tesstrace
