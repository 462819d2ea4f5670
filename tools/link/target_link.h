#pragma once
// The link between a console tool and the adapter's operating system: one socket,
// the request/answer exchange with its retries, and a watch thread that times the
// answers, re-sends the last request and prints progress characters.
//
// Two programs use it with different rules (tessflash and tesstrace); each picks
// its rules through a LinkVariant. The record is shared by the main thread, which
// makes every exchange, and the watch thread.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/result.h"

namespace tessera {

// How the watch thread decides that the target has gone silent.
enum class WatchStyle {
  // tessflash: a time-out once `periods` reaches `threshold`; prints "%s\n%s\n" with
  // the time-out text and the hint; waits `cyclic_pause_ms` first when `cyclic` is set;
  // always ends the program.
  once,
  // tesstrace: a time-out each time `periods` is a multiple of `threshold`; prints the
  // time-out text as a format given the number 30; an empty hint is the keep-alive case,
  // which also goes to `file` and with `nonstop` does not end the program.
  repeating,
};

struct LinkVariant {
  WatchStyle watch;
  int receive_failure_limit;  // failed receives in one link_receive before link_fail
  bool connect_may_pend;      // a pending non-blocking connect returns 0; already connected is success
  bool names_timed_out;       // link_fail has its own text for a timed-out connection
};

inline constexpr LinkVariant kFlashLink{WatchStyle::once, 10, false, false};
inline constexpr LinkVariant kTraceLink{WatchStyle::repeating, 100, true, true};

struct TargetLink {
  explicit TargetLink(const LinkVariant& v = kFlashLink) : variant(v) {}
  TargetLink(const TargetLink&) = delete;
  TargetLink& operator=(const TargetLink&) = delete;

  const LinkVariant variant;

  // The shared state. Word-sized fields are atomics: the watch thread must see them as
  // the main thread last wrote them.
  std::atomic<int> running{0};              // the watch thread loops while set
  std::atomic<std::uint32_t> thread_id{0};  // non-zero while the watch thread runs
  std::atomic<int> waiting{0};              // the main thread waits inside link_receive
  std::atomic<int> periods{0};              // whole periods passed while waiting
  std::atomic<int> quiet{0};                // no progress characters
  std::atomic<char> progress_char{'.'};
  std::atomic<std::uint32_t> progress_tick{0};  // when the last progress character was printed; 0: not yet
  std::atomic<int> no_resend{0};                // the watch thread never re-sends
  std::atomic<int> cyclic{0};        // tessflash's cyclic version mode: pause before the time-out exit
  std::atomic<int> nonstop{0};       // tesstrace's NONSTOP: the keep-alive time-out does not end the program
  std::atomic<int> period_ms{1000};  // length of one period
  std::atomic<int> threshold{20};    // periods to a time-out
  std::atomic<int> cyclic_pause_ms{4000};
  std::atomic<int> sent_count{0};  // datagrams sent successfully; callers reset it as they need

  // Kept beside the record.
  bool stream = false;   // stream (TCP) socket in place of datagram (UDP); set before the watch thread starts
  sockaddr_in target{};  // filled by link_set_target
  std::atomic<std::FILE*> file{
      nullptr};                   // closed by link_exit: tessflash's input image, tesstrace's log file
  std::atomic<int> socket{-1};    // swapped only by the main thread, under `mutex`
  bool socket_connected = false;  // under `mutex`: a new socket has no peer until link_connect

  // Guards the socket against a swap during the watch thread's re-send, the copy of the
  // last request, and the two time-out texts.
  std::mutex mutex;
  std::vector<char> last_sent;  // what the watch thread re-sends; empty: nothing
  std::string timeout_text;
  std::string hint;

  std::thread watch_thread;
  std::mutex exit_mutex;  // taken by the first link_exit and never released
  std::atomic<bool> exiting{false};  // a link_exit has begun: the process is about to end
};

// Fills the target address from a dotted IPv4 text (no name lookup) and a port; fails when
// the text is not an IPv4 address.
Result link_set_target(TargetLink& link, const char* host, int port);

// Creates the program's socket; on failure prints "Error Opening socket: Error %d" and exits 1.
void link_open_socket(TargetLink& link);

// Connects the socket to the target. tessflash: any failure prints "connect() failed: Error %d"
// and exits 1. tesstrace: 1 when connected (also when already connected), 0 while a
// non-blocking connect is under way, link_fail otherwise.
int link_connect(TargetLink& link);

// Closes the socket (the next link_open_socket makes a new one).
void link_close_socket(TargetLink& link);

// Switches the socket between blocking and non-blocking mode.
void link_set_blocking(TargetLink& link, bool blocking);

// Sends len bytes as one datagram (one stream write) and keeps a copy as the last request.
// A failure while running ends the program through link_fail.
void link_send(TargetLink& link, const void* data, int len);

// Sets (or, with len 0, clears) the request the watch thread re-sends, without sending it.
void link_set_last_sent(TargetLink& link, const void* data, int len);

// Sets the two texts the watch thread prints at a time-out.
void link_set_texts(TargetLink& link, std::string_view timeout_text, std::string_view hint);

// Receives one datagram (one stream read) of at most size - 1 bytes into buf and ends it
// with a NUL; a longer datagram is cut. Failed receives are retried on a new socket after
// 100 ms; at the variant's limit link_fail ends the program. Returns the byte count of
// the last receive (-1 when a receive failed after the link stopped running).
int link_receive(TargetLink& link, char* buf, int size);

// Waits up to timeout_ms for a datagram and receives it like link_receive, but without
// retries, time-outs or re-sends. Returns the byte count, or -1 when nothing came.
int link_receive_within(TargetLink& link, char* buf, int size, int timeout_ms);

// Prints the text of a socket error on standard error and ends the program with 1.
[[noreturn]] void link_fail(TargetLink& link, int socket_error);

// Ends the program with code: stops the watch thread (never waiting for itself), closes
// the socket and the file, and ends the process.
[[noreturn]] void link_exit(TargetLink& link, int code);

// Sets `running` and starts the watch thread.
void link_start_watch_thread(TargetLink& link);

// The watch thread's procedure; returns 1.
int link_watch_thread(TargetLink& link);

}  // namespace tessera
