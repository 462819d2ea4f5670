#pragma once
// Small system helpers: the text of a system error code, whether the process may add a
// route, and a step to the next character of a text.

// The system's text for an error code (an errno value: the system error codes of Linux),
// copied with at most size - 1 characters, its trailing line break cut. The buffer is
// emptied when the code has no text; NULL for a NULL buffer.
char* win32_error_text(int code, char* buffer, int size);
// Cuts the text at its last LF, then at its last CR; returns the remaining length.
int cut_line_end(char* text);
// Non-zero when the process may change the routing table: it holds CAP_NET_ADMIN in its
// effective set, or runs as root.
int is_user_admin();
// The position of the next character. Texts are in a single-byte code page, so every
// character is one byte. NULL for NULL.
const char* next_char(const char* position);
