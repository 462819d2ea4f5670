// Mirrors a tree onto an FTP server with ftp_upload_files and prints the seconds it took.
//   ftp_mirror_bench <host> <port> <user> <tree>     (password in TESSERA_FTP_PASSWORD)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wizard/flash_disk.h"

int main(int argc, char** argv) {
  const char* password = std::getenv("TESSERA_FTP_PASSWORD");
  if (argc != 5 || !password) {
    std::fprintf(stderr,
                 "usage: ftp_mirror_bench <host> <port> <user> <tree> (password in TESSERA_FTP_PASSWORD)\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool ok = ftp_upload_files("", argv[4], argv[1], argv[3], password, std::atoi(argv[2]));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!ok) {
    std::fprintf(stderr, "the mirror failed\n");
    return 1;
  }
  std::printf("%.4f\n", took.count());
  return 0;
}
