// Lookout's side of the scan benchmark (run.py drives it inside a private network
// namespace that run.py has set up):
//   scan_bench peers <dir>     serves the fake adapters and the update server until standard
//                              input ends; prints "ready" once they serve
//   scan_bench scan <ms>       scans 10.10.10.10 and 10.77.9.1..254 with a connect time-out of
//                              <ms>, then starts the scan again and stops it; prints
//                              "total <s> devices <n> hosts <n>", "stop <s>" and "maxrss <KiB>"
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanner/scan_engine.h"
#include "testbed/http_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSubnet = "10.77.9";
constexpr int kStatusHosts[] = {1, 100, 254};
constexpr int kRestHosts[] = {50, 150, 200};
constexpr const char* kUpdateServer = "127.0.0.3";
constexpr int kUpdatePort = 8080;

std::string Host(int n) { return std::string(kSubnet) + "." + std::to_string(n); }

int Peers(const std::string& dir) {
  const auto tls = testbed::make_self_signed_certificate(dir);
  if (!tls) {
    std::cerr << "openssl could not make a certificate\n";
    return 1;
  }
  std::vector<std::unique_ptr<testbed::StatusPageAdapter>> status;
  std::vector<std::unique_ptr<testbed::RestAdapter>> rest;
  for (int host : kStatusHosts) {
    testbed::StatusPageFields fields;
    fields.padding = 3000;
    status.push_back(
        std::make_unique<testbed::StatusPageAdapter>(Host(host), testbed::make_status_page(fields)));
  }
  for (int host : kRestHosts) {
    rest.push_back(
        std::make_unique<testbed::RestAdapter>(Host(host), testbed::RestAdapterConfig{"admin", "pw"}, tls));
  }
  testbed::UpdateServer updates(kUpdateServer, {{"7", "4.30"}, {"AX330", "4.20"}}, kUpdatePort);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

struct Counter {
  std::mutex mutex;
  std::condition_variable changed;
  int hosts = 0;
  int devices = 0;
  bool ended = false;

  static int Callback(const DeviceRecord& record, void* context) {
    auto* self = static_cast<Counter*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (record.endOfScan) {
      self->ended = true;
    } else {
      ++self->hosts;
      self->devices += record.valid ? 1 : 0;
    }
    self->changed.notify_all();
    return 1;
  }
};

int Scan(int connectMs) {
  ProbeSettings settings;
  settings.user = "admin";
  settings.password = "pw";
  settings.updateHost = std::string(kUpdateServer) + ":" + std::to_string(kUpdatePort);
  settings.http.connectTimeoutMs = connectMs;

  Counter counter;
  CScanThread scan(&Counter::Callback, &counter);
  scan.SetProbeSettings(settings);
  scan.SetRange(1, 254, std::string(kSubnet) + ".*");
  scan.SetTargets(true, true);
  const Clock::time_point start = Clock::now();
  if (!scan.StartScan(false)) return 1;
  {
    std::unique_lock<std::mutex> lock(counter.mutex);
    counter.changed.wait(lock, [&] { return counter.ended; });
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("total %.3f devices %d hosts %d\n", total, counter.devices, counter.hosts);

  // Stop in the middle of a scan: every probe thread is in a transfer or a connection wait.
  if (!scan.StartScan(false)) return 1;
  while (!scan.IsProbeRunning()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(connectMs / 2));
  const Clock::time_point stop = Clock::now();
  scan.StopScan(false);
  std::printf("stop %.3f\n", std::chrono::duration<double>(Clock::now() - stop).count());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("maxrss %ld\n", usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "peers") {
    try {
      return Peers(argv[2]);
    } catch (const std::exception& e) {  // a peer that cannot serve
      std::cerr << e.what() << "\n";
      return 1;
    }
  }
  if (mode == "scan") return Scan(std::atoi(argv[2]));
  std::cerr << "usage: scan_bench peers <dir> | scan <connect ms>\n";
  return 2;
}
