#include "scanner/device_probe.h"

#include "scanner/rest_probe.h"
#include "scanner/status_probe.h"

void ProbeDevice(const ProbeTarget& target, DeviceRecord& record) {
  if (!ProbeHtmlDevice(target, record)) ProbeRestDevice(target, record);
}
