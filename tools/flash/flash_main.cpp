#include "tools/flash/flash_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/flash/boot_image.h"
#include "tools/flash/flash_commands.h"
#include "tools/flash/flash_protocol.h"
#include "tools/link/target_link.h"

namespace tessera {

namespace {

constexpr int kReplySize = 128;
constexpr int kBlockSize = 1024;
constexpr int kConflictWaits = 20;
constexpr int kConflictWaitMs = 50;
// How often the dots of a fast upload go out together (see Flasher::block_dot).
constexpr auto kDotFlushEvery = std::chrono::milliseconds(10);

// Everything but the early errors goes to standard output, flushed after each write.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

// A console program cannot show a message box: it prints the text and, when someone sits at
// a terminal, waits for Enter as the box would wait for OK.
void show_message_box(const char* text) {
  say("\n%s\n", text);
  if (isatty(STDIN_FILENO)) {
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
  }
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Test hook: TESSFLASH_TEST_PERIOD_MS shortens the watch thread's period (and the cyclic
// pause with it, to four periods) so that the tests of the time-outs need not wait 20 s each.
void apply_test_period(TargetLink& link) {
  const char* value = std::getenv("TESSFLASH_TEST_PERIOD_MS");
  if (value == nullptr) return;
  const int period = std::atoi(value);
  if (period < 1) return;
  link.period_ms = period;
  link.cyclic_pause_ms = 4 * period;
}

class Flasher {
 public:
  Flasher(TargetLink& link, const CommandInfo& command, std::string host, int port)
      : link_(link), command_(command), host_(std::move(host)), port_(port) {}

  [[noreturn]] void run(const std::string& file_name, long file_length) {
    connect_and_check_version();
    switch (command_.kind) {
      case CommandKind::version:
        link_exit(link_, 0);
      case CommandKind::erase:
        erase();
      case CommandKind::update:
        update(file_name, file_length);
      case CommandKind::layout:
        list_layout();
    }
    link_exit(link_, 1);
  }

 private:
  bool is(const char* tag) const { return starts_with(reply_, tag); }

  void clear_reply() { std::memset(reply_, 0, sizeof reply_); }

  void receive() { link_receive(link_, reply_, sizeof reply_); }

  void send_text(std::string_view text) { link_send(link_, text.data(), static_cast<int>(text.size())); }

  void new_socket() {
    link_close_socket(link_);
    link_open_socket(link_);
    link_connect(link_);
  }

  void connect_and_check_version() {
    link_open_socket(link_);
    say("Connecting to target %s on port %d...", host_.c_str(), port_);
    link_connect(link_);
    link_set_texts(link_, "timeout.", "Target system not responding.");
    link_.progress_char = '.';
    link_.cyclic = command_.command == FlashCommand::cyclic_version;
    link_start_watch_thread(link_);
    while (!version_pass()) {
      new_socket();
      say("\nConnecting to target %s on port %d...", host_.c_str(), port_);
    }
    new_socket();
  }

  // One pass of the version loop: one accepted answer, then about a second in which every
  // further answer is counted. True when the command may go on.
  bool version_pass() {
    const FlashCommand command = command_.command;
    bool ok_printed = false;
    link_.sent_count = 0;
    do {
      send_text("<VERSION>");
      receive();
    } while (!is_version_reply(reply_, sizeof reply_, command, ok_printed));
    // The watch thread re-sends "<VERSION>" while the first answer is late, and one adapter
    // answers every copy. Only answers beyond one per request sent reveal a second adapter;
    // the answers to re-sent requests come as much later as the re-sends went out, so the
    // window grows by a period for each of them.
    const int requests = std::max(1, link_.sent_count.load());
    const int waits = kConflictWaits + (requests - 1) * link_.period_ms / kConflictWaitMs;
    int answers = 1;
    for (int i = 0; i < waits; ++i) {
      if (link_receive_within(link_, reply_, sizeof reply_, kConflictWaitMs) >= 0 &&
          is_version_reply(reply_, sizeof reply_, command, ok_printed)) {
        ++answers;
      }
    }
    if (command != FlashCommand::version && command != FlashCommand::cyclic_version) say(".");
    if (answers > requests) report_conflict((answers + requests - 1) / requests);
    return command != FlashCommand::cyclic_version;
  }

  [[noreturn]] void report_conflict(int boards) {
    char text[256];
    if (command_.command == FlashCommand::cyclic_version) {
      std::snprintf(text, sizeof text,
                    "ERROR: IP address conflict.\n%d target boards use the same\nIP address %s.", boards,
                    host_.c_str());
      show_message_box(text);
    } else {
      if (command_.command != FlashCommand::version) say("ERR.\n");
      say("ERROR: IP address conflict (%d target boards use the same\nIP address %s).\n", boards,
          host_.c_str());
    }
    link_exit(link_, 1);
  }

  // Sends the request and waits for its start answer; the watch thread re-sends the request
  // each second until then.
  void await_start(const char* start_tag) {
    const std::string_view request = command_.request;
    send_text(request);
    for (;;) {
      receive();
      if (is(start_tag)) return;
      if (is("<UPDATING_FLASH>")) {
        if (!updating_announced_) say("OK.\nTarget is updating cached data to FlashDisk...");
        updating_announced_ = true;
      } else if (is("<NACK>")) {
        send_text(request);
        say("+");
      }
      link_set_last_sent(link_, request.data(), static_cast<int>(request.size()));
      clear_reply();
    }
  }

  // The dot of a block taken. A write of its own for each would cost a good part of the
  // exchange, so the dots of a fast upload wait in the output buffer and go out together at
  // most kDotFlushEvery apart. The same bytes leave in the same order: every other text, the
  // watch thread's waiting marks included, is flushed at once and takes waiting dots with it.
  void block_dot() {
    std::fputc('.', stdout);
    const auto now = std::chrono::steady_clock::now();
    if (now - dots_flushed_ < kDotFlushEvery) return;
    std::fflush(stdout);
    dots_flushed_ = now;
  }

  [[noreturn]] void fail(const char* text) {
    say("%s", text);
    link_exit(link_, 1);
  }

  [[noreturn]] void erase() {
    await_start("<ERASE_START>");
    say("OK.\nFlash memory is being erased...");
    for (;;) {
      clear_reply();
      link_.quiet = 1;
      receive();
      if (is("<ERASE_OK>")) {
        say("OK.\nFlash memory has been successfully erased.\n");
        link_exit(link_, 0);
      }
      if (is("<ERASE_ERROR>")) {
        say("ERR.\nERROR: unsuccessful erase of flash memory (code %d).\n", std::atoi(reply_ + 14));
        link_exit(link_, 1);
      }
      if (is("<NO_SYS_AREA>")) fail("FAILED (suitable for erasure data not found inside System Area).\n");
      if (is("<NO_RESERVE>")) fail("FAILED (reserve system not found inside flash memory).\n");
      if (is("<NO_FLASH_FILE_SYSTEM>")) fail("FAILED (flash file system not found inside flash memory).\n");
      if (is("<FILE_SYSTEM_PRESENCE_ERROR>")) {
        fail("FAILED (existing flash file system will be destroyed if this operation proceeds).\n");
      }
      say("%s", reply_);
      link_.periods = 0;
    }
  }

  [[noreturn]] void update(const std::string& file_name, long file_length) {
    std::FILE* image = link_.file;
    std::rewind(image);
    await_start("<OK_LOAD>");
    say("OK.\nRead file %s (%lu bytes).\nUploading", upper(file_name).c_str(),
        static_cast<unsigned long>(file_length));
    link_.progress_char = '*';
    link_set_texts(link_, "timeout while uploading.", "Target system no longer responding.");
    link_.no_resend = 1;

    std::uint32_t checksum = 0;
    unsigned long total = 0;
    unsigned char block[kBlockSize];
    for (;;) {
      const std::size_t count = std::fread(block, 1, sizeof block, image);
      if (count == 0) break;
      checksum = upload_checksum(std::span(block, count), checksum);
      link_send(link_, block, static_cast<int>(count));
      total += count;
      for (;;) {
        receive();
        if (is("<ACK>")) break;
        if (is("<NACK>")) {
          link_send(link_, block, static_cast<int>(count));
          say("+");
        }
      }
      if (total % kBlockSize == 0) block_dot();
    }

    const std::string end_load = end_load_datagram(checksum);
    send_text(end_load);
    say("OK.\nTotal of %lu bytes uploaded.\n", total);
    say("File transfer consistency check...");
    link_.progress_char = '.';
    link_set_texts(link_, "timeout.", "Target system no longer responding.");
    await_update_result(end_load);
  }

  [[noreturn]] void await_update_result(const std::string& end_load) {
    for (;;) {
      clear_reply();
      receive();
      if (is("<CHECK_")) {
        link_.quiet = 1;
        if (!starts_with(reply_ + 7, "OK>")) fail("FAILED (checksum error).\n");
        say("OK.\nUpdating flash memory...");
      } else if (is("<SIZE_ERROR><EXPANDED>")) {
        say("FAILED (not enough free space left, %ld bytes available).\n", std::atol(reply_ + 22));
        link_exit(link_, 1);
      } else if (is("<SIZE_ERROR>")) {
        fail("FAILED (size of image file too large).\n");
      } else if (is("<UPDATE_OK>")) {
        say("OK.\nFlash memory update successful.\n");
        link_exit(link_, 0);
      } else if (is("<UPDATE_ERROR>")) {
        say("ERR.\nERROR during flash memory update (code %d).\n", std::atoi(reply_ + 15));
        link_exit(link_, 1);
      } else if (is("<FILE_SYSTEM_PRESENCE_ERROR>")) {
        fail("FAILED (existing flash file system will be destroyed if this operation proceeds).\n");
      } else if (is("<SYSTEM_FILE_PRESENCE_ERROR>")) {
        fail("FAILED (existing system file will be destroyed if this operation proceeds).\n");
      } else if (is("<DEST_DIFFER_QUERY>")) {
        if (!dest_differ_tolerated(dest_differ_names(reply_))) {
          show_message_box(kHardwareMismatchText);
          send_text("<BREAK>");
          fail("FAILED (boot loader does not fit for the hardware).\n");
        }
        send_text("<CONTINUE>");
      } else if (is("<NACK>")) {
        send_text(end_load);
        say("+");
      } else {
        say("%s", reply_);
        link_.periods = 0;
      }
    }
  }

  [[noreturn]] void list_layout() {
    await_start("<FLASH_CONFIG_START>");
    say("%s", layout_header().c_str());
    for (;;) {
      clear_reply();
      link_.quiet = 1;
      receive();
      if (is("<FLASH_CONFIG_DATA>")) {
        say("%s", layout_line(reply_).c_str());
      } else if (is("<FLASH_CONFIG_END>")) {
        say("%s", layout_footer(reply_).c_str());
        link_exit(link_, 0);
      } else {
        say("%s", reply_);
        link_.periods = 0;
      }
    }
  }

  TargetLink& link_;
  const CommandInfo command_;
  const std::string host_;
  const int port_;
  char reply_[kReplySize] = {};
  bool updating_announced_ = false;
  std::chrono::steady_clock::time_point dots_flushed_{};
};

// Opens the image named on the command line and, for a boot loader, checks it. Returns the
// open file, or null after printing why not.
std::FILE* open_image(const CommandInfo& command, const char* name, long& length) {
  std::FILE* image = std::fopen(name, "rb");
  struct stat status {};
  // A folder opens for reading here, but holds no image to read.
  if (image != nullptr && (::fstat(::fileno(image), &status) != 0 || S_ISDIR(status.st_mode))) {
    std::fclose(image);
    image = nullptr;
  }
  if (image == nullptr) {
    std::fprintf(stderr, "\nERROR: cannot open input file '%s'.\n", name);
    return nullptr;
  }
  // The upload reads the image a block at a time; a buffer larger than the system's saves a read
  // call every few blocks. It lives as long as the program, which the open image may too.
  static char buffer[64 * 1024];
  std::setvbuf(image, buffer, _IOFBF, sizeof buffer);
  std::fseek(image, 0, SEEK_END);
  length = std::ftell(image);
  std::rewind(image);
  if (command.command != FlashCommand::updaterom) return image;
  char header[128];
  const std::size_t got =
      length == 65536 || length == 131072 ? std::fread(header, 1, sizeof header, image) : 0;
  const Result check = check_eboot_image(length, std::string_view(header, got), name);
  if (check.ok) return image;
  std::fputs(check.text.c_str(), stderr);
  std::fclose(image);
  return nullptr;
}

}  // namespace

int flash_main(int argc, char** argv) {
  const FlashCommandLine line = read_flash_command_line(argc, argv);
  const std::string& program = line.program;
  switch (line.problem) {
    case FlashCommandLine::Problem::no_arguments:
      std::fputs("Tessera flashing tool, version 2.4.3\n", stderr);
      print_usage(stderr, program);
      return 1;
    case FlashCommandLine::Problem::argument_count:
      std::fputs("\nERROR: invalid number of arguments\n", stderr);
      print_usage(stderr, program);
      return 1;
    case FlashCommandLine::Problem::unknown_command:
      std::fprintf(stderr, "\nERROR: unknown <command> parameter '%s'\n", line.typed_command.c_str());
      print_usage(stderr, program);
      return 1;
    case FlashCommandLine::Problem::missing_file:
      std::fputs("\nERROR: missing <filename> parameter\n", stderr);
      print_usage(stderr, program);
      return 1;
    case FlashCommandLine::Problem::none:
      break;
  }
  std::FILE* image = nullptr;
  long length = 0;
  if (line.command.kind == CommandKind::update) {
    image = open_image(line.command, line.file_name.c_str(), length);
    if (image == nullptr) return 1;
  }
  if (line.port == 0) {
    print_usage(stderr, program);
    if (image != nullptr) std::fclose(image);
    return 1;
  }

  static TargetLink link(kFlashLink);
  // Only a dotted IPv4 address will do; anything else would end up as some other address.
  if (!link_set_target(link, line.host.c_str(), line.port).ok) {
    std::fprintf(stderr, "\nERROR: invalid <hostname> parameter '%s' (an IPv4 address is expected).\n",
                 line.host.c_str());
    if (image != nullptr) std::fclose(image);
    return 1;
  }
  link.file = image;
  apply_test_period(link);
  Flasher(link, line.command, line.host, line.port).run(line.file_name, length);
}

}  // namespace tessera
