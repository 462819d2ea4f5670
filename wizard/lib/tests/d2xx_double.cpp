// A test double of the D2XX-shaped library: one device per index below the device count,
// every call written to a log, input fed by the test, modem bits set by the test. Built twice,
// once without FT_GetModemStatus (D2XX_DOUBLE_WITHOUT_MODEM_STATUS).
#include <mutex>
#include <string>

#include "wizard/lib/d2xx/d2xx.h"

namespace {

// Guards all the state below. It is not recursive, so a function must not call log while holding
// it.
std::mutex g_mutex;
std::string g_log;       // one call a line
std::string g_input;     // waits to be read
std::string g_written;
unsigned long g_modem = 0;
int g_devices = 1;
// Every device hands out this same handle, and the functions taking one ignore it: input, output
// and modem bits are shared by all devices.
int g_handle_value = 0;  // the handle is its address

// Takes the lock itself and answers FT_OK, so calls that need no more than a log line can return
// its result directly.
FT_STATUS log(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log += line + "\n";
  return FT_OK;
}

}  // namespace

extern "C" {

// The test's side.
__attribute__((visibility("default"))) void d2xx_double_reset(int devices) {
  // Puts back the starting state, with the device count chosen by the test; 0 makes every FT_Open
  // fail. The log is emptied too, so lines from earlier calls are gone.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log.clear();
  g_input.clear();
  g_written.clear();
  g_modem = 0;
  g_devices = devices;
}
__attribute__((visibility("default"))) std::string d2xx_double_log() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The copy is made under the lock, so later calls do not change what the test holds.
  return g_log;
}
__attribute__((visibility("default"))) std::string d2xx_double_written() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_written;
}
__attribute__((visibility("default"))) void d2xx_double_feed(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_input += bytes;
}
__attribute__((visibility("default"))) void d2xx_double_set_modem(unsigned long bits) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_modem = bits;
}

// Logs before taking the lock, and so also records attempts that fail. With a count of 1, device 0
// opens and device 1 is not found.
FT_STATUS FT_Open(int device, FT_HANDLE* handle) {
  (void)log("FT_Open(" + std::to_string(device) + ")");
  std::lock_guard<std::mutex> lock(g_mutex);
  if (device < 0 || device >= g_devices) return FT_DEVICE_NOT_FOUND;
  *handle = &g_handle_value;
  return FT_OK;
}
FT_STATUS FT_Close(FT_HANDLE) { return log("FT_Close"); }
// Gives at most n bytes and keeps the rest: with "abc" waiting and n 2, the caller gets "ab" and
// "c" stays. Empty input answers FT_OK with *read 0 at once, whatever time-outs were set. Reads,
// writes and the two status queries leave no line in the log.
FT_STATUS FT_Read(FT_HANDLE, void* buffer, uint32_t n, uint32_t* read) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *read = static_cast<uint32_t>(g_input.copy(static_cast<char*>(buffer), n));
  g_input.erase(0, *read);
  return FT_OK;
}
FT_STATUS FT_Write(FT_HANDLE, const void* buffer, uint32_t n, uint32_t* written) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_written.append(static_cast<const char*>(buffer), n);
  *written = n;
  return FT_OK;
}
FT_STATUS FT_SetBaudRate(FT_HANDLE, unsigned long baud) { return log("FT_SetBaudRate(" + std::to_string(baud) + ")"); }
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE, unsigned char word_length, unsigned char stop_bits,
                                    unsigned char parity) {
  return log("FT_SetDataCharacteristics(" + std::to_string(word_length) + "," + std::to_string(stop_bits) + "," +
             std::to_string(parity) + ")");
}
FT_STATUS FT_SetFlowControl(FT_HANDLE, unsigned short flow, unsigned char, unsigned char) {
  return log("FT_SetFlowControl(" + std::to_string(flow) + ")");
}
FT_STATUS FT_ResetDevice(FT_HANDLE) { return log("FT_ResetDevice"); }
FT_STATUS FT_SetDtr(FT_HANDLE) { return log("FT_SetDtr"); }
FT_STATUS FT_ClrDtr(FT_HANDLE) { return log("FT_ClrDtr"); }
FT_STATUS FT_SetRts(FT_HANDLE) { return log("FT_SetRts"); }
FT_STATUS FT_ClrRts(FT_HANDLE) { return log("FT_ClrRts"); }
#ifndef D2XX_DOUBLE_WITHOUT_MODEM_STATUS
// Left out of the second build, so that looking the function up by name fails there.
FT_STATUS FT_GetModemStatus(FT_HANDLE, unsigned long* status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *status = g_modem;
  return FT_OK;
}
#endif
// Only the receive bit has an effect: it drops unread input. What was written stays for the test
// to see. The inner block releases the lock before log takes it again.
FT_STATUS FT_Purge(FT_HANDLE, unsigned long mask) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if ((mask & FT_PURGE_RX) != 0) g_input.clear();
  }
  return log("FT_Purge(" + std::to_string(mask) + ")");
}
FT_STATUS FT_SetTimeouts(FT_HANDLE, unsigned long read_ms, unsigned long write_ms) {
  return log("FT_SetTimeouts(" + std::to_string(read_ms) + "," + std::to_string(write_ms) + ")");
}
FT_STATUS FT_GetQueueStatus(FT_HANDLE, uint32_t* waiting) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *waiting = static_cast<uint32_t>(g_input.size());
  return FT_OK;
}

}  // extern "C"
