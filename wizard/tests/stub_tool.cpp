// A console program with misbehaviours on demand, for the tool runner's tests.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void put(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void put(const std::string& text) { put(text.data(), text.size()); }

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pieces") {  // each further argument as one write, 50 ms apart
    for (int i = 2; i < argc; ++i) {
      put(argv[i]);
      pause_ms(50);
    }
    return 0;
  }
  if (mode == "exit") return std::atoi(argv[2]);
  if (mode == "close-early") {  // ends its output, then lives on for a while
    put("before close\n");
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    pause_ms(std::atoi(argv[2]));
    return 0;
  }
  if (mode == "stderr-flood") {
    const std::string block(64 * 1024, 'e');
    for (int i = 0; i < 32; ++i) {
      if (write(STDERR_FILENO, block.data(), block.size()) < 0) return 2;
    }
    put("Flash memory update successful.\n");
    return 0;
  }
  if (mode == "grandchild") {  // leaves a grandchild that holds the output pipe
    put("parent speaks\n");
    const pid_t child = fork();
    if (child == 0) {
      pause_ms(30000);
      _exit(0);
    }
    if (FILE* f = std::fopen(argv[2], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(child));
      std::fclose(f);
    }
    return 0;
  }
  if (mode == "zero") {
    put("abc\0def\n", 8);
    return 0;
  }
  if (mode == "stdin") {  // reads its input to the end
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    put("input ended\n");
    return 0;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) put(std::string("[") + argv[i] + "]\n");
    return 0;
  }
  if (mode == "bytes") {  // every byte value, several times over
    std::string all;
    for (int round = 0; round < 8; ++round)
      for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    put(all);
    return 0;
  }
  if (mode == "errors") {  // a reason on standard error between two lines of output, then exit 1
    put("before\n");
    if (write(STDERR_FILENO, "ERROR: the reason\n", 18) < 0) return 2;
    pause_ms(50);
    put("after\n");
    return 1;
  }
  if (mode == "silent") return 0;
  return 99;
}
