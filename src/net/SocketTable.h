// The socket table: 1024 entries whose index is the script's socket id;
// each in-use entry holds a socket or a server, and an accepted client
// also names its server. Guarded by the networking lock.
#pragma once

#include <cstdint>

class CSocket;
class CSocketServer;

constexpr int32_t kSocketTableSize = 1024;

struct SocketSlot {
    bool inUse = false;
    CSocket* socket = nullptr;          // owned
    CSocketServer* server = nullptr;    // owned
    CSocketServer* owningServer = nullptr;
    CSocket* listener = nullptr;        // a server's listening socket (the server owns it)
};

// The entry for an id; none outside the table.
SocketSlot* Network_Slot(int32_t id);
// The entry when the id names one in use; else none.
SocketSlot* Network_UsedSlot(int32_t id);
// Takes the first free entry (cleared): its id, or -1 when all are used.
int32_t Network_AllocSlot();
// Clears an entry whose socket or server is gone; the end of the table's
// walks comes back past the entries no longer in use behind it.
void Network_EmptySlot(SocketSlot& slot);
// One past the highest entry in use: walks of the table stop there.
int32_t Network_SlotsEnd();
// Empties every entry without freeing what they hold (start-up).
void Network_ClearSlots();
// The socket an entry sends and reads through: its socket, or a server's
// listening socket.
CSocket* Network_SlotSocket(const SocketSlot& slot);
