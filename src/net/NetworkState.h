// What the whole socket layer shares: the networking lock, the settings of
// network_set_config and the -networkdebug dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Taken before the asynchronous request list's lock; the same thread may
// take it again (a waiting connect polls the program's own servers).
std::recursive_mutex& Network_Lock();

struct NetworkSettings {
    int32_t connectTimeoutMillis = 50000;  // a connect and each handshake step
    bool asyncConnect = false;             // connects finish in the frame update
};
extern NetworkSettings g_NetworkSettings;

// With -networkdebug: the tag line and a hex dump of the bytes, 16 a line.
void Network_DebugDump(const char* tag, const uint8_t* bytes, size_t count);
void Network_HexDump(const uint8_t* bytes, size_t count);
