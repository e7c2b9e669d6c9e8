// Reading WebSocket connections within the frame's read budget: the frames
// of a WebSocket server's client and the messages a script's WebSocket
// client gathered. Every framed packet inside a message counts against the
// budget on its own; what is left of a message waits for later frames.
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/SocketReading.h"

#include <algorithm>

namespace {

void LogWsBudget(CSocket& socket)
{
    NetLog_BoundOnce(socket.boundsLogged, kBoundReadUnits,
                     "Socket(%d): read budget of %zu packets a frame reached, the rest waits for later frames\n",
                     socket.id, kReadBudgetUnits);
}

// Routes [bytes, bytes + count) of a message within `budget`, which shrinks
// by what was routed; the rest stays in the packet reader as a backlog.
// False when a unit ended the socket or the framing's limits were broken.
bool RouteWithin(CSocket& socket, const uint8_t* bytes, size_t count, UnitRoute route, size_t& budget)
{
    size_t units = 0;
    const bool alive = Socket_RouteUnits(socket, bytes, bytes + count, route, &units, budget);
    budget -= std::min(units, budget);
    if (socket.reader.backlog) LogWsBudget(socket);
    else socket.messageType = 0;
    return alive;
}

// The packets left of a message from an earlier frame go first; the
// message's type was kept with them.
bool RouteKeptMessage(CSocket& socket, UnitRoute route, size_t& budget)
{
    if (!socket.reader.backlog || budget == 0) return true;
    return RouteWithin(socket, nullptr, 0, route, budget);
}

bool RouteWsMessage(CSocket& socket, const WsFrameResult& message, UnitRoute route, size_t& budget)
{
    socket.messageType = message.text ? 2 : 1;
    return RouteWithin(socket, message.data, size_t(message.length), route, budget);
}

void SendClose(CSocket& socket, int code)
{
    const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code & 0xFF)};
    std::vector<uint8_t> frame;
    WebSocket_AppendFrame(frame, kWsClose, status, code >= 0 ? 2 : 0, nullptr);
    socket.SendAll(frame.data(), frame.size());
}

// The peer's close is answered with its status; nothing it sends after is
// delivered, and the connection ends once the answer has left.
bool TakeClose(CSocket& socket, const WsFrameResult& frame)
{
    if (frame.closeCode >= 0)
        NetLog_Remote("Socket(%d): Connection closed, error code %d.\n", socket.id, frame.closeCode);
    else NetLog_Remote("Socket(%d): Connection closed, no error.\n", socket.id);
    SendClose(socket, frame.closeCode);
    socket.frames.closing = true;
    // Due every frame until the answer is out (what comes is not read).
    socket.frames.backlog = true;
    return socket.SendQueued() > 0;
}

// One pong a frame, with the last ping's payload: a peer that floods pings
// gets no more answers than frames.
bool AnswerPing(CSocket& socket)
{
    WebSocketFrameReader& frames = socket.frames;
    if (!frames.pongDue) return true;
    frames.pongDue = false;
    std::vector<uint8_t> pong;
    WebSocket_AppendFrame(pong, kWsPong, frames.pong.data(), frames.pong.size(), nullptr);
    if (socket.SendAll(pong.data(), pong.size())) return true;
    NetLog_Remote("Socket(%d): %zu bytes still wait to go (limit %zu), the pong does not fit: connection closed\n",
                  socket.id, socket.SendQueued(), kMaxSendQueue);
    return false;
}

bool ReadServerFrames(CSocket& socket, uint8_t* begin, uint8_t* end, UnitRoute route, size_t& budget)
{
    WebSocketFrameReader& frames = socket.frames;
    if (frames.closing) return socket.SendQueued() > 0;
    if (!RouteKeptMessage(socket, route, budget)) return !socket.reader.overLimit;
    if (socket.reader.backlog || budget == 0) {
        if (begin != end) WebSocket_KeepRest(frames, begin, end);
        return true;
    }
    frames.backlog = false;
    while (true) {
        const WsFrameResult frame = WebSocket_NextFrame(frames, begin, end);
        switch (frame.kind) {
        case WsFrame::None: return true;
        case WsFrame::Message:
            if (!RouteWsMessage(socket, frame, route, budget)) return !socket.reader.overLimit;
            // What the budget left of it waits in the packet reader.
            WebSocket_ReleaseMessage(frames);
            if (budget > 0 && !socket.reader.backlog) break;
            if (begin != end) WebSocket_KeepRest(frames, begin, end);
            return true;
        case WsFrame::Ping:
            frames.pong.assign(frame.data, frame.data + frame.length);
            frames.pongDue = true;
            break;
        case WsFrame::Pong: break;
        case WsFrame::Close: return TakeClose(socket, frame);
        case WsFrame::Unknown:
            WebSocket_LogUnknown(socket.id, frame);
            return true;
        case WsFrame::TooLarge:
            WebSocket_LogTooLarge(socket.id, frame);
            return false;
        case WsFrame::ProtocolError:
            WebSocket_LogProtocolError(socket.id, frame);
            SendClose(socket, frame.failCode);
            return false;
        }
    }
}

}  // namespace

bool Socket_ReadWebSocketFrames(CSocket& socket, uint8_t* begin, uint8_t* end, UnitRoute route, size_t unitBudget,
                                size_t* routed)
{
    size_t budget = unitBudget;
    const bool alive = ReadServerFrames(socket, begin, end, route, budget);
    if (routed) *routed = unitBudget - budget;
    return AnswerPing(socket) && alive;
}

bool Socket_ProcessWebSocketClient(CSocket& socket, UnitRoute route)
{
    if (!socket.webSocketClient) return false;
    WebSocketClient& client = *socket.webSocketClient;
    client.AllowReading(kReadBudgetBytes);
    size_t budget = kReadBudgetUnits;
    if (!RouteKeptMessage(socket, route, budget)) return true;
    // While a message's packets wait, nothing is received, but sends go on.
    if (socket.reader.backlog) client.SendPending();
    WsFrameResult message;
    message.kind = WsFrame::Message;
    // Even empty messages count, so a flood of them ends the frame's reading.
    for (size_t messages = 0; messages < kReadBudgetUnits && budget > 0 && !socket.reader.backlog; ++messages) {
        const uint8_t* bytes = nullptr;
        size_t count = 0;
        if (!client.Receive(&bytes, &count, &message.text)) break;
        message.data = bytes;
        message.length = count;
        const size_t before = budget;
        if (!RouteWsMessage(socket, message, route, budget)) break;
        if (before == budget) NetLog_Remote("Got a WebSocket message, but UnpackVXS() didn't like it, dropping!\n");
    }
    return true;
}

static_assert(kWsClientSendQueue == kMaxSendQueue, "a WebSocket client holds what the other stream sockets hold");
