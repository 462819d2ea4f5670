#pragma once
// The outcome of an operation that can fail: whether it worked, what failed (for flash.log and
// traces), the text to show the user and, where a peer answered, its own reply. Operations the
// product's history names keep their historic return values and derive them from one of these;
// everything newer returns it. Dropping one unread is a compile error unless the caller says
// why with a (void) cast.
//
// How the pieces fit together, so that every module does it the same way:
// - An operation of our own that can fail returns a Result. One that also yields something
//   (an answer's body, bytes received, a parsed value) returns a small struct of its own that
//   holds the Result as its member `result` beside what it yields; the struct is [[nodiscard]]
//   too. An HTTP answer's status is such a thing: any complete answer is a success of the
//   exchange, its status is what the exchange yields.
// - A peer's reply is kept in `reply` as the peer gave it (an FTP reply line such as
//   "552 Quota exceeded"); its code is read from there (ReplyCode), never kept twice.
// - An operation with a historic name and return value keeps both. Where it needs the reason of
//   a failure inside, the newer form is that name followed by `_result` (`Result` in CamelCase
//   code), returns the Result, and the historic one wraps it thinly:
//     bool replace_default_keys(...) { return replace_default_keys_result(...).ok; }
// - Not results: predicates and waits (whether something holds or came in time), look-ups
//   (nothing found is an answer, not a failure) and the private steps of a historic operation
//   that only feed its historic value.
#include <cctype>
#include <string>
#include <utility>

struct [[nodiscard]] Result {
  bool ok = false;
  std::string failed;  // what failed, e.g. "STOR /flash/version.txt"; empty on success
  std::string text;    // the text for the user; empty on success
  std::string reply;   // the peer's reply (such as an FTP reply line), where there was one

  explicit operator bool() const { return ok; }

  // The three digits that open reply, as FTP servers number their replies; 0 without them.
  int ReplyCode() const {
    if (reply.size() < 3) return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
      const auto digit = static_cast<unsigned char>(reply[static_cast<std::size_t>(i)]);
      if (!std::isdigit(digit)) return 0;
      code = code * 10 + (digit - '0');
    }
    return code;
  }

  static Result Success() { return Result{true, {}, {}, {}}; }
  // text defaults to failed: most failures are shown as they are logged.
  static Result Failure(std::string failed, std::string text = {}, std::string reply = {}) {
    if (text.empty()) text = failed;
    return Result{false, std::move(failed), std::move(text), std::move(reply)};
  }
};
