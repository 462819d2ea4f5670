// tessmonLight: sets an adapter's date and time through its UDP command interface.
//   tessmonLight <hostname> <port> setdate <dd-mm-yyyy> settime <hh:mm:ss>
// The adapter takes "set date <date>" and "set time <time>" and answers each with "<OK>".
// Exit codes: 0 the clock was set, 1 bad command line, 2 no answer, 3 the adapter refused.
#include "wizard/udp_exchange.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoAnswer = 2;
constexpr int kExitRefused = 3;
constexpr int kAnswerWaitMs = 2000;

bool equals_nocase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Digits in the places of 'd' in the pattern, the pattern's other characters where they are.
bool matches_pattern(const std::string& text, const char* pattern) {
  if (text.size() != std::strlen(pattern)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

bool parse_port(const char* text, std::uint16_t& port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

int usage() {
  std::printf(
      "usage: tessmonLight <hostname> <port> setdate <dd-mm-yyyy> settime <hh:mm:ss>\n"
      "example: tessmonLight 10.10.10.10 4000 setdate 24-12-2025 settime 18:30:00\n");
  return kExitUsage;
}

int send_command(const std::string& host, std::uint16_t port, const std::string& command) {
  char answer[256] = {};
  const UdpAnswer result = udp_exchange(host, port, command, true, kAnswerWaitMs, answer, sizeof answer - 1);
  if (!result.result.ok) {
    std::printf("No answer from %s:%u to \"%s\"\n", host.c_str(), port, command.c_str());
    return kExitNoAnswer;
  }
  std::string text(answer, result.received);
  while (!text.empty() && (text.back() == '\0' || std::isspace(static_cast<unsigned char>(text.back()))))
    text.pop_back();
  if (text != "<OK>") {
    std::printf("The adapter refused \"%s\": %s\n", command.c_str(), text.c_str());
    return kExitRefused;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  if (argc != 7 || !parse_port(argv[2], port) || !equals_nocase(argv[3], "setdate") ||
      !equals_nocase(argv[5], "settime") || !matches_pattern(argv[4], "dd-dd-dddd") ||
      !matches_pattern(argv[6], "dd:dd:dd"))
    return usage();
  const std::string host = argv[1];
  int code = send_command(host, port, std::string("set date ") + argv[4]);
  if (code != kExitOk) return code;
  code = send_command(host, port, std::string("set time ") + argv[6]);
  if (code != kExitOk) return code;
  std::printf("Date and time of %s set to %s %s\n", host.c_str(), argv[4], argv[6]);
  return kExitOk;
}
