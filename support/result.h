#pragma once
// The outcome of an operation that can fail: whether it worked, what failed (for flash.log and
// traces), the text to show the user and, where a peer answered, its own reply. Operations the
// product's history names keep their historic return values and derive them from one of these;
// everything newer returns it. Dropping one unread is a compile error unless the caller says
// why with a (void) cast.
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
