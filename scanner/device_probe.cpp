#include "scanner/device_probe.h"

#include "scanner/rest_probe.h"
#include "scanner/status_probe.h"

void ProbeDevice(const ProbeTarget& target, DeviceRecord& record) {
  // The record says what was found, also after a refused login.
  if (!ProbeHtmlDevice(target, record)) (void)ProbeRestDevice(target, record);
}
