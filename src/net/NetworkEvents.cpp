#include "net/NetworkEvents.h"

#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "vm/ValueMakers.h"
#include "world/AsyncPost.h"

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected)
{
    const DSMapPair pairs[] = {{"type", double(connected ? kNetConnect : kNetDisconnect), nullptr},
                               {"id", double(serverId), nullptr},
                               {"socket", double(socketId), nullptr},
                               {"port", double(port), nullptr},
                               {"other_port", double(otherPort), nullptr},
                               {"ip", 0, ip}};
    Async_PostEvent(DSMap_CreateFromPairs(6, pairs), kNetworkingEvent);
}

namespace {

// The buffer key's value is a typed reference, which the pair list cannot carry.
void AddBufferRef(int32_t map, int32_t bufferId)
{
    DSLockGuard lock;
    CDSMap* target = DSMap_Get(map);
    if (!target) return;
    RValue key = {{0.0}, 0, RV_UNDEFINED};
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&key, "buffer");
    Buffer_SetRef(value, bufferId);
    target->Add(&key, &value);
    RValue_Free(&key);
}

}  // namespace

void Network_PostDataEvent(int32_t socketId, int32_t serverId, int32_t bufferId, int32_t count, const char* ip,
                           int32_t port, int32_t messageType)
{
    const DSMapPair head[] = {{"type", double(kNetData), nullptr},
                              {"id", double(socketId), nullptr},
                              {"size", double(count), nullptr}};
    const int32_t map = DSMap_CreateFromPairs(3, head);
    if (serverId >= 0) DSMap_AddReal(map, "server", serverId);
    AddBufferRef(map, bufferId);
    DSMap_AddString(map, "ip", ip);
    DSMap_AddReal(map, "port", port);
    if (messageType) DSMap_AddReal(map, "message_type", messageType);
    Async_PostEventWithBuffer(map, bufferId, kNetworkingEvent);
}

void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port)
{
    const DSMapPair pairs[] = {{"type", double(kNetConnectResult), nullptr},
                               {"socket", double(socketId), nullptr},
                               {"id", double(socketId), nullptr},
                               {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
                               {"ip", 0, ip},
                               {"port", double(port), nullptr}};
    Async_PostEvent(DSMap_CreateFromPairs(6, pairs), kNetworkingEvent);
}
