#include "wizard/lib/kavlink_detail.h"

std::unique_ptr<KvlTransport> kvl_open_net(const KVL_PORT_CONFIG&) { return nullptr; }
int KVLNetSetReconnect(int, int) { return 1; }
