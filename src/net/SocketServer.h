// Servers: a listening socket with the clients it accepted. A stream server
// accepts, greets or refuses clients, reads them and notices when they go;
// a datagram server reads what arrived. Also the freeing of table entries,
// which may hold servers and their clients.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <netinet/in.h>

#include "net/NetSocket.h"
#include "net/SocketReading.h"

class CSocket;
struct SocketSlot;
using AddressKey = std::array<uint8_t, 16>;

constexpr int32_t kServerClientLimit = 1014;
// A client must finish its handshake (the WebSocket upgrade and the answer
// to the greeting) this long after it was accepted, or the connect time-out
// when that is shorter; otherwise it is dropped and its place freed.
constexpr int32_t kServerHandshakeLimitMillis = 5000;
// Handshakes one address may keep unfinished (and always fewer than the
// server's places) before its newcomers take the places of its own oldest
// unfinished handshakes that have waited past the grace. An address that
// holds some gives no more than all places but one to unfinished
// handshakes: its newcomer that would pass that total takes the place of
// its own address's oldest such handshake, or is refused. When every place
// is taken, a newcomer takes the place of its own address's oldest
// handshake past the grace, else of the oldest of any address's: however
// many addresses hold the places, a client that finishes its handshake
// gets in. A client past its handshake is never dropped for another.
constexpr int32_t kServerHandshakesPerAddress = 8;
constexpr int32_t kServerHandshakeGraceMillis = 1000;
// The bytes of incomplete packets all clients of one server may hold
// together; when a read passes it, the clients that hold the most are
// dropped until they are within it again.
constexpr size_t kServerPendingLimit = 16u << 20;

class CSocketServer {
public:
    explicit CSocketServer(bool raw);
    ~CSocketServer();  // deletes the listening socket and the debugger's clients, not others
    CSocketServer(const CSocketServer&) = delete;
    CSocketServer& operator=(const CSocketServer&) = delete;

    // 0, or negative when the server cannot listen (logged).
    int Start(int32_t kind, int32_t port, int32_t maximum);
    void Process();
    // Takes a client out of the watched set (the count drops); false when
    // it was not there.
    bool RemoveClient(CSocket* client);
    // False when the unit ended the client (it was freed).
    bool RouteClientData(CSocket& client, const uint8_t* bytes, size_t count);
    // A WebSocket server's client before its upgrade: the request is kept
    // until its head is whole, then checked and answered; a refused client
    // is freed without an event (false).
    bool ProcessWebSocketUpgrade(CSocket& client, const uint8_t* bytes, size_t count);
    // Marks a client to be freed once the read that ended it is over.
    static bool Drop(CSocket& client, ClientDrop how);

    CSocket* Listener() const { return m_listener.get(); }
    // The bytes the listener and the clients hold for their reads.
    size_t ReceiveBufferBytes() const;
    // Set before Start: the listener is the debugger's (its clients are
    // marked and take no table entries) and binds this address rather than
    // every address.
    bool debuggerServer = false;
    const sockaddr_in6* bindAddress = nullptr;
    // When set, only a peer of this address is admitted (the port is not compared).
    const sockaddr_in6* onlyPeer = nullptr;
    int32_t id = -1;
    int32_t clientCount = 0;

private:
    void ProcessStream();
    void ProcessDatagrams();
    void Accept();
    void AdmitClient(std::unique_ptr<CSocket> client);
    void Refuse(CSocket& client);
    static bool AwaitsHandshake(const CSocket& client);
    // Whether a newcomer from the peer's address may have a place: when its
    // address or the server holds as many unfinished handshakes as they
    // may, the oldest of its own address's past the grace is dropped for
    // it; on a full server, without one of its own, the oldest of any
    // address's past the grace. Without either it is refused when the
    // server's total is reached.
    bool MakeRoomForHandshake(const sockaddr_in6& peer);
    // The unfinished handshake (of the address, when one is given) that
    // has waited longest, when it has waited past the grace.
    CSocket* OldestStaleHandshake(const AddressKey* address) const;
    void Disconnect(CSocket* client);
    bool CheckAnswer(CSocket& client, const uint8_t* bytes, size_t count);
    void RefuseUpgrade(CSocket& client, const char* reason);
    // Clients that have not finished their handshake in time are dropped,
    // so idle connections cannot hold the server's places.
    void DropLateHandshakes();
    void FreeDropped();
    void ReadDue(const std::vector<CSocket*>& due, size_t* pending);
    void ReadClient(CSocket* client, const ReadAllowance& allowance, size_t* pending);
    // The client that holds the most bytes of incomplete packets (the
    // reader among equals), or none when nobody holds any.
    CSocket* MostPending(CSocket* reader) const;

    std::unique_ptr<CSocket> m_listener;
    std::vector<CSocket*> m_clients;  // watched for reading besides the listener
    bool m_raw;
    int32_t m_kind = 0;
    int32_t m_maximum = kServerClientLimit;
    size_t m_readStart = 0;    // turns the order in which due clients are read
    int32_t m_placesLent = 0;  // places of dropped clients taken by newcomers before FreeDropped
};

// A server client's unit to its server.
bool Server_RouteToOwner(CSocket& client, const uint8_t* bytes, size_t count);

// Where whole debugger packets from a debugger server's clients go.
// Unfilled: they are dropped.
struct NetworkDebuggerHooks {
    void (*packet)(CSocket& client, const uint8_t* bytes, size_t count) = nullptr;
    // A debugger client finished the handshake; it went away. Unfilled: nothing.
    void (*connected)(CSocket& client) = nullptr;
    void (*disconnected)(CSocket& client) = nullptr;
};
NetworkDebuggerHooks& Network_DebuggerHooks();

// Frees an entry and what it holds (a server's clients first, without
// events); an id outside the table is only logged.
void FreeSocket(int32_t id);
// Frees the entry that holds this socket: its id, or -1 when none does.
int32_t FreeSocketObject(CSocket* socket);
// One pass of every server (a waiting connect lets the program's own
// servers accept it).
void Network_PollServers();
// Program end: every entry is freed.
void Network_Shutdown();
