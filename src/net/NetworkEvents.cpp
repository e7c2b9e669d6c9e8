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

// The data event's keys, made once: events come many a frame.
struct DataEventKeys {
    DSMapKey type{"type"}, id{"id"}, size{"size"}, server{"server"}, buffer{"buffer"}, ip{"ip"}, port{"port"},
        messageType{"message_type"};
};

const DataEventKeys& DataKeys()
{
    static const DataEventKeys& keys = *new DataEventKeys;
    return keys;
}

RValue Number(double n) { return RValue{{n}, 0, RV_NUMBER}; }

}  // namespace

NetworkEventText::~NetworkEventText() { RValue_Free(&m_value); }

const RValue& NetworkEventText::Of(const std::string& text)
{
    if (m_value.kind == RV_UNDEFINED || text != m_text) {
        RValue_Free(&m_value);
        RValue_InitString(&m_value, text.c_str());
        m_text = text;
    }
    return m_value;
}

void Network_PostDataEvent(int32_t socketId, int32_t serverId, int32_t bufferId, int32_t count, const RValue& ip,
                           int32_t port, int32_t messageType)
{
    const DataEventKeys& k = DataKeys();
    DSMapKeyedValue values[8];
    int32_t n = 0;
    values[n++] = {&k.type, Number(kNetData)};
    values[n++] = {&k.id, Number(socketId)};
    values[n++] = {&k.size, Number(count)};
    if (serverId >= 0) values[n++] = {&k.server, Number(serverId)};
    // The buffer's value is a typed reference.
    values[n] = {&k.buffer, Number(0)};
    Buffer_SetRef(values[n++].value, bufferId);
    values[n++] = {&k.ip, ip};
    values[n++] = {&k.port, Number(port)};
    if (messageType) values[n++] = {&k.messageType, Number(messageType)};
    Async_PostEventWithBuffer(DSMap_CreateFromKeyed(n, values), bufferId, kNetworkingEvent);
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
