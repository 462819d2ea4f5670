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
//   too. A number the peer answered with belongs to what the operation yields (an HTTP answer's
//   status), not to the Result, which keeps these four fields.
// - An operation with a historic name and return value keeps both. Where it needs the reason of
//   a failure inside, the newer form is that name followed by `_result` (`Result` in CamelCase
//   code), returns the Result, and the historic one wraps it thinly:
//     bool replace_default_keys(...) { return replace_default_keys_result(...).ok; }
// - Not results: predicates and waits (whether something holds or came in time), look-ups
//   (nothing found is an answer, not a failure) and the private steps of a historic operation
//   that only feed its historic value.
#include <string>
#include <utility>

struct [[nodiscard]] Result {
  bool ok = false;
  std::string failed;  // what failed, e.g. "STOR /flash/version.txt"; empty on success
  std::string text;    // the text for the user; empty on success
  std::string reply;   // the peer's reply (an FTP or HTTP status line), where there was one

  explicit operator bool() const { return ok; }

  static Result Success() { return Result{true, {}, {}, {}}; }
  // text defaults to failed: most failures are shown as they are logged.
  static Result Failure(std::string failed, std::string text = {}, std::string reply = {}) {
    if (text.empty()) text = failed;
    return Result{false, std::move(failed), std::move(text), std::move(reply)};
  }
};
