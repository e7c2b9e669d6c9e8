/*
 * Keeps the fixed array of socket entries and the end mark that shortens walks over it; allocating
 * raises the mark and emptying lowers it.
 */
#include "net/SocketTable.h"

#include "net/NetworkState.h"

namespace {

SocketSlot g_slots[kSocketTableSize];
int32_t g_end = 0;

}  // namespace

SocketSlot* Network_Slot(int32_t id) { return id >= 0 && id < kSocketTableSize ? &g_slots[id] : nullptr; }

SocketSlot* Network_UsedSlot(int32_t id)
{
    SocketSlot* slot = Network_Slot(id);
    return slot && slot->inUse ? slot : nullptr;
}

// With 0, 1 and 3 in use this returns 2, and the end stays 4.
int32_t Network_AllocSlot()
{
    std::lock_guard lock(Network_Lock());
    for (int32_t id = 0; id < kSocketTableSize; ++id) {
        if (g_slots[id].inUse) continue;
        g_slots[id] = SocketSlot{};
        g_slots[id].inUse = true;
        if (id >= g_end) g_end = id + 1;
        return id;
    }
    return -1;
}

void Network_ClearSlots()
{
    std::lock_guard lock(Network_Lock());
    for (SocketSlot& slot : g_slots) slot = SocketSlot{};
    g_end = 0;
}

// Takes no lock itself, so the caller must hold it. With 0, 2 and 5 in use, emptying 5 brings the
// end from 6 to 3.
void Network_EmptySlot(SocketSlot& slot)
{
    slot = SocketSlot{};
    while (g_end > 0 && !g_slots[g_end - 1].inUse) --g_end;
}

int32_t Network_SlotsEnd() { return g_end; }

CSocket* Network_SlotSocket(const SocketSlot& slot)
{
    if (slot.socket) return slot.socket;
    return slot.server ? slot.listener : nullptr;
}
