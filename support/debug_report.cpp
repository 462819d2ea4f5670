/*
 * Formats debug messages and sends them to the outputs chosen for their type: system log, file,
 * message box, log pane or a TCP listener. The reporting calls lead to YDbgReport, which has
 * make_plan copy the settings under their lock, formats the text, lets a hook veto it and then
 * runs the outputs without that lock. The configuration is read at the first report unless a mode
 * was set or a load was requested before. The network output has a lock and a connection of its
 * own. The logpane functions split and check text but deliver nothing.
 */
#include "support/debug_report.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

#include "support/profile.h"
#include "support/profile_scope.h"
#include "support/text_utils.h"

namespace {

// Indexed by report type, so the order must follow the YDBG_ type numbers.
constexpr const char* kTypeNames[4] = {"Information", "Warning", "Error", "Assertion Failed"};
constexpr const char* kOverflowText = "YDbgReport: string too long or io error\r\n";
constexpr const char* kBoxCaption = "Velmor Debug Library";
constexpr int kMinBufferSize = 1024;
constexpr int kDefaultNetPort = 962;
constexpr const char* kDefaultNetHost = "127.0.0.1";
constexpr std::size_t kNetTextLimit = 2047;

// Stands in for a dialog: the text goes to stderr, and the answer is "ignore", so a failed
// assertion does not end the process unless another hook is set.
int default_message_box(const char* text, const char* caption) {
  std::fprintf(stderr, "%s\n%s", caption, text);
  std::fflush(stderr);
  return YDBG_BOX_IGNORE;
}

// The process-wide settings; every field is read and written under `lock`.
struct Settings {
  std::mutex lock;
  int buffer_size = kMinBufferSize;
  // Only assertions have an output from the start; the other types stay silent until a mode is set
  // or loaded.
  int mode[4] = {0, 0, 0, YDBG_MODE_MSGBOX};
  FILE* file[4] = {nullptr, nullptr, nullptr, nullptr};
  YDBG_HOOK hook = nullptr;
  YDBG_HOOK_EX hook_ex = nullptr;
  YDBG_MSGBOX_HOOK box_hook = default_message_box;
  std::string net_host;
  int net_port = 0;
  int connect_timeout_ms = 1000;
  // False until a mode is set or a configuration load has run; the first report checks it.
  bool loaded = false;
};

// The TCP connection to the listener, reused until a send fails or the target changes.
struct NetLink {
  // Held while connecting and sending, so a slow listener delays other network reports but not
  // calls that need just the settings.
  std::mutex lock;
  int socket = -1;
  std::string host;
  int port = 0;
};

// Never destroyed: threads may still report while the process ends.
Settings& settings() {
  static Settings* s = new Settings;
  return *s;
}

NetLink& net_link() {
  static NetLink* n = new NetLink;
  return *n;
}

// A report made while this thread reads the configuration would wait for itself.
thread_local bool t_loading_config = false;

// What one report needs, copied out under the lock so outputs run without it.
struct ReportPlan {
  int mode = 0;
  FILE* file = nullptr;
  int buffer_size = kMinBufferSize;
  YDBG_HOOK hook = nullptr;
  YDBG_HOOK_EX hook_ex = nullptr;
  YDBG_MSGBOX_HOOK box_hook = nullptr;
  std::string net_host;
  int net_port = 0;
  int connect_timeout_ms = 0;
};

// The caller holds s.lock. The loop ends at YDBG_ERROR, so assertions keep their own mode and
// file. Marking the settings as loaded stops the first report from replacing them with the
// configuration.
void set_mode_locked(Settings& s, int flags, FILE* file) {
  for (int type = YDBG_INFORMATION; type <= YDBG_ERROR; ++type) {
    s.mode[type] = flags;
    s.file[type] = file;
  }
  s.loaded = true;
}

// Takes a single word; an unknown one gives 0, which adds no output.
int mode_word(const char* word) {
  static const struct {
    const char* word;
    int flags;
  } kWords[] = {{"none", 0},
                {"file", YDBG_MODE_FILE},
                {"debug", YDBG_MODE_DEBUGGER},
                {"outputdebugstr", YDBG_MODE_DEBUGGER},
                {"msgbox", YDBG_MODE_MSGBOX},
                {"window", YDBG_MODE_WINDOW},
                {"winnet", YDBG_MODE_WINNET}};
  for (const auto& w : kWords) {
    if (text_icmp(word, w.word) == 0) return w.flags;
  }
  return 0;
}

// A value that is a whole number stands for the registry's DWORD form.
bool parse_number(const std::string& text, unsigned long* out) {
  // strtoul would accept an empty text as 0, which would then pass for a number.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success.
  errno = 0;
  *out = std::strtoul(text.c_str(), &end, 0);
  // The whole text must be used up, so "12x" is refused. Base 0 lets a prefix choose the notation:
  // "0x10" is 16 and "010" is 8.
  return errno == 0 && end != nullptr && *end == '\0';
}

// An unknown word gives null, which makes the file output do nothing.
FILE* file_word(const std::string& word) {
  if (text_icmp(word.c_str(), "stderr") == 0) return stderr;
  if (text_icmp(word.c_str(), "stdout") == 0) return stdout;
  if (text_icmp(word.c_str(), "ydebug") == 0) return YDBG_FILE_YDEBUG;
  return nullptr;
}

const char* config_path() {
  const char* path = std::getenv(kYDbgConfigEnv);
  return (path != nullptr && *path != '\0') ? path : kYDbgConfigDefaultPath;
}

// Reads the configuration file into the flags, file and network target (Windows kept these
// in the registry key Software\Velmor\Debug). `Mode` counts only when the caller asks for it;
// the file and the target are read for flags the caller gave just as well.
void read_config(int* flags, bool wants_mode, FILE** file, bool wants_file, std::string* host, int* port) {
  ProfileFile config(config_path(), PROFILE_READ);
  // Without a readable file the caller's flags, file and network target stay as they were passed
  // in.
  if (!config.open()) return;
  std::string value;
  if (wants_mode && config.read(kYDbgConfigSection, "Mode", value)) {
    unsigned long number = 0;
    // The configuration-load bit is masked: it would make the load call itself again.
    if (parse_number(value, &number))
      *flags |= static_cast<int>(number & 0xff) & ~YDBG_MODE_REGISTRY;
    else
      *flags |= mode_word(value.c_str());
  }
  // With no output selected the file and the target are left alone. Otherwise the target first
  // falls back to the defaults, and the host and port keys count just for the network output.
  if (*flags != 0) {
    if (wants_file && config.read(kYDbgConfigSection, "File", value))
      *file = file_word(value);
    *host = kDefaultNetHost;
    *port = kDefaultNetPort;
    if (*flags & YDBG_MODE_WINNET) {
      if (config.read(kYDbgConfigSection, "host", value) && !value.empty()) {
        *host = value.substr(0, 127);
      }
      unsigned long number = 0;
      // A port that is not a number keeps the default. The mask keeps the low 16 bits, so 65537
      // would become 1.
      if (config.read(kYDbgConfigSection, "port", value) && parse_number(value, &number)) {
        *port = static_cast<int>(number & 0xffff);
      }
    }
  }
}

// The caller holds s.lock. The registry bit in flags asks for the configured mode, and
// YDBG_FILE_REGISTRY asks for the configured file; either can be used without the other.
void load_config_locked(Settings& s, int flags, FILE* file) {
  const bool from_config = flags & YDBG_MODE_REGISTRY;
  const bool wants_file = file == YDBG_FILE_REGISTRY;
  // The bit is a request and not an output, so it is removed before the mode is stored.
  int result_flags = flags & ~YDBG_MODE_REGISTRY;
  FILE* result_file = wants_file ? nullptr : file;
  std::string host = s.net_host;
  int port = s.net_port;
  // While this is set, a report made on this thread returns before it tries to take s.lock, which
  // this thread already holds.
  t_loading_config = true;
  read_config(&result_flags, from_config, &result_file, wants_file, &host, &port);
  t_loading_config = false;
  s.net_host = host;
  s.net_port = port;
  set_mode_locked(s, result_flags, result_file);
}

std::string base_name(const char* path) {
  if (path == nullptr) return "<file unknown>";
  // The first separator in this order that occurs in the path decides: "src\a.cpp" and "C:a.cpp"
  // both give "a.cpp".
  for (char separator : {'\\', '/', ':'}) {
    const char* last = std::strrchr(path, separator);
    if (last != nullptr) return last + 1;
  }
  return path;
}

// ---- outputs -----------------------------------------------------------------------

void output_system_log(const char* message) { syslog(LOG_DEBUG, "%s", message); }

// The kind is judged by the first letter, and everything up to the first "] " is dropped: "E[net]
// failed" becomes "ERROR: failed". A text without "] " is printed whole, and a newline is added in
// each case.
void write_coloured(FILE* stream, const char* message) {
  const char* text = std::strstr(message, "] ");
  if (text == nullptr) {
    std::fprintf(stream, "%s\n", message);
    return;
  }
  text += 2;
  // Colour codes go to a terminal only, so redirected output stays plain.
  const bool terminal = isatty(fileno(stream));
  if (message[0] == 'E') {
    std::fprintf(stream, terminal ? "\033[97;41mERROR: %s\n\033[0m" : "ERROR: %s\n", text);
  } else if (message[0] == 'W') {
    std::fprintf(stream, terminal ? "\033[97;43mWarning: %s\n\033[0m" : "Warning: %s\n", text);
  } else {
    std::fprintf(stream, "%s\n", text);
  }
}

void output_file(const ReportPlan& plan, const char* message, int color) {
  if (plan.file == nullptr) return;
  // YDBG_FILE_YDEBUG is a marker and not an open stream, so it must be caught before the stdio
  // calls below. The file is opened in the current directory and closed again for each message.
  if (plan.file == YDBG_FILE_YDEBUG) {
    FILE* f = std::fopen("ydebug.txt", "ab");
    if (f == nullptr) return;
    std::fputs(message, f);
    std::fclose(f);
    return;
  }
  if ((plan.mode & YDBG_MODE_COLOR) && color)
    write_coloured(plan.file, message);
  else
    std::fputs(message, plan.file);
  // Flushed so that the message is out of the stdio buffer even if the process crashes next.
  std::fflush(plan.file);
}

void output_message_box(const ReportPlan& plan, int type, const char* source_file, const char* line_text,
                        const char* message) {
  if (plan.box_hook == nullptr) return;
  char text[kMinBufferSize];
  const std::string file = base_name(source_file);
  const int n =
      std::snprintf(text, sizeof text, "Debug %s!\n\nFile: %s\nLine: %s\n\n%s\n\n", kTypeNames[type],
                    file.c_str(), line_text != nullptr ? line_text : "<line unknown>", message);
  // The box text has a fixed 1024 bytes. A message that does not fit with its heading is replaced
  // by the overflow text, even when a larger report buffer was set.
  if (n < 0 || n >= static_cast<int>(sizeof text)) copy_bounded(text, kOverflowText, sizeof text);
  if (plan.box_hook(text, kBoxCaption) == YDBG_BOX_ABORT) {
    // If SIGABRT is ignored, or handled by a function that returns, _exit still ends the process.
    std::raise(SIGABRT);
    _exit(3);
  }
}

// Returns a connected, blocking socket that the caller must close, or -1. The host must be a
// numeric IPv4 address, since no name lookup is done.
int connect_with_timeout(const std::string& host, int port, int timeout_ms) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_aton(host.c_str(), &address.sin_addr) == 0) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // A refused connection also ends the poll, so SO_ERROR has to confirm that the connect
    // succeeded.
    connected = ::poll(&pfd, 1, timeout_ms) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (!connected) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A listener that stops reading must not hold up the reporting thread.
  const timeval send_timeout{0, 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  return fd;
}

// Builds one record from a message: "ab\r\n" becomes "ab" after the line breaks turn into spaces
// and are trimmed, and the result is "YDEBUG|2|ab|".
std::string network_record(const char* message) {
  // strnlen stops at the limit, so a longer message is cut before it is cleaned up.
  std::string text(message, strnlen(message, kNetTextLimit));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  text =
      first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  char record[kNetTextLimit + 1];
  std::snprintf(record, sizeof record, "YDEBUG|%d|%s|", static_cast<int>(text.size()), text.c_str());
  return record;
}

// The listener never sends: a readable socket means it closed the connection, and a send
// into it would vanish without an error.
bool peer_closed(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  // The zero timeout makes this a check without waiting; a poll error also counts as closed.
  return ::poll(&pfd, 1, 0) != 0;
}

void drop_connection(NetLink& link) {
  if (link.socket >= 0) ::close(link.socket);
  // The -1 marks the link as unconnected, which makes the next attempt open a new socket.
  link.socket = -1;
}

void output_network(const ReportPlan& plan, const char* message) {
  const std::string record = network_record(message);
  NetLink& link = net_link();
  // Held to the end so that two threads cannot share or replace the socket in the middle of a
  // record.
  std::lock_guard<std::mutex> guard(link.lock);
  // A kept connection is reused only if it still leads to the planned target and the listener has
  // not closed it.
  if (link.socket >= 0 &&
      (link.host != plan.net_host || link.port != plan.net_port || peer_closed(link.socket))) {
    drop_connection(link);
  }
  // The second round gives a record that failed on a stale connection one fresh try. A failed
  // connect is repeated too, so an unreachable listener can cost twice the timeout; after that the
  // record is dropped without notice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (link.socket < 0) {
      link.socket = connect_with_timeout(plan.net_host, plan.net_port, plan.connect_timeout_ms);
      if (link.socket < 0) continue;
      link.host = plan.net_host;
      link.port = plan.net_port;
    }
    // A partly sent record counts as failed: the connection is closed, and the next round sends
    // the whole record again on a new one.
    if (::send(link.socket, record.data(), record.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(record.size()))
      return;
    drop_connection(link);
  }
}

bool make_plan(int type, int flags, ReportPlan* plan) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  // Loading happens under the lock, so threads that report first at the same time read the
  // configuration once.
  if (!s.loaded) load_config_locked(s, YDBG_MODE_REGISTRY, YDBG_FILE_REGISTRY);
  const int configured = s.mode[type];
  // The caller's flags replace the configured mode only for a type that is switched on. A type
  // with mode 0 stays silent whatever the flags are, and -1 means no override.
  plan->mode = (flags != -1 && configured != 0) ? flags : configured;
  if (plan->mode == 0) return false;
  plan->file = s.file[type];
  plan->buffer_size = s.buffer_size;
  plan->hook = s.hook;
  plan->hook_ex = s.hook_ex;
  plan->box_hook = s.box_hook;
  // The target is copied just for the network output; other reports save the string copy.
  if (plan->mode & YDBG_MODE_WINNET) {
    plan->net_host = s.net_host;
    plan->net_port = s.net_port;
    plan->connect_timeout_ms = s.connect_timeout_ms;
  }
  return true;
}

void report_va(int type, int flags, const char* source_file, int line, int color, const char* format, ...) {
  va_list args;
  va_start(args, format);
  YDbgReport(type, flags, source_file, line, format, args, color);
  va_end(args);
}

}  // namespace

void YDbgReport(int type, int flags, const char* source_file, int line, const char* format, va_list args,
                int color) {
  // The type is used as an array index later, so it is checked first. The loading flag must be
  // tested before make_plan, which would wait for a lock this thread holds.
  if (type < YDBG_INFORMATION || type > YDBG_ASSERT || t_loading_config) return;
  ReportPlan plan;
  if (!make_plan(type, flags, &plan) || format == nullptr) return;
  char line_text[20];
  const bool has_line = line != 0;
  if (has_line) std::snprintf(line_text, sizeof line_text, "%d", line);
  const std::size_t size = static_cast<std::size_t>(plan.buffer_size);
  char* message = static_cast<char*>(std::malloc(size));
  if (message == nullptr) return;
  const int n = std::vsnprintf(message, size, format, args);
  // A text that does not fit is replaced as a whole, not cut. A length equal to the size is
  // already too long, because the terminator needs a byte.
  if (n < 0 || static_cast<std::size_t>(n) >= size) copy_bounded(message, kOverflowText, plan.buffer_size);
  bool go_on = true;
  // The extended hook takes precedence, and the plain one is then not called. A hook that returns
  // 0 suppresses every output. No lock is held here, so a hook may change the settings; this
  // report keeps its plan.
  if (plan.hook_ex != nullptr)
    go_on = plan.hook_ex(type, plan.mode, message, plan.buffer_size, color) != 0;
  else if (plan.hook != nullptr)
    go_on = plan.hook(type, plan.mode, message, plan.buffer_size) != 0;
  if (go_on) {
    // The log and the file come before the message box, so they already have the message if the
    // answer to the box ends the process.
    if (plan.mode & YDBG_MODE_DEBUGGER) output_system_log(message);
    if (plan.mode & YDBG_MODE_FILE) output_file(plan, message, color);
    if (plan.mode & YDBG_MODE_MSGBOX)
      output_message_box(plan, type, source_file, has_line ? line_text : nullptr, message);
    if (plan.mode & YDBG_MODE_WINDOW) logpane_print(nullptr, message);
    if (plan.mode & YDBG_MODE_WINNET) output_network(plan, message);
  }
  std::free(message);
}

// Expands inside functions whose last named parameter is called format. The -1 leaves the choice
// of outputs to the configured mode.
#define TESSERA_YDBG_FORWARD(type, color)                \
  va_list args;                                          \
  va_start(args, format);                                \
  YDbgReport(type, -1, nullptr, 0, format, args, color); \
  va_end(args)

void YDbgTrace(const char* format, ...) { TESSERA_YDBG_FORWARD(YDBG_INFORMATION, 0); }
void YDbgWarning(const char* format, ...) { TESSERA_YDBG_FORWARD(YDBG_WARNING, 0); }
void YDbgError(const char* format, ...) { TESSERA_YDBG_FORWARD(YDBG_ERROR, 0); }
void YDbgTraceColor(const char* format, ...) { TESSERA_YDBG_FORWARD(YDBG_INFORMATION, 1); }
#undef TESSERA_YDBG_FORWARD

void YDbgPrintf(int type, int flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  YDbgReport(type, flags, nullptr, 0, format, args, 0);
  va_end(args);
}

// Asks for the message box alone, whatever other outputs assertions are set to; with assertion
// mode 0 nothing is shown.
void YDbgAssert(const char* source_file, int line) {
  report_va(YDBG_ASSERT, YDBG_MODE_MSGBOX, source_file, line, 0, "%s", "Assertion failed!");
}

void YDbgHexDump(const void* address, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(address);
  for (std::size_t row = 0; row < count; row += 16) {
    // The 96 bytes cover the longest row: up to 16 address digits with ": ", 48 characters of hex,
    // 16 of text and the terminator make 83.
    char text[16 * 4 + 32];
    int pos = std::snprintf(text, sizeof text,
                            "%08lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes + row)));
    for (std::size_t i = 0; i < 16; ++i) {
      // A short last row is padded so that the text column lines up: 20 bytes give a second row of
      // 4 values and 12 blanks.
      if (row + i < count)
        pos +=
            std::snprintf(text + pos, sizeof text - static_cast<std::size_t>(pos), "%02x ", bytes[row + i]);
      else
        pos += std::snprintf(text + pos, sizeof text - static_cast<std::size_t>(pos), "   ");
    }
    for (std::size_t i = 0; i < 16 && row + i < count; ++i) {
      text[pos++] = std::isprint(bytes[row + i]) ? static_cast<char>(bytes[row + i]) : '.';
    }
    text[pos] = '\0';
    // Each row is a report of its own, so hooks and outputs see the dump line by line.
    YDbgTrace("%s\n", text);
  }
}

int YDbgSetMode(int flags, FILE* file) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  // Either marker needs the configuration. With plain flags and YDBG_FILE_REGISTRY the flags stay
  // the caller's, and only the file and the network target are read.
  if ((flags & YDBG_MODE_REGISTRY) || file == YDBG_FILE_REGISTRY)
    load_config_locked(s, flags, file);
  else
    set_mode_locked(s, flags, file);
  return 1;
}

int YDbgLoadConfig(int flags, FILE* file) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  // Unlike YDbgSetMode, this reads the configuration for plain flags as well, which is how the
  // network target gets refreshed.
  load_config_locked(s, flags, file);
  return 1;
}

int YDbgReportMode(int type, int mode) {
  if (type < YDBG_INFORMATION || type > YDBG_ASSERT) return 0;
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  const int previous = s.mode[type];
  // -1 only asks for the mode. It does not trigger a load, so before the first report the built-in
  // value may come back.
  if (mode == -1) return previous;
  s.mode[type] = mode;
  // Setting the mode of one type cancels the automatic load for all types.
  s.loaded = true;
  return previous;
}

FILE* YDbgReportFile(int type, FILE* file) {
  if (type < YDBG_INFORMATION || type > YDBG_ASSERT) return nullptr;
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  FILE* previous = s.file[type];
  // The stream stays the caller's and is not closed here. The loaded mark is not set, so an
  // automatic load at the first report can still replace the file of every type but assertions.
  if (file != YDBG_FILE_QUERY) s.file[type] = file;
  return previous;
}

int YDbgSetBufferSize(int size) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  const int previous = s.buffer_size;
  // Smaller sizes are raised to 1024, which leaves room for the overflow text.
  s.buffer_size = size < kMinBufferSize ? kMinBufferSize : size;
  return previous;
}

YDBG_HOOK YDbgSetHook(YDBG_HOOK hook) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  YDBG_HOOK previous = s.hook;
  s.hook = hook;
  return previous;
}

YDBG_HOOK_EX YDbgSetHookEx(YDBG_HOOK_EX hook) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  YDBG_HOOK_EX previous = s.hook_ex;
  s.hook_ex = hook;
  return previous;
}

YDBG_MSGBOX_HOOK YDbgSetMessageBoxHook(YDBG_MSGBOX_HOOK hook) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  YDBG_MSGBOX_HOOK previous = s.box_hook;
  // Null brings back the default box, so there is a function to call at all times.
  s.box_hook = hook != nullptr ? hook : default_message_box;
  return previous;
}

int YDbgSetNetConnectTimeout(int milliseconds) {
  Settings& s = settings();
  std::lock_guard<std::mutex> guard(s.lock);
  const int previous = s.connect_timeout_ms;
  // A negative timeout would make poll wait without end, so it becomes 0.
  s.connect_timeout_ms = milliseconds < 0 ? 0 : milliseconds;
  return previous;
}

int YDbgSetNetHost(const char* host, int port, int level) {
  using Entry = int (*)(const char*, int, int);
  // The library is looked up at run time; if it or its entry point is missing, the call does
  // nothing and still returns 1. This host is separate from the target of the network output
  // above.
  void* library = dlopen("libudplog.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 1;
  auto entry = reinterpret_cast<Entry>(dlsym(library, "YUDPDebugNetHost"));
  // A level outside 1 to 3 is passed on as 2.
  if (entry != nullptr) entry(host, port, (level < 1 || level > 3) ? 2 : level);
  return 1;
}

// Hands a text on line by line. Empty lines inside it are sent as one space, because logpane_line
// skips empty text; an empty last field, as after a closing newline, is dropped.
int logpane_print(void* window, const char* text) {
  if (text == nullptr) return 1;
  if (std::strcmp(text, "\n") == 0) {
    logpane_line(window, " ");
    return 1;
  }
  const int count = count_fields(text, "\n");
  // As long as the whole text with its terminator, so any single field fits.
  std::string field(std::strlen(text) + 1, '\0');
  for (int n = 1; n <= count; ++n) {
    get_field(field.data(), static_cast<int>(field.size()), text, "\n", n);
    if (field[0] != '\0')
      logpane_line(window, field.c_str());
    else if (n < count)
      logpane_line(window, " ");
  }
  return 1;
}

int logpane_line(void*, const char* line) {
  // A line that could not travel as a global atom on Windows is skipped.
  if (line == nullptr || *line == '\0' || std::strlen(line) > 255) return 0;
  return logpane_send("logpane_class", 0x401, 0, 0);
}

int logpane_send(const char*, unsigned, uintptr_t, intptr_t) {
  // No window class exists to receive the message on Linux.
  return 0;
}

int logpane_start(const char*, const char*, int) {
  // The logpane window program does not exist on Linux; nothing is started.
  return 0;
}
