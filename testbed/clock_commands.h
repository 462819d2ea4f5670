#pragma once
// The adapter's clock commands, added to a simulated adapter through its handler table:
//   "set date dd-mm-yyyy"   "<OK>", or "<ERROR>" for a malformed date
//   "set time hh:mm:ss"     "<OK>", or "<ERROR>" for a malformed time
// The clock keeps the last date and time set, for the tests to check.
#include "testbed/sim_adapter.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace testbed {

class DeviceClock {
 public:
  std::string date() const {
    std::lock_guard lock(mutex_);
    return date_;
  }
  std::string time() const {
    std::lock_guard lock(mutex_);
    return time_;
  }
  void set_date(std::string value) {
    std::lock_guard lock(mutex_);
    date_ = std::move(value);
  }
  void set_time(std::string value) {
    std::lock_guard lock(mutex_);
    time_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::string date_;
  std::string time_;
};

// Digits where the pattern has 'd', the pattern's other characters where they are.
inline bool clock_text_matches(std::string_view text, const char* pattern) {
  if (text.size() != std::strlen(pattern)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

inline void add_clock_commands(SimAdapter& adapter, std::shared_ptr<DeviceClock> clock) {
  const auto command = [](std::string prefix, const char* pattern, std::shared_ptr<DeviceClock> target,
                          void (DeviceClock::*set)(std::string)) {
    return [prefix, pattern, target, set](std::string_view request, Replies& replies) {
      const std::string_view value = request.substr(prefix.size());
      if (!clock_text_matches(value, pattern)) {
        replies.send("<ERROR>");
        return;
      }
      ((*target).*set)(std::string(value));
      replies.send("<OK>");
    };
  };
  adapter.add_handler("set date ", command("set date ", "dd-dd-dddd", clock, &DeviceClock::set_date), true);
  adapter.add_handler("set time ", command("set time ", "dd:dd:dd", clock, &DeviceClock::set_time), true);
}

}  // namespace testbed
