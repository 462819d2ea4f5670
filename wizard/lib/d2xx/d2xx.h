#pragma once
// The D2XX-shaped functions kavlink's USB ports call, as the loaded library exports them by
// name: our shim over libftdi1 (d2xx_ftdi.cpp) in the product, a test double in the tests.
#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = unsigned long;

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INVALID_PARAMETER = 6,
  FT_OTHER_ERROR = 18,
};

enum : unsigned short {
  FT_FLOW_NONE = 0x0000,
  FT_FLOW_RTS_CTS = 0x0100,
  FT_FLOW_DTR_DSR = 0x0200,
  FT_FLOW_XON_XOFF = 0x0400,
};

enum : unsigned char {
  FT_BITS_5 = 5,
  FT_BITS_6 = 6,
  FT_BITS_7 = 7,
  FT_BITS_8 = 8,
  FT_STOP_BITS_1 = 0,
  FT_STOP_BITS_2 = 2,
  FT_PARITY_NONE = 0,
  FT_PARITY_ODD = 1,
  FT_PARITY_EVEN = 2,
};

enum : unsigned long {
  FT_PURGE_RX = 1,
  FT_PURGE_TX = 2,
};

extern "C" {
FT_STATUS FT_Open(int device, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t n, uint32_t* read);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t n, uint32_t* written);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, unsigned long baud);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, unsigned char word_length, unsigned char stop_bits,
                                    unsigned char parity);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, unsigned short flow, unsigned char xon, unsigned char xoff);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_SetDtr(FT_HANDLE handle);
FT_STATUS FT_ClrDtr(FT_HANDLE handle);
FT_STATUS FT_SetRts(FT_HANDLE handle);
FT_STATUS FT_ClrRts(FT_HANDLE handle);
// Bits 0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD; the line status in the next byte.
FT_STATUS FT_GetModemStatus(FT_HANDLE handle, unsigned long* status);
FT_STATUS FT_Purge(FT_HANDLE handle, unsigned long mask);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, unsigned long read_ms, unsigned long write_ms);
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* waiting);
}
