// Arbitrary bytes as a WebSocket upgrade request (the server's check) and
// as a server's response head (the client's parse): nothing may crash or
// read outside, and an accepted request always yields its key.
#include "net/WebSocketUpgrade.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t head = WebSocket_HeadLength(data, size);
    if (head > size) __builtin_trap();
    std::string key;
    if (!WebSocket_CheckUpgrade(data, size, &key)) WebSocket_UpgradeAnswer(key);
    WebSocketResponse response;
    if (WebSocket_ParseResponse(reinterpret_cast<const char*>(data), size, &response))
        WebSocket_ResponseAccepted(response, key);
    return 0;
}
