// The server side of WebSocket connections: the upgrade request a client of
// a kind-6 server sends first, its check and answer, and the greeting that
// follows inside a binary frame.
#include "net/Handshake.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkState.h"
#include "net/SocketReading.h"
#include "net/SocketServer.h"
#include "net/WebSocketUpgrade.h"
#include "startup/GameSpeed.h"

#include <algorithm>
#include <cstring>

namespace {

// A refused request is shown up to this many bytes.
constexpr size_t kShownRequestBytes = 1024;

// Each byte gets a leading space, then the character itself from 0x20 to 0x7F or two hex digits
// otherwise, so "GE" followed by CR is logged as " G E 0d". Line breaks in the request therefore
// can't split the log line.
void ShowRequest(const std::vector<uint8_t>& request)
{
    std::string line = "Request data:";
    char item[8];
    const size_t shown = std::min(request.size(), kShownRequestBytes);
    for (size_t i = 0; i < shown; ++i) {
        const uint8_t byte = request[i];
        snprintf(item, sizeof item, byte >= 0x20 && byte <= 0x7F ? " %c" : " %02x", byte);
        line += item;
    }
    NetLog_Remote("%s\n", line.c_str());
}

}  // namespace

void CSocketServer::RefuseUpgrade(CSocket& client, const char* reason)
{
    NetLog_Remote("Socket(%d): WS handshake failed (%s).\n", client.id, reason);
    Drop(client, ClientDrop::kSilent);
}

// Gathers the request over as many reads as it takes. True means the client stays, whether it
// still waits for the blank line or has been upgraded.
bool CSocketServer::ProcessWebSocketUpgrade(CSocket& client, const uint8_t* bytes, size_t count)
{
    std::vector<uint8_t>& request = client.upgradeRequest;
    request.insert(request.end(), bytes, bytes + count);
    // Four bytes must be there before the method is judged, because WebSocket_CheckUpgrade expects
    // at least that many. A shorter start simply waits.
    if (request.size() >= 4 && memcmp(request.data(), "GET", 3) != 0) {
        NetLog_Remote("Socket(%d): WS handshake failed (%s).\n", client.id, "first packet isn't a HTTP request");
        ShowRequest(request);
        return Drop(client, ClientDrop::kSilent);
    }
    const size_t head = WebSocket_HeadLength(request.data(), request.size());
    // The bound holds however the request arrives, in pieces or whole.
    if ((head == 0 ? request.size() : head) > kUpgradeHeaderLimit) {
        RefuseUpgrade(client, "request headers too large");
        return false;
    }
    // No blank line yet: the bytes stay in upgradeRequest and the next read is appended to them.
    if (head == 0) return true;
    std::string key;
    if (const char* reason = WebSocket_CheckUpgrade(request.data(), head, &key)) {
        RefuseUpgrade(client, reason);
        return false;
    }
    const std::string answer = WebSocket_UpgradeAnswer(key);
    client.SendAll(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    NetLog_Remote("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client.id);
    // What lies behind the head is already WebSocket frames. It is copied out before the request
    // is emptied, since both share that buffer.
    std::vector<uint8_t> rest(request.begin() + long(head), request.end());
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(request);
    // The state is settled before the leftover frames are read. A raw server reports the
    // connection at once, while the other kind sends its greeting and waits for the answer.
    if (m_raw) {
        client.state = kStateConnected;
        Network_PostConnectEvent(id, client.id, client.port, client.otherPort, client.address.c_str(), true);
    } else {
        client.state = kStateAnswerAwaited;
        client.SendWebSocket(kGreeting, kGreetingSize, false, false);
    }
    // Frames sent right behind the request.
    if (!rest.empty() && !Socket_ReadWebSocketFrames(client, rest.data(), rest.data() + rest.size(), Server_RouteToOwner))
        Drop(client, ClientDrop::kGone);
    return client.drop == ClientDrop::kKeep;
}

// Both waiting states are measured from acceptedAt, so the upgrade and the greeting's answer share
// one time allowance instead of getting one each.
void CSocketServer::DropLateHandshakes()
{
    const int32_t millis = std::min(g_NetworkSettings.connectTimeoutMillis, kServerHandshakeLimitMillis);
    // Widened before multiplying: the limit is in thousandths of a millisecond, and 5000 ms
    // becomes 5000000. A client exactly at the limit is still kept.
    const int64_t limit = int64_t(millis) * 1000;
    const int64_t now = Timing_Time();
    for (CSocket* client : m_clients) {
        const bool waiting = client->state == kStateUpgradeAwaited || client->state == kStateAnswerAwaited;
        if (!waiting || client->drop != ClientDrop::kKeep || now - client->acceptedAt <= limit) continue;
        if (client->state == kStateUpgradeAwaited) RefuseUpgrade(*client, "upgrade request timed out");
        else {
            NetLog_Remote("Client(%d): handshake timed out, dropped: %s\n", client->id, client->address.c_str());
            Drop(*client, ClientDrop::kSilent);
        }
    }
}
