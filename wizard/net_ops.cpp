/*
 * Hands route and neighbour-table changes to console tools, with command lines built by the
 * platform layer, and does the lookups, unpacking and text parsing in process. The functions share
 * no state and need no order of calls. Failures come back as false or an empty string without a
 * reason, except in arp_delete, which ignores them.
 */
#include "wizard/net_ops.h"

#include "platform/net_helpers.h"
#include "support/debug_report.h"
#include "support/paths.h"
#include "wizard/tool_runner.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netdb.h>
#include <zlib.h>

bool add_device_route(const std::string& address) {
  const platform::RouteCommand command = platform::default_route_command(address);
  if (!command.result.ok) return false;
  return RunConsoleTool({}, command.argv, false, nullptr, nullptr, nullptr) == 0;
}

bool arp_delete(std::uint32_t address) {
  char text[32];
  // The top byte is printed first: 0xC0A80102 becomes 192.168.1.2.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xff,
                (address >> 8) & 0xff, address & 0xff);
  for (const auto& command : platform::neighbour_delete_commands(text)) {
    // The joined line serves only the trace; the tool is run from the separate arguments.
    std::string line;
    for (const auto& part : command) line += (line.empty() ? "" : " ") + part;
    YDbgTrace("%s\n", line.c_str());
    (void)RunConsoleTool({}, command, false, nullptr, nullptr,
                         nullptr);  // an entry that is not there is fine
  }
  return true;
}

bool host_to_ip_text(const std::string& name, std::string* out) {
  if (!out) return false;
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  char text[INET_ADDRSTRLEN] = {};
  // The address lives in the list that freeaddrinfo releases, so it is turned into text first.
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  *out = text;
  return true;
}

std::string get_exe_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().string();
}

bool gunzip_file(const std::string& path, bool deletePacked) {
  std::string packed = path, target = path;
  // Both "a.bin" and "a.bin.gz" unpack a.bin.gz into a.bin. The suffix test is case-sensitive, and
  // a path of just ".gz" counts as a name without the suffix.
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0)
    target = path.substr(0, path.size() - 3);
  else
    packed = path + ".gz";
  // The packed file is opened before the target, so a missing one leaves an existing target
  // untouched.
  gzFile in = gzopen(packed.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) {
    gzclose(in);
    return false;
  }
  bool ok = true;
  char buffer[4096];
  for (;;) {
    const int n = gzread(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      ok = false;
      break;
    }
  }
  // Buffered bytes may reach the disk only at fclose, so a write error can first show here.
  if (std::fclose(out) != 0) ok = false;
  // A gzip stream cut short can end the loop like a normal end of file; gzclose then reports it,
  // which keeps the packed file from being deleted.
  if (gzclose(in) != Z_OK) ok = false;
  if (ok && deletePacked) std::remove(packed.c_str());
  return ok;
}

void unescape_newlines(std::string& text) { text = replace_all_string(text, "\\n", "\r\n"); }

void parse_text_entry(const char* entry, std::string* text, std::uint32_t* colour, int* number) {
  if (!entry || !text || !colour) return;
  const auto field = [entry](int n) { return trim(string_token(entry, "|", n, false)); };
  std::string first = field(1);
  if (!first.empty()) {
    unescape_newlines(first);
    *text = first;
  }
  const std::string rgb = field(2);
  if (!rgb.empty()) {
    // Each part keeps its low eight bits, so 256 counts as 0; "255,128,0" gives 0x0080FF.
    const auto byte = [&rgb](int n) {
      return static_cast<std::uint32_t>(std::atoi(string_token(rgb, ",", n, false).c_str())) & 0xff;
    };
    *colour = byte(1) | byte(2) << 8 | byte(3) << 16;
  }
  const std::string third = field(3);
  if (number && !third.empty()) *number = std::atoi(third.c_str());
}

std::string trim_to_letters(const std::string& text) {
  // The cast keeps negative char values away from isalpha, where they would be undefined.
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  std::size_t first = 0, last = text.size();
  while (first < last && !letter(text[first])) ++first;
  while (last > first && !letter(text[last - 1])) --last;
  // Without a letter first has reached the end and equals last, so the result is empty.
  return text.substr(first, last - first);
}
