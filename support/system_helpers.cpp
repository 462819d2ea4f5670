/*
 * Stateless helpers that turn an errno value into text in the caller's buffer, cut line ends, test
 * for the right to change routes and step through single-byte text; an error text has its line end
 * cut before the final copy.
 */
#include "support/system_helpers.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "support/text_utils.h"

char* win32_error_text(int code, char* buffer, int size) {
  if (buffer == nullptr) return nullptr;
  if (size <= 0) return buffer;
  buffer[0] = '\0';
  char unknown[64];
  std::snprintf(unknown, sizeof unknown, "Unknown error %d", code);
  char text[256];
  const char* message = strerror_r(code, text, sizeof text);
  // glibc makes up "Unknown error 9999" for a code it has no text for; a match leaves the buffer
  // empty.
  if (message == nullptr || std::strcmp(message, unknown) == 0) return buffer;
  copy_bounded(text, message, sizeof text);
  cut_line_end(text);
  return copy_bounded(buffer, text, size);
}

int cut_line_end(char* text) {
  if (text == nullptr) return 0;
  // "ab\r\n" loses its LF, then its CR, and gives 2; "a\nb" loses the b as well.
  for (char end : {'\n', '\r'}) {
    char* last = std::strrchr(text, end);
    if (last != nullptr) *last = '\0';
  }
  return static_cast<int>(std::strlen(text));
}

int is_user_admin() {
  if (::geteuid() == 0) return 1;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  // Version 3 reports the capabilities as two 32-bit words, so the kernel fills two entries.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return 0;
  return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0 ? 1 : 0;
}

const char* next_char(const char* position) {
  if (position == nullptr) return nullptr;
  return position + 1;
}
