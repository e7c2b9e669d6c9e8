/*
 * Runs listening sockets and the clients they accept. A stream server's pass flushes send queues,
 * polls, accepts, reads the due clients and frees the dropped ones; what is read goes through
 * Server_RouteToOwner to RouteClientData, which picks its use by the client's state. Ending a
 * client takes two steps: Drop marks it, and FreeDropped deletes it at the end of the pass, so
 * pointers gathered earlier in the pass stay valid. A datagram server routes through its listener
 * instead. Nested calls take the networking lock again on the same thread, so the lock must allow
 * that.
 */
#include "net/SocketServer.h"

#include "core/DebugConsole.h"
#include "net/Handshake.h"
#include "net/KeepAlive.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkState.h"
#include "net/SocketReading.h"
#include "net/SocketTable.h"
#include "os/Socket.h"
#include "os/SocketErrors.h"
#include "startup/GameSpeed.h"

#include <algorithm>
#include <cstring>

namespace {

// The port is left out, so two connections from one host give equal keys and count against the
// same address.
AddressKey KeyOf(const sockaddr_in6& address)
{
    AddressKey key;
    memcpy(key.data(), &address.sin6_addr, key.size());
    return key;
}

constexpr int32_t kServerReceiveSize = 65536;

// The length is tested first, so that both words are read inside the buffer.
bool IsDebuggerPacket(const uint8_t* bytes, size_t count)
{
    return count >= kPacketHeaderSize && Packet_ReadWord(bytes) == kDebuggerMagic &&
           Packet_ReadWord(bytes + 4) == kDebuggerTag;
}

// Frees an entry's socket, taking it out of its server first.
void FreeClientSocket(SocketSlot& slot)
{
    if (slot.owningServer) slot.owningServer->RemoveClient(slot.socket);
    slot.socket->state = kStateClosed;
    delete slot.socket;
}

// RemoveClient decides ownership here: a socket the server does not list is left alone. The server
// must still exist, and its own entry is already marked unused by FreeSocket. EmptySlot may pull
// the table's end in during the walk, which is why the end is asked for again at each step.
void FreeServerClients(SocketSlot& serverSlot)
{
    for (int32_t id = 0; id < Network_SlotsEnd(); ++id) {
        SocketSlot& slot = *Network_Slot(id);
        if (!slot.inUse || slot.owningServer != serverSlot.server) continue;
        if (!serverSlot.server->RemoveClient(slot.socket)) continue;
        delete slot.socket;
        Network_EmptySlot(slot);
    }
}

}  // namespace

// Handed to Socket_ProcessStream as a plain function, so the server is found through the client;
// Accept sets the owner before a client can be read.
bool Server_RouteToOwner(CSocket& client, const uint8_t* bytes, size_t count)
{
    return client.owner->RouteClientData(client, bytes, count);
}

// One shared set, made at the first call with its hooks null, so callers test a hook before they
// call it.
NetworkDebuggerHooks& Network_DebuggerHooks()
{
    static NetworkDebuggerHooks hooks;
    return hooks;
}

CSocketServer::CSocketServer(bool raw) : m_raw(raw) {}

CSocketServer::~CSocketServer()
{
    // A debugger server's clients take no table entries, so nothing else
    // would free them; other clients go with their entries.
    if (!debuggerServer) return;
    for (CSocket* client : m_clients) delete client;
}

size_t CSocketServer::ReceiveBufferBytes() const
{
    // Capacity and not size, since a vector keeps its memory when it shrinks.
    size_t n = m_listener ? m_listener->receive.capacity() : 0;
    for (const CSocket* client : m_clients) n += client->receive.capacity();
    return n;
}

// The listener stays local until each step has succeeded. A failed start therefore frees it on
// return and leaves m_listener as it was, and without a listener Process does nothing.
int CSocketServer::Start(int32_t kind, int32_t port, int32_t maximum)
{
    m_maximum = maximum;
    m_kind = kind;
    if (kind > 7 || kind == kSocketBluetooth) return -1;
    auto listener = std::make_unique<CSocket>(kind);
    listener->debugger = debuggerServer;
    // A failed open alone does not stop the start; it does so when there is no OS socket either.
    if (listener->Open() < 0 && !listener->HasOsSocket()) {
        g_DebugConsole.Output("Error: Can't open main server socket\n");
        return -1;
    }
    if (const int bound = listener->Bind(port, bindAddress); bound != 0) {
        g_DebugConsole.Output("cannot bind port ");
        return bound;
    }
    if (listener->Stream()) {
        if (const int listened = os::Socket_Listen(listener->fd, 5); listened != 0) {
            g_DebugConsole.Output("Error: Can't listen to socket\n");
            g_DebugConsole.Output("cannot listen on selected port");
            return listened;
        }
    } else {
        // Datagrams are read into the listener itself. UDP's length field has 16 bits, so 65536
        // bytes hold any one datagram. A stream listener only accepts, and its clients get buffers
        // of their own.
        listener->receive.resize(kServerReceiveSize);
    }
    listener->port = port;
    m_listener = std::move(listener);
    return 0;
}

// The last client moves into the gap, so removing B from A, B, C, D leaves A, D, C. The order is
// not kept, and a caller walking m_clients must collect its clients first. The client is not
// deleted, and a second call for it changes nothing, the count included.
bool CSocketServer::RemoveClient(CSocket* client)
{
    auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it == m_clients.end()) return false;
    *it = m_clients.back();
    m_clients.pop_back();
    --clientCount;
    return true;
}

void CSocketServer::Process()
{
    if (!m_listener) return;
    if (m_listener->Stream()) ProcessStream();
    else ProcessDatagrams();
}

void CSocketServer::ProcessDatagrams()
{
    CSocket& listener = *m_listener;
    // The listener stands in for the client here; RouteClientData knows it by its address and then
    // delivers with -1 in place of the server's id.
    Socket_ReadDatagrams(listener, [this, &listener](size_t size) {
        listener.otherPort = listener.port;
        return RouteClientData(listener, listener.receive.data(), size);
    });
}

void CSocketServer::ProcessStream()
{
    std::lock_guard lock(Network_Lock());
    // Entry 0 is the listener and entry i + 1 is watched[i]; the two lists must grow together. The
    // clients are copied because Accept adds to m_clients, and a newcomer has no poll result until
    // the next pass.
    std::vector<int> fds{m_listener->fd};
    std::vector<CSocket*> watched{m_clients};
    size_t pending = 0;
    for (CSocket* client : watched) {
        fds.push_back(client->fd);
        pending += Socket_PendingBytes(*client);
        // A client whose queue fails is only marked. It keeps its place in both lists, so the
        // indexes still match, and ReadDue passes it over.
        if (!client->FlushSendQueue()) Drop(*client, ClientDrop::kGone);
    }
    std::vector<bool> ready;
    // When the poll fails or finds nothing, the ready flags are not looked at, but clients with a
    // backlog are still read.
    const int count = os::Socket_PollReadable(fds.data(), fds.size(), &ready);
    if (count < 0) Network_LogLastError();
    if (count > 0 && ready[0]) Accept();
    // Clients with a backlog from the last read are read on without new bytes.
    std::vector<CSocket*> due;
    for (size_t i = 0; i < watched.size(); ++i)
        if ((count > 0 && ready[i + 1]) || Socket_HasBacklog(*watched[i])) due.push_back(watched[i]);
    ReadDue(due, &pending);
    // Comes after the reads, so that an answer which arrived in this pass is handled before
    // lateness is judged.
    DropLateHandshakes();
    // Must stay last: watched and due point at clients that this deletes.
    FreeDropped();
}

void CSocketServer::ReadDue(const std::vector<CSocket*>& due, size_t* pending)
{
    // Each frame starts with the next client, so that the frame's budget
    // falls to each in turn when there is too little for all.
    const size_t n = due.size();
    // With 3 clients due and m_readStart at 4, reading starts at index 1 and goes 1, 2, 0. The
    // test for n avoids a division by zero when nobody is due.
    const size_t start = n ? m_readStart++ % n : 0;
    for (size_t i = 0; i < n; ++i) {
        CSocket* client = due[(start + i) % n];
        // An earlier read in this loop may have dropped this client to get back under the pending
        // limit.
        if (client->drop != ClientDrop::kKeep) continue;
        ReadAllowance allowance;  // a debugger's clients take no part of the frame's budget
        // n - i counts the clients still to be served, this one included: with three due, the
        // shares are asked for among 3, then 2, then 1.
        if (!client->debugger) allowance = Socket_FrameBudget().Share(n - i);
        // A handshake still under way costs the script nothing and must
        // not wait for a quieter frame.
        if (allowance.Spent() && client->state != kStateConnected) allowance = ReadAllowance{1, kClientReceiveSize};
        if (allowance.Spent()) {
            Socket_LogReadBound(*client, allowance, false);
            continue;
        }
        ReadClient(client, allowance, pending);
    }
}

// Keeps the running total right without summing all clients again: the reader's old bytes go out
// and its new ones come in. With a total of 1000 and a reader that goes from 300 to 50, the total
// becomes 750.
void CSocketServer::ReadClient(CSocket* client, const ReadAllowance& allowance, size_t* pending)
{
    const size_t before = Socket_PendingBytes(*client);
    const bool alive = Socket_ProcessStream(*client, Server_RouteToOwner, &allowance);
    *pending = *pending - before + Socket_PendingBytes(*client);
    if (!alive) {
        *pending -= Socket_PendingBytes(*client);
        // When the unit's handler has already marked the client kSilent, that mark stands and this
        // one has no effect.
        Drop(*client, ClientDrop::kGone);
    }
    // Past the total the clients that hold the most go, the reader first
    // among equals: a client that holds little is never dropped for the
    // ones that hold much.
    while (*pending > kServerPendingLimit) {
        CSocket* most = MostPending(client);
        if (!most) return;
        const size_t held = Socket_PendingBytes(*most);
        NetLog_Remote("Client(%d): dropped, the server's clients hold %zu bytes of incomplete packets (limit %zu), "
                      "%zu of them its own, the most\n",
                      most->id, *pending, kServerPendingLimit, held);
        *pending -= held;
        Drop(*most, ClientDrop::kGone);
    }
}

// A reader that is already dropped is no candidate, and the search then starts from zero. Only a
// strictly larger holding replaces the current choice, which leaves a tie with the reader.
CSocket* CSocketServer::MostPending(CSocket* reader) const
{
    CSocket* most = reader->drop == ClientDrop::kKeep ? reader : nullptr;
    size_t held = most ? Socket_PendingBytes(*most) : 0;
    for (CSocket* client : m_clients) {
        if (client->drop != ClientDrop::kKeep) continue;
        const size_t bytes = Socket_PendingBytes(*client);
        if (bytes > held) most = client, held = bytes;
    }
    return held > 0 ? most : nullptr;
}

// The first mark wins, so a silent drop is not turned into one that reports a disconnect. The
// result is always false, which lets a handler return it directly to say that the client has
// ended.
bool CSocketServer::Drop(CSocket& client, ClientDrop how)
{
    if (client.drop == ClientDrop::kKeep) client.drop = how;
    return false;
}

void CSocketServer::FreeDropped()
{
    // Places lent to newcomers come back before the dropped clients'
    // removal lowers the count.
    clientCount += m_placesLent;
    m_placesLent = 0;
    // Collected first, because each removal below reorders m_clients.
    std::vector<CSocket*> dropped;
    for (CSocket* client : m_clients)
        if (client->drop != ClientDrop::kKeep) dropped.push_back(client);
    for (CSocket* client : dropped) {
        if (client->drop == ClientDrop::kGone) {
            Disconnect(client);
        } else if (client->debugger) {
            // A debugger client has no table entry for FreeSocketObject to find, so it is removed
            // and deleted by hand.
            RemoveClient(client);
            delete client;
        } else {
            FreeSocketObject(client);
        }
    }
}

void CSocketServer::Accept()
{
    // Every waiting connection is taken, so a crowd of idle peers cannot
    // hold back the next one.
    while (true) {
        sockaddr_in6 peer{};
        // The loop ends only when an accept fails, so the listener must not block; "would block"
        // is the normal end and is not logged.
        const int fd = os::Socket_Accept(m_listener->fd, &peer);
        if (fd < 0) {
            if (os::Socket_LastError() != os::kSocketWouldBlock) Network_LogLastError();
            return;  // a failed accept makes no client
        }
        os::Socket_SetNonBlocking(fd, true);
        Network_EnableKeepAlive(fd);
        // Until AdmitClient takes it over, this pointer owns the client, so a refused one is freed
        // at the end of its round.
        auto client = std::make_unique<CSocket>(m_kind);
        client->fd = fd;
        client->peer = peer;
        client->receive.resize(kClientReceiveSize);
        client->owner = this;
        client->raw = m_raw;
        client->debugger = m_listener->debugger;
        // A debugger's replies keep a bound of their own, outside the total.
        if (client->debugger) client->sendQueue.SetHolder(nullptr);
        // Checked before room is made, so that a peer who may not enter cannot push out another's
        // handshake.
        const bool stranger = onlyPeer && memcmp(&peer.sin6_addr, &onlyPeer->sin6_addr, sizeof peer.sin6_addr) != 0;
        if (stranger) {
            Refuse(*client);
            continue;
        }
        // The debugger's one place is freed by its handshake time-out alone.
        const bool room = client->debugger || MakeRoomForHandshake(peer);
        // The count is compared after MakeRoomForHandshake, which may just have lowered it by
        // lending a place.
        if (!room || clientCount >= m_maximum) Refuse(*client);
        else AdmitClient(std::move(client));
    }
}

// A client already marked does not count, so it is neither held against its address nor chosen to
// make room a second time.
bool CSocketServer::AwaitsHandshake(const CSocket& client)
{
    const bool waiting = client.state == kStateUpgradeAwaited || client.state == kStateAnswerAwaited;
    return waiting && client.drop == ClientDrop::kKeep;
}

bool CSocketServer::MakeRoomForHandshake(const sockaddr_in6& peer)
{
    // Below the places of the server, so that one address cannot hold all
    // of them with connections that never finish their handshake.
    const int32_t perAddress = std::clamp(m_maximum - 1, 1, kServerHandshakesPerAddress);
    const int32_t overall = std::max(m_maximum - 1, 1);
    const AddressKey newcomer = KeyOf(peer);
    int32_t own = 0, unfinished = 0, live = 0;
    for (const CSocket* client : m_clients) {
        // Marked clients are left out, since their places may already be lent to newcomers earlier
        // in this pass.
        live += client->drop == ClientDrop::kKeep;
        if (!AwaitsHandshake(*client)) continue;
        ++unfinished;
        own += KeyOf(client->peer) == newcomer;
    }
    const bool overCap = own >= perAddress;
    const bool full = live >= m_maximum;
    // With 4 places and 3 unfinished handshakes, an address that holds one of them may not take
    // the fourth place, while an address that holds none may.
    const bool noRoom = full || (own > 0 && unfinished >= overall);
    if (!overCap && !noRoom) return true;
    CSocket* oldest = OldestStaleHandshake(&newcomer);
    // Handshakes from many addresses may take every place: then the oldest
    // of them past the grace makes room, whoever comes.
    const bool fromOther = !oldest && full;
    // On a full server whose clients have all finished their handshake this finds nobody either,
    // and the newcomer is refused.
    if (fromOther) oldest = OldestStaleHandshake(nullptr);
    // Clients that connect together are not turned away for passing their
    // address's cap, as long as a place stays free for other addresses.
    if (!oldest) return !noRoom;
    if (fromOther)
        NetLog_Remote("Client(%d): every place is taken, the oldest unfinished handshake (from %s) dropped for a "
                      "newcomer\n", oldest->id, oldest->address.c_str());
    else if (overCap)
        NetLog_Remote("Client(%d): %d handshakes from %s unfinished (limit %d), the oldest dropped\n", oldest->id,
                      int(own), oldest->address.c_str(), int(perAddress));
    else
        NetLog_Remote("Client(%d): %d handshakes unfinished (limit %d), the oldest from %s dropped for its newcomer\n",
                      oldest->id, int(unfinished), int(overall), oldest->address.c_str());
    // Silent, because no connect event was posted for a client still in its handshake.
    Drop(*oldest, ClientDrop::kSilent);
    --clientCount;  // its place is free for the newcomer; FreeDropped gives the count back
    ++m_placesLent;
    return true;
}

CSocket* CSocketServer::OldestStaleHandshake(const AddressKey* address) const
{
    // Handshakes younger than the grace are taken as under way: a client
    // is not turned away for a sibling that is about to finish.
    const int64_t agedBefore = Timing_Time() - int64_t(kServerHandshakeGraceMillis) * 1000;
    CSocket* oldest = nullptr;
    for (CSocket* client : m_clients) {
        if (!AwaitsHandshake(*client) || client->acceptedAt > agedBefore) continue;
        // Without an address, handshakes from anywhere are compared.
        if (address && KeyOf(client->peer) != *address) continue;
        if (!oldest || client->acceptedAt < oldest->acceptedAt) oldest = client;
    }
    return oldest;
}

// Neither frees the client nor posts an event: the caller still owns it. The name is read first
// because the log line needs it, and a failed send is only logged.
void CSocketServer::Refuse(CSocket& client)
{
    client.ReadPeerName();
    NetLog_Connection("Client Refused: %s\n", client.address.c_str());
    if (!client.SendAll(kBye, sizeof kBye)) NetLog_Remote("send error");
}

void CSocketServer::AdmitClient(std::unique_ptr<CSocket> client)
{
    int32_t slotId = -1;
    if (!client->debugger) {
        // The entry is taken before anything is counted or listed, so a full table leaves nothing
        // to undo.
        slotId = Network_AllocSlot();
        if (slotId < 0) return Refuse(*client);
    }
    ++clientCount;
    // From here the table entry owns the client, or the server itself when it is the debugger's.
    CSocket* admitted = client.release();
    admitted->id = slotId;
    // A debugger client keeps id -1, for which Network_Slot gives null, so no entry is touched.
    if (SocketSlot* slot = Network_Slot(slotId)) {
        slot->socket = admitted;
        slot->owningServer = this;
    }
    m_clients.push_back(admitted);
    admitted->ReadPeerName();
    NetLog_Connection("Client(%d) Connected: %s\n", slotId, admitted->address.c_str());
    admitted->port = m_listener->port;
    // Both the grace in OldestStaleHandshake and the order of age among handshakes are measured
    // from this moment.
    admitted->acceptedAt = Timing_Time();
    // Tested before m_raw: a WebSocket client has to upgrade first even on a raw server. The
    // WebSocket standard requires a client to mask its frames.
    if (m_kind == kSocketWs) {
        admitted->state = kStateUpgradeAwaited;
        admitted->frames.requireMasked = true;
        admitted->frames.limit = kMaxPendingPacket;
        return;
    }
    if (m_raw) {
        // A raw client has no handshake, so its connect event is posted here; for the greeted ones
        // CheckAnswer posts it.
        admitted->state = kStateConnected;
        Network_PostConnectEvent(id, slotId, admitted->port, admitted->otherPort, admitted->address.c_str(), true);
        return;
    }
    admitted->state = kStateAnswerAwaited;
    if (admitted->SendAll(kGreeting, kGreetingSize)) return;
    // A client that cannot even take the greeting is treated as gone.
    NetLog_Remote("send error");
    Drop(*admitted, ClientDrop::kGone);
}

void CSocketServer::Disconnect(CSocket* client)
{
    NetLog_Connection("Client(%d) Disconnected: %s\n", client->id, client->address.c_str());
    // Copied out now, because the client is deleted before the event that needs them is posted.
    const int32_t state = client->state, port = client->port, otherPort = client->otherPort;
    const std::string address = client->address;
    if (client->debugger) {
        const bool wasConnected = state >= kStateConnected;
        RemoveClient(client);
        // The hook runs after the removal but before the delete, so it can still read the client.
        if (wasConnected && Network_DebuggerHooks().disconnected) Network_DebuggerHooks().disconnected(*client);
        delete client;
        return;
    }
    const int32_t freed = FreeSocketObject(client);
    // Only a client that got as far as being connected is reported, so a disconnect event is not
    // posted for one that was never announced.
    if (state >= kStateConnected) Network_PostConnectEvent(id, freed, port, otherPort, address.c_str(), false);
}

// The length is tested before the bytes are looked at, and an answer that is too short fails at
// once. The confirmation is sent before the connect event is posted, so that nothing sent in reply
// to the event can go ahead of it.
bool CSocketServer::CheckAnswer(CSocket& client, const uint8_t* bytes, size_t count)
{
    if (count < kAnswerSize || !Handshake_AnswerAccepted(bytes)) {
        NetLog_Remote("ERROR: login failed\n");
        return Drop(client, ClientDrop::kSilent);
    }
    uint8_t confirmation[kConfirmationSize];
    Handshake_WriteConfirmation(confirmation);
    client.SendWhole(confirmation, kConfirmationSize);
    client.state = kStateConnected;
    if (!client.debugger)
        Network_PostConnectEvent(id, client.id, client.port, client.otherPort, client.address.c_str(), true);
    else if (Network_DebuggerHooks().connected)
        Network_DebuggerHooks().connected(client);
    return true;
}

// The order of the tests matters: a dropped client ends its read first, then the handshake states
// claim their bytes, and only a connected stream client or a datagram gets further. False tells
// the reader that the client has ended, true that it may go on.
bool CSocketServer::RouteClientData(CSocket& client, const uint8_t* bytes, size_t count)
{
    if (client.drop != ClientDrop::kKeep) return false;
    if (client.state == kStateUpgradeAwaited) return ProcessWebSocketUpgrade(client, bytes, count);
    if (client.state == kStateAnswerAwaited) return CheckAnswer(client, bytes, count);
    if (client.Stream() && client.state != kStateConnected) return true;
    if (client.debugger) {
        // Only whole debugger packets are meant for a debugger client.
        if (IsDebuggerPacket(bytes, count) && Network_DebuggerHooks().packet)
            Network_DebuggerHooks().packet(client, bytes, count);
        return true;
    }
    // The header is taken off only when its size word matches and the payload fits. Of a datagram
    // with 20 bytes behind the header and a payload word of 12, those 12 are delivered; with a
    // word of 30 the whole datagram goes on unchanged, header included. The first test keeps the
    // subtraction from wrapping.
    if (client.Datagram() && count >= kPacketHeaderSize && Packet_ReadWord(bytes) == kPacketMagic &&
        Packet_ReadWord(bytes + 4) == kPacketHeaderSize && Packet_ReadWord(bytes + 8) <= count - kPacketHeaderSize) {
        const size_t payload = Packet_ReadWord(bytes + 8);
        bytes += kPacketHeaderSize;
        count = payload;
    }
    Socket_DeliverData(client, bytes, count, &client == m_listener.get() ? -1 : id);
    return true;
}

void FreeSocket(int32_t id)
{
    std::lock_guard lock(Network_Lock());
    SocketSlot* slot = Network_Slot(id);
    if (!slot) {
        g_DebugConsole.Output("FreeSocket: Specified socket %d invalid\n", id);
        return;
    }
    if (!slot->inUse) return;
    // Cleared first, so that a nested call for this id returns early and FreeServerClients passes
    // the entry over.
    slot->inUse = false;
    if (slot->server) {
        // Clients go before their server, since taking them out of its list needs the server
        // alive.
        FreeServerClients(*slot);
        delete slot->server;
    }
    if (slot->socket) FreeClientSocket(*slot);
    Network_EmptySlot(*slot);
}

// A linear walk that compares only the entries' own sockets, so a server's listener is not found.
// The socket must not be null, as an entry that holds a server has a null socket and would match.
int32_t FreeSocketObject(CSocket* socket)
{
    std::lock_guard lock(Network_Lock());
    for (int32_t id = 0; id < Network_SlotsEnd(); ++id) {
        const SocketSlot& slot = *Network_Slot(id);
        if (!slot.inUse || slot.socket != socket) continue;
        FreeSocket(id);
        return id;
    }
    return -1;
}

void Network_PollServers()
{
    // Held for the whole walk, which also covers datagram servers, whose pass takes no lock
    // itself. Entries may come and go while a server runs, so each is looked up afresh.
    std::lock_guard lock(Network_Lock());
    for (int32_t id = 0; id < Network_SlotsEnd(); ++id)
        if (SocketSlot* slot = Network_UsedSlot(id); slot && slot->server) slot->server->Process();
}

void Network_Shutdown()
{
    // Goes over the full table because the used end moves as entries are freed. Clients freed
    // along with their server leave unused entries, which FreeSocket skips.
    for (int32_t id = 0; id < kSocketTableSize; ++id) FreeSocket(id);
    NetLog_Reset();
}
