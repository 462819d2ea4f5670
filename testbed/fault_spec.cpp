// The command-line form of a fault plan: one "name" or "name=value" per fault.
#include <charconv>

#include "testbed/sim_adapter.h"

namespace testbed {

namespace {

// Succeeds only when the whole text is one decimal number from 0 up that fits an int: "12" passes,
// while "", "-1", "+1", " 1" and "12x" fail.
bool read_int(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// These names are kept in step by hand with the comparisons in parse_fault, so a fault added or
// renamed there needs its line here too.
std::string_view fault_help() {
  return "  silent                 ignore every datagram\n"
         "  ignore-first=K         ignore the first K requests\n"
         "  ignore=PREFIX          ignore requests beginning with PREFIX (repeatable)\n"
         "  ignore-from-block=K    ignore upload data block K and all later ones\n"
         "  unreachable=K:MS       at request K close the socket for MS milliseconds\n"
         "  nack-block=K[xN]       NACK data block K (N times, default once)\n"
         "  nack-start=N           NACK the first N erase/update/layout requests\n"
         "  nack-end=N             NACK the first N end-of-load datagrams\n"
         "  version-answers=N      answer each <VERSION> N times (2: address conflict)\n"
         "  version-reply=TEXT     answer <VERSION> with TEXT\n"
         "  delay=MS               send every answer MS milliseconds late\n"
         "  other-port             send answers from another port of the address\n"
         "  start-info=TEXT        send TEXT before each start answer (repeatable)\n"
         "  final-info=TEXT        send TEXT before each final answer (repeatable)\n"
         "  erase=TEXT             final erase answer, e.g. \"<ERASE_ERROR> 5\", \"<NO_RESERVE>\"\n"
         "  refuse=TEXT            answer to the end-of-load, e.g. \"<SIZE_ERROR><EXPANDED> 4096\"\n"
         "  check=TEXT             checksum answer, e.g. \"<CHECK_BAD>\"\n"
         "  update=TEXT            final update answer, e.g. \"<UPDATE_ERROR> 3\"\n"
         "  dest-differ=A|B        ask <DEST_DIFFER_QUERY> A|B after the checksum\n";
}

// Applies one fault to the plan and leaves the other faults' fields alone, so several specs add up
// over repeated calls. Giving a single-valued fault again replaces its value, while the list
// faults append.
Result parse_fault(std::string_view spec, FaultPlan& plan) {
  // The split is at the first '=', so a value may contain more of them: "version-reply=A=B" has
  // the value "A=B". Without '=', eq is npos and substr yields the whole spec as the name.
  const auto eq = spec.find('=');
  const std::string_view name = spec.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? std::string_view{} : spec.substr(eq + 1);
  // Kept apart from an empty value: "erase=" passes an empty text on, while a bare "erase" is
  // refused.
  const bool has_value = eq != std::string_view::npos;

  auto number = [&](int& field) {
    if (read_int(value, field)) return Result::Success();
    return Result::Failure("fault '" + std::string(name) + "' needs a number, got '" + std::string(value) +
                           "'");
  };
  // Reads into a plain int first, so the plan's duration changes only after the number was
  // accepted.
  auto millis = [&](Millis& field) {
    int ms = 0;
    Result read = number(ms);
    if (read.ok) field = Millis{ms};
    return read;
  };

  // The two switches take no value. "silent=1" matches neither of them nor a later name and ends
  // at the last failure.
  if (name == "silent" && !has_value) {
    plan.silent = true;
    return Result::Success();
  }
  if (name == "other-port" && !has_value) {
    plan.answer_from_other_port = true;
    return Result::Success();
  }
  // The faults below need a value, so a known name without one, such as "delay", is also reported
  // as unknown.
  if (!has_value) return Result::Failure("unknown fault '" + std::string(spec) + "'");
  if (name == "ignore-first") return number(plan.ignore_first);
  if (name == "ignore-from-block") return number(plan.ignore_from_block);
  if (name == "nack-start") return number(plan.nack_start);
  if (name == "nack-end") return number(plan.nack_end_load);
  if (name == "version-answers") return number(plan.version_answers);
  if (name == "delay") return millis(plan.reply_delay);
  if (name == "ignore") {
    plan.ignore_prefixes.emplace_back(value);
    return Result::Success();
  }
  if (name == "unreachable") {
    const auto colon = value.find(':');
    int ms = 0;
    // Both numbers are required: "3:500" means request 3 and 500 ms, while "3" and "3:" fail.
    if (colon == std::string_view::npos || !read_int(value.substr(0, colon), plan.unreachable_at) ||
        !read_int(value.substr(colon + 1), ms))
      return Result::Failure("fault 'unreachable' needs K:MS, got '" + std::string(value) + "'");
    plan.unreachable_for = Millis{ms};
    return Result::Success();
  }
  if (name == "nack-block") {
    const auto x = value.find('x');
    // Set before parsing, so that a count from an earlier nack-block does not carry over. "5"
    // gives block 5 once, "5x3" gives block 5 three times.
    plan.nack_block_times = 1;
    if (!read_int(value.substr(0, x), plan.nack_block) ||
        (x != std::string_view::npos && !read_int(value.substr(x + 1), plan.nack_block_times)))
      return Result::Failure("fault 'nack-block' needs K or KxN, got '" + std::string(value) + "'");
    return Result::Success();
  }
  if (name == "start-info") {
    plan.start_info.emplace_back(value);
    return Result::Success();
  }
  if (name == "final-info") {
    plan.final_info.emplace_back(value);
    return Result::Success();
  }
  // The texts from here on are taken as they stand, without a check of their form, and copied
  // because value is only a view into spec.
  if (name == "version-reply") {
    plan.version_reply = std::string(value);
    return Result::Success();
  }
  if (name == "erase") {
    plan.erase_answer = std::string(value);
    return Result::Success();
  }
  if (name == "refuse") {
    plan.refuse_load = std::string(value);
    return Result::Success();
  }
  if (name == "check") {
    plan.check_answer = std::string(value);
    return Result::Success();
  }
  if (name == "update") {
    plan.update_answer = std::string(value);
    return Result::Success();
  }
  if (name == "dest-differ") {
    plan.dest_differ = std::string(value);
    return Result::Success();
  }
  return Result::Failure("unknown fault '" + std::string(name) + "'");
}

}  // namespace testbed
