// The stop-and-wait floor of an upload over loopback: a sender that sends N datagrams of
// 1024 bytes, each waiting for a 5-byte answer, to an answering process that does nothing
// else. Prints the seconds the N exchanges took and the CPU seconds (user and system) that
// the sender and the answerer spent in them.
//
//   upload_floor <blocks>      prints "<seconds> <sender CPU seconds> <answerer CPU seconds>"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

sockaddr_in loopback(in_port_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
  return a;
}

[[noreturn]] void answer_forever(int fd) {
  char block[2048];
  sockaddr_in from{};
  for (;;) {
    socklen_t len = sizeof from;
    if (recvfrom(fd, block, sizeof block, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) _exit(1);
    sendto(fd, "<ACK>", 5, 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

// CPU seconds a process has used so far, user and system together.
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <blocks>\n", argv[0]);
    return 2;
  }
  const long blocks = std::atol(argv[1]);
  const int server = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t len = sizeof address;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    std::perror("bind");
    return 1;
  }
  const pid_t answerer = fork();
  if (answerer == 0) answer_forever(server);
  close(server);

  const int client = socket(AF_INET, SOCK_DGRAM, 0);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    return 1;
  }
  clockid_t answerer_clock{};
  if (clock_getcpuclockid(answerer, &answerer_clock) != 0) {
    std::perror("clock_getcpuclockid");
    kill(answerer, SIGKILL);
    return 1;
  }
  char block[1024] = {};
  char answer[16];
  const double sender_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double answerer_before = cpu_seconds(answerer_clock);
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < blocks; ++i) {
    block[0] = static_cast<char>(i);
    if (send(client, block, sizeof block, 0) < 0 || recv(client, answer, sizeof answer, 0) != 5) {
      std::perror("exchange");
      kill(answerer, SIGKILL);
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double sender = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - sender_before;
  const double answerer_cpu = cpu_seconds(answerer_clock) - answerer_before;
  kill(answerer, SIGKILL);
  waitpid(answerer, nullptr, 0);
  std::printf("%.6f %.6f %.6f\n", seconds, sender, answerer_cpu);
  return 0;
}
