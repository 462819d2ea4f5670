#pragma once
// The D2XX-shaped library behind kavlink's USB ports: loaded when the first USB port opens,
// unloaded when the last one closes. Functions are looked up by name; one the library lacks
// answers FT_OTHER_ERROR.
#include <string>

#include "wizard/lib/d2xx/d2xx.h"

class D2xx {
 public:
  // Loads the library at path (or counts one more user of the loaded one); null when it does
  // not load. Every successful call is matched by one Release.
  static D2xx* Acquire(const std::string& path);
  static void Release();

  FT_STATUS Open(int device, FT_HANDLE* handle) const;
  FT_STATUS Close(FT_HANDLE handle) const;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t n, uint32_t* read) const;
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t n, uint32_t* written) const;
  FT_STATUS SetBaudRate(FT_HANDLE handle, unsigned long baud) const;
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, unsigned char word_length, unsigned char stop_bits,
                                   unsigned char parity) const;
  FT_STATUS SetFlowControl(FT_HANDLE handle, unsigned short flow, unsigned char xon, unsigned char xoff) const;
  FT_STATUS ResetDevice(FT_HANDLE handle) const;
  FT_STATUS SetDtr(FT_HANDLE handle) const;
  FT_STATUS ClrDtr(FT_HANDLE handle) const;
  FT_STATUS SetRts(FT_HANDLE handle) const;
  FT_STATUS ClrRts(FT_HANDLE handle) const;
  FT_STATUS GetModemStatus(FT_HANDLE handle, unsigned long* status) const;
  FT_STATUS Purge(FT_HANDLE handle, unsigned long mask) const;
  FT_STATUS SetTimeouts(FT_HANDLE handle, unsigned long read_ms, unsigned long write_ms) const;
  FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) const;

 private:
  friend struct D2xxLoader;
  decltype(&FT_Open) open_ = nullptr;
  decltype(&FT_Close) close_ = nullptr;
  decltype(&FT_Read) read_ = nullptr;
  decltype(&FT_Write) write_ = nullptr;
  decltype(&FT_SetBaudRate) set_baud_rate_ = nullptr;
  decltype(&FT_SetDataCharacteristics) set_data_characteristics_ = nullptr;
  decltype(&FT_SetFlowControl) set_flow_control_ = nullptr;
  decltype(&FT_ResetDevice) reset_device_ = nullptr;
  decltype(&FT_SetDtr) set_dtr_ = nullptr;
  decltype(&FT_ClrDtr) clr_dtr_ = nullptr;
  decltype(&FT_SetRts) set_rts_ = nullptr;
  decltype(&FT_ClrRts) clr_rts_ = nullptr;
  decltype(&FT_GetModemStatus) get_modem_status_ = nullptr;
  decltype(&FT_Purge) purge_ = nullptr;
  decltype(&FT_SetTimeouts) set_timeouts_ = nullptr;
  decltype(&FT_GetQueueStatus) get_queue_status_ = nullptr;
};

// Reads USB settings "<baud>,<parity>,<data bits>,<stop bits>" into D2XX values; false (after
// a trace line) for what the converters cannot do.
bool kvl_usb_setup(const std::string& settings, unsigned long* baud, unsigned char* word_length,
                   unsigned char* stop_bits, unsigned char* parity);
