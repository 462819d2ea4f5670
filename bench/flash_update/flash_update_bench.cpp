// One whole update of one adapter (image build, boot loader, image, both reboot waits) by the
// flash thread, hosted by the headless page with the product's reboot-wait timing, against a
// simulated adapter that stays silent for a set time after each update. Prints the whole
// time, the time the job must wait (the reboot waits, and the adapter-conflict window of each
// tessflash run), and what lies beyond them.
//   flash_update_bench <package folder with tessflash and tessdisk> <silence ms>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <unistd.h>
#include <string>

#include "testbed/headless_flash_page.h"
#include "testbed/sim_adapter.h"
#include "wizard/firmhand_app.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Each tessflash run listens for a second adapter on the address for 20 × 50 ms.
constexpr double kConflictWindow = 1.0;
constexpr int kToolRuns = 2;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(4242);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: flash_update_bench <package folder> <silence ms>\n");
    return 2;
  }
  const fs::path tools = fs::absolute(argv[1]);
  const int silenceMs = std::atoi(argv[2]);
  const fs::path work = fs::temp_directory_path() / ("flash-update-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "tree");
  for (const char* tool : {"tessflash", "tessdisk"}) fs::create_symlink(tools / tool, work / tool);
  write(work / "firmhand.ini",
        "[t]\r\nfiles=fw\r\nhecfile=hec.bin|hec.bin\r\neboot=eboot.nb0\r\ndisksize=1920\r\n");
  for (int i = 0; i < 40; ++i)
    write(work / "fw" / ("web" + std::to_string(i % 4)) / ("page" + std::to_string(i) + ".htm"),
          random_bytes(20000));
  write(work / "fw" / "version.txt", "4.30\r\n");
  write(work / "hec.bin", "hec");
  write(work / "eboot.nb0", "BOOT" + random_bytes(65536 - 4));

  testbed::AdapterConfig config;
  config.update_silence = std::chrono::milliseconds(silenceMs);
  testbed::SimAdapter adapter("127.0.0.4", 0, config);
  HeadlessFlashPage page("127.0.0.4", adapter.port(), RebootWait::Timing{});

  std::mutex mutex;
  Clock::time_point waitStart;
  double waited = 0;
  page.onWaitBegins = [&](int) {
    std::lock_guard<std::mutex> lock(mutex);
    waitStart = Clock::now();
  };
  page.onWaitEnds = [&](int, bool) {
    std::lock_guard<std::mutex> lock(mutex);
    waited += Seconds(Clock::now() - waitStart).count();
  };

  AdapterTypeEntry type{0, "Bench type", "", "t", ""};
  FlashData data;
  data.pAdapterType = &type;
  data.tmpDir = (work / "tree").string();
  data.exePath = work.string();
  data.ip = "127.0.0.4";
  data.port = adapter.port();
  theApp.bWriteLog = true;
  theApp.OpenLog(work.string());
  CFlashThread flash;
  const auto start = Clock::now();
  const auto outcome = page.Run(flash, data, std::chrono::minutes(10));
  const double total = Seconds(Clock::now() - start).count();
  theApp.CloseLog();
  std::ifstream log(work / "flash.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  fs::remove_all(work);
  if (!outcome || !outcome->ok) {
    std::fprintf(stderr, "%s", logged.c_str());
    std::fprintf(stderr, "the update failed:");
    for (const auto& event : page.Events()) std::fprintf(stderr, " [%s]", event.c_str());
    std::fprintf(stderr, "\n");
    return 1;
  }
  std::lock_guard<std::mutex> lock(mutex);
  const double mandated = waited + kToolRuns * kConflictWindow;
  std::printf("%.3f %.3f %.3f\n", total, waited, mandated);
  return 0;
}
