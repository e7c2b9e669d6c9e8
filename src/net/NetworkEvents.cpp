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

// The data event's keys, made once, and its four shapes (with or without
// "server" and "message_type"): events come many a frame.
struct DataEventKeys {
    DSMapKey type{"type"}, id{"id"}, size{"size"}, server{"server"}, buffer{"buffer"}, ip{"ip"}, port{"port"},
        messageType{"message_type"};
};

DSMapShape& DataShape(bool withServer, bool withMessageType)
{
    static const DataEventKeys& k = *new DataEventKeys;
    static DSMapShape* const shapes[4] = {
        new DSMapShape({&k.type, &k.id, &k.size, &k.buffer, &k.ip, &k.port}),
        new DSMapShape({&k.type, &k.id, &k.size, &k.server, &k.buffer, &k.ip, &k.port}),
        new DSMapShape({&k.type, &k.id, &k.size, &k.buffer, &k.ip, &k.port, &k.messageType}),
        new DSMapShape({&k.type, &k.id, &k.size, &k.server, &k.buffer, &k.ip, &k.port, &k.messageType}),
    };
    return *shapes[(withServer ? 1 : 0) + (withMessageType ? 2 : 0)];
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
    // The values in the order of the shape's keys.
    RValue values[8];
    int32_t n = 0;
    values[n++] = Number(kNetData);
    values[n++] = Number(socketId);
    values[n++] = Number(count);
    if (serverId >= 0) values[n++] = Number(serverId);
    // The buffer's value is a typed reference.
    values[n] = Number(0);
    Buffer_SetRef(values[n++], bufferId);
    values[n++] = ip;
    values[n++] = Number(port);
    if (messageType) values[n++] = Number(messageType);
    const int32_t map = DataShape(serverId >= 0, messageType != 0).Create(values);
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
