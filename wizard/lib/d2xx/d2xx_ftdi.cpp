// The D2XX-shaped functions over libftdi1, built as the shared library kavlink loads when a
// port string names a USB port; a machine without libftdi1 only loses the USB ports.
#include <ftdi.h>

#include <cstring>
#include <vector>

#include "wizard/lib/d2xx/d2xx.h"

namespace {

// libftdi1 has no count of waiting bytes: what a read brought in waits here for FT_Read.
struct Device {
  // Owned by the Device from FT_Open until FT_Close frees it.
  ftdi_context* context;
  // Bytes already taken from the converter, oldest first. fill appends, FT_Read takes from the
  // front, and a reset or a receive purge empties it.
  std::vector<unsigned char> waiting;
};

// A handle is the Device pointer itself, so a null handle gives a null Device, which each caller
// tests for.
Device* device_of(FT_HANDLE handle) { return static_cast<Device*>(handle); }

// libftdi1 reports errors as negative numbers; zero and byte counts are successes.
FT_STATUS status_of(int result) { return result >= 0 ? FT_OK : FT_IO_ERROR; }

// Makes one read of at most 512 bytes and appends what came. Nothing received is a success too,
// and after an error the bytes already waiting are kept.
FT_STATUS fill(Device* device) {
  unsigned char chunk[512];
  const int got = ftdi_read_data(device->context, chunk, sizeof chunk);
  if (got < 0) return FT_IO_ERROR;
  device->waiting.insert(device->waiting.end(), chunk, chunk + got);
  return FT_OK;
}

// DTR or RTS (set: ftdi_setdtr or ftdi_setrts) on (1) or off (0).
FT_STATUS set_line(FT_HANDLE handle, int (*set)(ftdi_context*, int), int state) {
  // The null test stands here for all four DTR and RTS functions.
  Device* device = device_of(handle);
  return device == nullptr ? FT_INVALID_HANDLE : status_of(set(device->context, state));
}

}  // namespace

extern "C" {

// Opens the converter at the given place, counted from 0, in libftdi1's list of those found. The
// handle is written on success alone.
FT_STATUS FT_Open(int index, FT_HANDLE* handle) {
  if (handle == nullptr || index < 0) return FT_INVALID_PARAMETER;
  ftdi_context* context = ftdi_new();
  if (context == nullptr) return FT_OTHER_ERROR;
  ftdi_device_list* devices = nullptr;
  // Vendor and product 0 find the usual FTDI converters.
  const int found = ftdi_usb_find_all(context, &devices, 0, 0);
  ftdi_device_list* entry = devices;
  for (int i = 0; entry != nullptr && i < index; ++i) entry = entry->next;
  // With two converters found, index 1 opens the second and index 2 fails here without an attempt
  // to open. A failed search gives a negative count and fails the same way.
  const bool opened = found > index && entry != nullptr && ftdi_usb_open_dev(context, entry->dev) == 0;
  // The list is freed after the opening, because entry->dev belongs to it.
  ftdi_list_free(&devices);
  if (!opened) {
    // No Device exists yet to own the context, so it is freed here.
    ftdi_free(context);
    return FT_DEVICE_NOT_FOUND;
  }
  *handle = new Device{context, {}};
  return FT_OK;
}

// Closes the USB device before freeing the context it needs for that. The handle is dangling
// afterwards and must not be used again.
FT_STATUS FT_Close(FT_HANDLE handle) {
  Device* device = device_of(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  ftdi_usb_close(device->context);
  ftdi_free(device->context);
  delete device;
  return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t n, uint32_t* read) {
  Device* device = device_of(handle);
  if (device == nullptr || read == nullptr) return FT_INVALID_HANDLE;
  // Asks the converter at most once, and not at all when enough bytes wait. A short read is thus a
  // success with fewer bytes than n, and callers must look at *read.
  if (device->waiting.size() < n && fill(device) != FT_OK) return FT_IO_ERROR;
  // With 100 bytes waiting, n = 600 and a full fill of 512, 612 are there: 600 are handed out and
  // 12 stay for the next read.
  const uint32_t taken = device->waiting.size() < n ? static_cast<uint32_t>(device->waiting.size()) : n;
  std::memcpy(buffer, device->waiting.data(), taken);
  device->waiting.erase(device->waiting.begin(), device->waiting.begin() + taken);
  *read = taken;
  return FT_OK;
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t n, uint32_t* written) {
  Device* device = device_of(handle);
  if (device == nullptr || written == nullptr) return FT_INVALID_HANDLE;
  // The result is the number of bytes sent or a negative error; an error is reported as 0 bytes
  // written, together with FT_IO_ERROR.
  const int sent = ftdi_write_data(device->context, static_cast<const unsigned char*>(buffer), static_cast<int>(n));
  *written = sent > 0 ? static_cast<uint32_t>(sent) : 0;
  return status_of(sent);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, unsigned long baud) {
  Device* device = device_of(handle);
  return device == nullptr ? FT_INVALID_HANDLE : status_of(ftdi_set_baudrate(device->context, static_cast<int>(baud)));
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, unsigned char word_length, unsigned char stop_bits,
                                    unsigned char parity) {
  Device* device = device_of(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // D2XX and libftdi1 number word length, stop bits and parity alike.
  return status_of(ftdi_set_line_property(device->context, static_cast<ftdi_bits_type>(word_length),
                                          static_cast<ftdi_stopbits_type>(stop_bits),
                                          static_cast<ftdi_parity_type>(parity)));
}

FT_STATUS FT_SetFlowControl(FT_HANDLE handle, unsigned short flow, unsigned char /*xon*/, unsigned char /*xoff*/) {
  Device* device = device_of(handle);
  // D2XX's flow values are libftdi1's SIO_ handshake values.
  return device == nullptr ? FT_INVALID_HANDLE : status_of(ftdi_setflowctrl(device->context, flow));
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
  Device* device = device_of(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // Bytes read before the reset go as well, even if the reset itself then fails.
  device->waiting.clear();
  return status_of(ftdi_usb_reset(device->context));
}

FT_STATUS FT_SetDtr(FT_HANDLE handle) { return set_line(handle, ftdi_setdtr, 1); }
FT_STATUS FT_ClrDtr(FT_HANDLE handle) { return set_line(handle, ftdi_setdtr, 0); }
FT_STATUS FT_SetRts(FT_HANDLE handle) { return set_line(handle, ftdi_setrts, 1); }
FT_STATUS FT_ClrRts(FT_HANDLE handle) { return set_line(handle, ftdi_setrts, 0); }

FT_STATUS FT_GetModemStatus(FT_HANDLE handle, unsigned long* status) {
  Device* device = device_of(handle);
  if (device == nullptr || status == nullptr) return FT_INVALID_HANDLE;
  // Starts at zero so that the caller gets a defined value when the poll fails.
  unsigned short lines = 0;
  // The first byte carries CTS 0x10, DSR 0x20, RI 0x40 and DCD 0x80, as D2XX has them.
  const int result = ftdi_poll_modem_status(device->context, &lines);
  *status = lines;
  return status_of(result);
}

FT_STATUS FT_Purge(FT_HANDLE handle, unsigned long mask) {
  Device* device = device_of(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  int result = 0;
  // Received bytes sit in two places, here and in the converter, and both are emptied; otherwise
  // the next FT_Read would still return old data.
  if ((mask & FT_PURGE_RX) != 0) {
    device->waiting.clear();
    result = ftdi_tciflush(device->context);
  }
  // Skipped after a failed receive purge, so that its error is the one returned. A mask with
  // neither bit does nothing and succeeds.
  if ((mask & FT_PURGE_TX) != 0 && result >= 0) result = ftdi_tcoflush(device->context);
  return status_of(result);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, unsigned long read_ms, unsigned long write_ms) {
  Device* device = device_of(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // These are fields of the context that later transfers read, so nothing is sent to the converter
  // and the call cannot fail here.
  device->context->usb_read_timeout = static_cast<int>(read_ms);
  device->context->usb_write_timeout = static_cast<int>(write_ms);
  return FT_OK;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
  Device* device = device_of(handle);
  if (device == nullptr || waiting == nullptr) return FT_INVALID_HANDLE;
  // Counting means fetching: up to 512 new bytes move into waiting, where FT_Read finds them, so
  // none are lost. If the fetch fails, the count still covers the bytes held before.
  const FT_STATUS status = fill(device);
  *waiting = static_cast<uint32_t>(device->waiting.size());
  return status;
}

}  // extern "C"
