/*
 * Turns connects, disconnects, received data and connect results into maps and posts them as
 * asynchronous events. Data events are posted at once unless a NetworkEventBatch is open on the
 * calling thread; then they gather in t_batch until the outermost batch ends. The two connect
 * functions empty that list before their own post, which keeps the order of arrival.
 */
#include "net/NetworkEvents.h"

#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "vm/ValueMakers.h"
#include "world/AsyncPost.h"
#include "world/AsyncRequest.h"

#include <exception>
#include <vector>

namespace {

struct WaitingData {
    int32_t socketId, serverId, bufferId, count, port, messageType;
    RValue ip;  // a counted copy: the socket's own may change before the post
};

struct Batch {
    int depth = 0;
    std::vector<WaitingData> waiting;
};

// Each thread has its own depth and list, so both are used without a lock and a batch holds back
// no other thread's events.
thread_local Batch t_batch;

void PostWaiting();

}  // namespace

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected)
{
    // An open batch stays open: the list is emptied here and later data events gather in it again.
    PostWaiting();
    const DSMapPair pairs[] = {{"type", double(connected ? kNetConnect : kNetDisconnect), nullptr},
                               {"id", double(serverId), nullptr},
                               {"socket", double(socketId), nullptr},
                               {"port", double(port), nullptr},
                               {"other_port", double(otherPort), nullptr},
                               {"ip", 0, ip}};
    // The 6 must match the number of rows in pairs.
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
    // A server's event with message type 0 gives 1 + 0 = 1, the seven keys with "server"; both
    // flags give 3, all eight keys.
    return *shapes[(withServer ? 1 : 0) + (withMessageType ? 2 : 0)];
}

RValue Number(double n) { return RValue{{n}, 0, RV_NUMBER}; }

}  // namespace

NetworkEventText::~NetworkEventText() { RValue_Free(&m_value); }

const RValue& NetworkEventText::Of(const std::string& text)
{
    // The kind is tested too because m_text starts out empty: a first call with an empty text
    // would compare equal and return the undefined value.
    if (m_value.kind == RV_UNDEFINED || text != m_text) {
        RValue_Free(&m_value);
        RValue_InitString(&m_value, text.c_str());
        m_text = text;
    }
    return m_value;
}

namespace {

void PostData(const WaitingData& e)
{
    // The values in the order of the shape's keys.
    RValue values[8];
    int32_t n = 0;
    values[n++] = Number(kNetData);
    values[n++] = Number(e.socketId);
    values[n++] = Number(e.count);
    // This test and the one for messageType must agree with the arguments of DataShape below, or
    // the values would shift against their keys. Server id 0 still gets its key.
    if (e.serverId >= 0) values[n++] = Number(e.serverId);
    // The buffer's value is a typed reference.
    values[n] = Number(0);
    Buffer_SetRef(values[n++], e.bufferId);
    values[n++] = e.ip;
    values[n++] = Number(e.port);
    if (e.messageType) values[n++] = Number(e.messageType);
    const int32_t map = DataShape(e.serverId >= 0, e.messageType != 0).Create(values);
    Async_PostEventWithBuffer(map, e.bufferId, kNetworkingEvent);
}

// Empties the waiting list however its walk ends.
class WaitingScope {
public:
    explicit WaitingScope(std::vector<WaitingData>& waiting) : m_waiting(waiting) {}
    ~WaitingScope()
    {
        for (WaitingData& e : m_waiting) RValue_Free(&e.ip);
        m_waiting.clear();
    }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

private:
    std::vector<WaitingData>& m_waiting;
};

void PostWaiting()
{
    std::vector<WaitingData>& waiting = t_batch.waiting;
    if (waiting.empty()) return;
    // Declared before the locks, so it ends after them: the entries are freed once both are
    // released. If a PostData throws, the entries after it are dropped unposted.
    WaitingScope emptied(waiting);
    // In the order in which each post takes them.
    AsyncListLockScope list;
    DSLockGuard structures;
    for (const WaitingData& e : waiting) PostData(e);
}

}  // namespace

NetworkEventBatch::NetworkEventBatch() : m_exceptions(std::uncaught_exceptions()) { ++t_batch.depth; }

NetworkEventBatch::~NetworkEventBatch() noexcept(false)
{
    if (--t_batch.depth > 0) return;
    // Compared with the count at construction, not with zero: a batch opened by a destructor while
    // one exception unwinds begins and ends at 1 and still posts normally.
    if (std::uncaught_exceptions() == m_exceptions) {
        PostWaiting();
        return;
    }
    // An exception passes already: what cannot be posted is lost with it.
    try {
        PostWaiting();
    } catch (...) {
    }
}

void Network_PostDataEvent(int32_t socketId, int32_t serverId, int32_t bufferId, int32_t count, const RValue& ip,
                           int32_t port, int32_t messageType)
{
    const WaitingData e{socketId, serverId, bufferId, count, port, messageType, ip};
    if (t_batch.depth == 0) return PostData(e);
    t_batch.waiting.push_back(e);
    // Replaces the ip that came with the pushed entry by a counted copy, which ~WaitingScope
    // frees.
    RValue_InitCopy(&t_batch.waiting.back().ip, &ip);
}

void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port)
{
    PostWaiting();
    const DSMapPair pairs[] = {{"type", double(kNetConnectResult), nullptr},
                               {"socket", double(socketId), nullptr},
                               {"id", double(socketId), nullptr},
                               {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
                               {"ip", 0, ip},
                               {"port", double(port), nullptr}};
    Async_PostEvent(DSMap_CreateFromPairs(6, pairs), kNetworkingEvent);
}
