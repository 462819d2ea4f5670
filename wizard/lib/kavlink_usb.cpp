#include "wizard/lib/kavlink_detail.h"

std::unique_ptr<KvlTransport> kvl_open_usb(const KVL_PORT_CONFIG&) { return nullptr; }
