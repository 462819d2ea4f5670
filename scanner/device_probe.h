#pragma once
// The product's probe of one host: the status page first, then the REST API.
#include "scanner/device_record.h"
#include "scanner/probe_settings.h"

void ProbeDevice(const ProbeTarget& target, DeviceRecord& record);
