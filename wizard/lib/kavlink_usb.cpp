// kavlink's USB ports: FTDI serial converters through the D2XX-shaped library.
#include "wizard/lib/kavlink_usb.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "support/debug_report.h"
#include "support/file_helpers.h"
#include "wizard/lib/kavlink_detail.h"

// Drives FTDI serial converters as ports, through a shared library that is loaded at run time.
// kvl_open_usb takes one counted use of the library, wraps it in a transport and lets Open select
// and set up the device; the transport's destructor gives both back. The first use loads the
// library and fills one function table that the ports share, and the last use empties the table
// and unloads it. The recursive mutex here covers loading, opening, closing and unloading, while
// each port has its own mutex for traffic on its handle.
struct D2xxLoader {
  std::recursive_mutex mutex;  // serialises loading, opening, closing and unloading
  void* library = nullptr;
  int users = 0;
  D2xx functions;

  // The slot's type supplies the cast. A symbol the library lacks leaves a null slot, which does
  // not fail the load: call() turns it into an error when that function is used.
  template <class Function>
  void Find(Function** slot, const char* name) {
    *slot = reinterpret_cast<Function*>(::dlsym(library, name));
  }
};

namespace {

D2xxLoader g_loader;

// Every D2xx method goes through here, so a function that was not found, or a table emptied by
// Release, gives FT_OTHER_ERROR instead of a jump through a null pointer.
template <class Function, class... Args>
FT_STATUS call(Function* function, Args... args) {
  return function != nullptr ? function(args...) : FT_OTHER_ERROR;
}

// A configured path wins. Otherwise the file name is appended to module_directory() as it stands,
// so that result has to end with its own separator.
std::string library_path() {
  const std::string configured = KVLGetSettings().usb_library;
  return configured.empty() ? module_directory() + "libkavlink_d2xx.so" : configured;
}

class UsbTransport : public KvlTransport {
 public:
  // Takes over the use counted by D2xx::Acquire; the destructor returns it, so exactly one
  // transport may be built for each successful Acquire.
  UsbTransport(D2xx* d2xx, std::string name) : d2xx_(d2xx), name_(std::move(name)) {}

  ~UsbTransport() override {
    // Held across both steps so that no other port opens or closes in between; Release locks the
    // same mutex again, which is why it is recursive. Close must come first, because Release may
    // unload the code it calls.
    std::lock_guard<std::recursive_mutex> library(g_loader.mutex);
    if (handle_ != nullptr) (void)d2xx_->Close(handle_);  // nothing is left to do about a failed close
    D2xx::Release();
  }

  // Returns false at the first step that matters and leaves the cleaning up to the destructor. For
  // "usb2:9600,n,8,1" the number after the prefix gives device index 1, and the text after the
  // colon goes to kvl_usb_setup.
  bool Open(int flow) {
    std::lock_guard<std::recursive_mutex> library(g_loader.mutex);
    const std::size_t colon = name_.find(':');
    const std::size_t prefix = std::tolower(static_cast<unsigned char>(name_[0])) == 'u' ? 3 : 4;  // "usb", "ftdi"
    // Ports count from 1 and the library's devices from 0; atoi stops at the colon.
    const int index = std::atoi(name_.c_str() + prefix) - 1;
    // A local receives the handle so that handle_ stays null after a failed open and the
    // destructor does not close it.
    FT_HANDLE handle = nullptr;
    if (d2xx_->Open(index, &handle) != FT_OK) return false;
    handle_ = handle;
    // A converter that refuses the reset or the time-outs still carries bytes.
    (void)d2xx_->ResetDevice(handle_);
    (void)d2xx_->SetTimeouts(handle_, 5000, 1000);
    unsigned short value = FT_FLOW_NONE;
    if ((flow & KVL_FLOW_DTRDSR) != 0) {
      value = FT_FLOW_DTR_DSR;
      YDbgTrace("kvlUSB: Unsupported flowctrl(dtr/dsr)\n");
    }
    // The device takes a single mode, so RTS/CTS replaces DTR/DSR when both are asked for.
    if ((flow & KVL_FLOW_RTSCTS) != 0) value = FT_FLOW_RTS_CTS;
    if ((flow & KVL_FLOW_XONXOFF) != 0)
      YDbgTrace("kvlUSB: Unsupported flowctrl(xon/xoff)\n");
    else if (d2xx_->SetFlowControl(handle_, value, 0, 0) != FT_OK)
      return false;
    // Without settings in the name, the line speed and format are not set here.
    if (colon == std::string::npos) return true;
    unsigned long baud = 0;
    unsigned char word_length = 0;
    unsigned char stop_bits = 0;
    unsigned char parity = 0;
    if (!kvl_usb_setup(name_.substr(colon + 1), &baud, &word_length, &stop_bits, &parity)) return false;
    return d2xx_->SetBaudRate(handle_, baud) == FT_OK &&
           d2xx_->SetDataCharacteristics(handle_, word_length, stop_bits, parity) == FT_OK;
  }

  // Asking for the queue length first keeps an empty queue from holding the caller in Read for the
  // time-out set in Open; false means either no byte waiting or a failed call.
  bool ReadByte(unsigned char* byte) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t waiting = 0;
    uint32_t read = 0;
    return d2xx_->GetQueueStatus(handle_, &waiting) == FT_OK && waiting > 0 &&
           d2xx_->Read(handle_, byte, 1, &read) == FT_OK && read == 1;
  }

  // May return less than n, so callers have to check the count; a failed call counts as 0 bytes
  // written.
  int Write(const unsigned char* bytes, int n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t written = 0;
    if (d2xx_->Write(handle_, bytes, static_cast<uint32_t>(n), &written) != FT_OK) return 0;
    return static_cast<int>(written);
  }

  // Drops only received bytes; output still waiting to be sent is not touched.
  bool Purge() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return d2xx_->Purge(handle_, FT_PURGE_RX) == FT_OK;
  }

  // Each call stands before "&& ok", so a failure does not stop the remaining lines from being
  // tried. If a line is both set and cleared in flags, the clear comes last and decides.
  bool SetLines(int flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bool ok = true;
    if ((flags & KVL_SET_DTR) != 0) ok = d2xx_->SetDtr(handle_) == FT_OK && ok;
    if ((flags & KVL_CLR_DTR) != 0) ok = d2xx_->ClrDtr(handle_) == FT_OK && ok;
    if ((flags & KVL_SET_RTS) != 0) ok = d2xx_->SetRts(handle_) == FT_OK && ok;
    if ((flags & KVL_CLR_RTS) != 0) ok = d2xx_->ClrRts(handle_) == FT_OK && ok;
    return ok;
  }

  // The high four bits are the present line states and the low four mark which of them changed
  // since the last query. With 0x10 before and 0x30 now, the changed bit 0x20 shifts to 0x02 and
  // the result is 0x32. The first query compares with 0, so lines already on are reported as
  // changed.
  bool GetModemStatus(int* bits) override {
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned long status = 0;
    if (d2xx_->GetModemStatus(handle_, &status) != FT_OK) return false;
    const int now = static_cast<int>(status & 0xF0);
    *bits = now | (((now ^ previous_) >> 4) & 0x0F);
    // Updated only after a successful query, so a failed one loses no change.
    previous_ = now;
    return true;
  }

 private:
  // Points at the loader's shared table and is not owned.
  D2xx* d2xx_;
  std::string name_;
  FT_HANDLE handle_ = nullptr;
  // Serialises calls on this handle. Open and the destructor do not take it, so they must not
  // overlap with the other operations; kvl_open_usb ensures this for Open by handing the port out
  // afterwards.
  std::mutex mutex_;
  int previous_ = 0;  // guarded by mutex_: the modem bits of the last query
};

}  // namespace

// The path counts only for the first user; later callers share the library already loaded,
// whatever path they pass. A failed load leaves the count at 0, so the next call tries again.
D2xx* D2xx::Acquire(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(g_loader.mutex);
  if (g_loader.users == 0) {
    g_loader.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_loader.library == nullptr) {
      YDbgTrace("kvlUSB: %s\n", ::dlerror());
      return nullptr;
    }
    D2xx& f = g_loader.functions;
    g_loader.Find(&f.open_, "FT_Open");
    g_loader.Find(&f.close_, "FT_Close");
    g_loader.Find(&f.read_, "FT_Read");
    g_loader.Find(&f.write_, "FT_Write");
    g_loader.Find(&f.set_baud_rate_, "FT_SetBaudRate");
    g_loader.Find(&f.set_data_characteristics_, "FT_SetDataCharacteristics");
    g_loader.Find(&f.set_flow_control_, "FT_SetFlowControl");
    g_loader.Find(&f.reset_device_, "FT_ResetDevice");
    g_loader.Find(&f.set_dtr_, "FT_SetDtr");
    g_loader.Find(&f.clr_dtr_, "FT_ClrDtr");
    g_loader.Find(&f.set_rts_, "FT_SetRts");
    g_loader.Find(&f.clr_rts_, "FT_ClrRts");
    g_loader.Find(&f.get_modem_status_, "FT_GetModemStatus");
    g_loader.Find(&f.purge_, "FT_Purge");
    g_loader.Find(&f.set_timeouts_, "FT_SetTimeouts");
    g_loader.Find(&f.get_queue_status_, "FT_GetQueueStatus");
  }
  ++g_loader.users;
  return &g_loader.functions;
}

void D2xx::Release() {
  std::lock_guard<std::recursive_mutex> lock(g_loader.mutex);
  // The test for 0 comes first so that an extra Release cannot take the count below zero.
  if (g_loader.users == 0 || --g_loader.users > 0) return;
  // Cleared before unloading so that no pointer into the unmapped library remains.
  g_loader.functions = D2xx{};
  ::dlclose(g_loader.library);
  g_loader.library = nullptr;
}

FT_STATUS D2xx::Open(int device, FT_HANDLE* handle) const { return call(open_, device, handle); }
FT_STATUS D2xx::Close(FT_HANDLE handle) const { return call(close_, handle); }
FT_STATUS D2xx::Read(FT_HANDLE handle, void* buffer, uint32_t n, uint32_t* read) const {
  return call(read_, handle, buffer, n, read);
}
FT_STATUS D2xx::Write(FT_HANDLE handle, const void* buffer, uint32_t n, uint32_t* written) const {
  return call(write_, handle, buffer, n, written);
}
FT_STATUS D2xx::SetBaudRate(FT_HANDLE handle, unsigned long baud) const { return call(set_baud_rate_, handle, baud); }
FT_STATUS D2xx::SetDataCharacteristics(FT_HANDLE handle, unsigned char word_length, unsigned char stop_bits,
                                       unsigned char parity) const {
  return call(set_data_characteristics_, handle, word_length, stop_bits, parity);
}
FT_STATUS D2xx::SetFlowControl(FT_HANDLE handle, unsigned short flow, unsigned char xon, unsigned char xoff) const {
  return call(set_flow_control_, handle, flow, xon, xoff);
}
FT_STATUS D2xx::ResetDevice(FT_HANDLE handle) const { return call(reset_device_, handle); }
FT_STATUS D2xx::SetDtr(FT_HANDLE handle) const { return call(set_dtr_, handle); }
FT_STATUS D2xx::ClrDtr(FT_HANDLE handle) const { return call(clr_dtr_, handle); }
FT_STATUS D2xx::SetRts(FT_HANDLE handle) const { return call(set_rts_, handle); }
FT_STATUS D2xx::ClrRts(FT_HANDLE handle) const { return call(clr_rts_, handle); }
FT_STATUS D2xx::GetModemStatus(FT_HANDLE handle, unsigned long* status) const {
  return call(get_modem_status_, handle, status);
}
FT_STATUS D2xx::Purge(FT_HANDLE handle, unsigned long mask) const { return call(purge_, handle, mask); }
FT_STATUS D2xx::SetTimeouts(FT_HANDLE handle, unsigned long read_ms, unsigned long write_ms) const {
  return call(set_timeouts_, handle, read_ms, write_ms);
}
FT_STATUS D2xx::GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) const {
  return call(get_queue_status_, handle, waiting);
}

// Fields that sscanf does not reach keep their zero, and zero fails each check below, so "9600,n"
// is refused for its data bits. "9600,e,7,2" gives 9600, 7 data bits, even parity and two stop
// bits. The outputs are complete only on true: *parity may already be written when a later check
// fails.
bool kvl_usb_setup(const std::string& settings, unsigned long* baud, unsigned char* word_length,
                   unsigned char* stop_bits, unsigned char* parity) {
  long rate = 0;
  char parity_char = 0;
  int data_bits = 0;
  int stop = 0;
  (void)std::sscanf(settings.c_str(), "%ld,%c,%d,%d", &rate, &parity_char, &data_bits, &stop);  // checked below
  static constexpr long kBauds[] = {300,   600,   1200,  2400,   4800,   9600,   14400,
                                    19200, 38400, 57600, 115200, 230400, 460800, 921600};
  if (std::find(std::begin(kBauds), std::end(kBauds), rate) == std::end(kBauds)) {
    YDbgTrace("kvlUSB: Unsupported baudrate(%ld)\n", rate);
    return false;
  }
  switch (std::toupper(static_cast<unsigned char>(parity_char))) {
    case 'N':
      *parity = FT_PARITY_NONE;
      break;
    case 'O':
      *parity = FT_PARITY_ODD;
      break;
    case 'E':
      *parity = FT_PARITY_EVEN;
      break;
    default:
      YDbgTrace("kvlUSB: Unsupported parity(%c)\n", parity_char);
      return false;
  }
  if (data_bits < 5 || data_bits > 8) {
    YDbgTrace("kvlUSB: Unsupported databits(%d)\n", data_bits);
    return false;
  }
  if (stop != 1 && stop != 2) {
    YDbgTrace("kvlUSB: Unsupported stopbits(%d)\n", stop);
    return false;
  }
  *baud = static_cast<unsigned long>(rate);
  *word_length = static_cast<unsigned char>(data_bits);
  *stop_bits = stop == 1 ? FT_STOP_BITS_1 : FT_STOP_BITS_2;
  return true;
}

// Returns null when the library does not load or the port cannot be set up.
std::unique_ptr<KvlTransport> kvl_open_usb(const KVL_PORT_CONFIG& config) {
  D2xx* d2xx = D2xx::Acquire(library_path());
  if (d2xx == nullptr) return nullptr;
  auto port = std::make_unique<UsbTransport>(d2xx, config.name);
  if (!port->Open(config.flow)) return nullptr;  // the destructor closes the device and releases the library
  return port;
}
