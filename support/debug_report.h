#pragma once
// The diagnostic channel of both GUI programs and of the support library. A report is
// formatted once and handed to the outputs its type is configured for: a file or stream,
// the system log (in place of a debugger), a message box (through a hook the GUI programs
// install), the logpane window (absent on Linux, so skipped) and a TCP listener.
//
// The configuration is read once, at the first report, from an INI file: section [Debug]
// with `Mode`, `File`, `host` and `port`. The file is /etc/tessera/debug.ini unless the
// environment variable TESSERA_DEBUG_INI names another one.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
  YDBG_INFORMATION = 0,
  YDBG_WARNING = 1,
  YDBG_ERROR = 2,
  YDBG_ASSERT = 3,
};

enum {
  YDBG_MODE_FILE = 0x01,
  YDBG_MODE_DEBUGGER = 0x02,
  YDBG_MODE_MSGBOX = 0x04,
  YDBG_MODE_WINDOW = 0x08,
  YDBG_MODE_WINNET = 0x10,
  YDBG_MODE_REGISTRY = 0x20,  // only as an argument: load the configuration file
  YDBG_MODE_COLOR = 0x40,
};

// File arguments besides a stream.
#define YDBG_FILE_NONE (static_cast<FILE*>(nullptr))
#define YDBG_FILE_YDEBUG (reinterpret_cast<FILE*>(static_cast<intptr_t>(-1)))  // append to ydebug.txt
#define YDBG_FILE_QUERY (reinterpret_cast<FILE*>(static_cast<intptr_t>(-2)))   // YDbgReportFile: ask
#define YDBG_FILE_REGISTRY \
  (reinterpret_cast<FILE*>(static_cast<intptr_t>(-3)))  // take it from the configuration

inline constexpr const char* kYDbgConfigEnv = "TESSERA_DEBUG_INI";
inline constexpr const char* kYDbgConfigDefaultPath = "/etc/tessera/debug.ini";
inline constexpr const char* kYDbgConfigSection = "Debug";

// Answers of the message box, as the Windows dialog numbers them.
enum { YDBG_BOX_ABORT = 3, YDBG_BOX_RETRY = 4, YDBG_BOX_IGNORE = 5 };

using YDBG_HOOK = int (*)(int type, int flags, char* text, int buffer_size);
using YDBG_HOOK_EX = int (*)(int type, int flags, char* text, int buffer_size, int color);
// Shows the box and returns one of the YDBG_BOX_ answers. The default writes the text to
// standard error and answers Ignore.
using YDBG_MSGBOX_HOOK = int (*)(const char* text, const char* caption);

void YDbgReport(int type, int flags, const char* source_file, int line, const char* format, va_list args,
                int color);
void YDbgTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void YDbgWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void YDbgError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void YDbgTraceColor(const char* format, ...) __attribute__((format(printf, 1, 2)));
void YDbgPrintf(int type, int flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
void YDbgAssert(const char* source_file, int line);
void YDbgHexDump(const void* address, std::size_t count);

int YDbgSetMode(int flags, FILE* file);
int YDbgLoadConfig(int flags, FILE* file);
int YDbgReportMode(int type, int mode);
FILE* YDbgReportFile(int type, FILE* file);
int YDbgSetBufferSize(int size);
YDBG_HOOK YDbgSetHook(YDBG_HOOK hook);
YDBG_HOOK_EX YDbgSetHookEx(YDBG_HOOK_EX hook);
YDBG_MSGBOX_HOOK YDbgSetMessageBoxHook(YDBG_MSGBOX_HOOK hook);
int YDbgSetNetHost(const char* host, int port, int level);
// Longest wait for the TCP listener to accept a connection; returns the previous value.
int YDbgSetNetConnectTimeout(int milliseconds);

// The logpane window output. No such window exists on Linux: lines are dropped.
int logpane_print(void* window, const char* text);
int logpane_line(void* window, const char* line);
int logpane_send(const char* window_class, unsigned message, uintptr_t wparam, intptr_t lparam);
int logpane_start(const char* command_line, const char* window_class, int show_command);
