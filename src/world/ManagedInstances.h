// What rollback games need of the world for the instances they manage: the
// lock that makes managed objects read-only (with its reason), the switch
// that defers their destruction, the current and confirmed frames, and the
// removal of every managed instance from the running room. Main thread.
#pragma once

#include <cstdint>

class CInstance;

// While depth is above 0, changing, creating or destroying a managed object
// is refused with a message that carries the reason.
struct ManagedLockState {
    int32_t depth = 0;
    const char* reason = "No error";
};
extern ManagedLockState ManagedLock;

// While set, destroying a managed instance only marks it pending with the
// current frame.
extern bool DeferManagedDestroy;

// Set while a rollback game exists: variable writes into managed objects
// follow the rollback rules (the interpreter reads it through its hooks).
extern bool RollbackModeFlag;

// The current and confirmed rollback frames.
int64_t& World_CurrentFrame();
int64_t& World_ConfirmedFrame();

// A managed instance that is neither destroyed nor waiting for its
// deferred destruction.
bool Instance_IsManagedLive(const CInstance* instance);

// Calls visit on every instance of the running room: the active list, then
// the deactivated one.
template <class Visit>
void Room_ForEachInstance(Visit visit);

// The instance itself, at once: its Clean Up event, no Destroy event, and
// marked destroyed for the sweep (deactivated instances too).
void Instance_DestroyWithoutEvent(CInstance* instance);

// Destroys every managed instance of the running room at once (Clean Up,
// no Destroy event) and sweeps them out.
void Room_RemoveManagedInstances();

// Fills the interpreter's read-only entries from the lock.
void ManagedInstances_InstallHooks();

#include "world/Instance.h"

template <class Visit>
void Room_ForEachInstance(Visit visit)
{
    CRoom* room = g_World.room;
    if (!room) return;
    for (CInstance* i = room->activeHead; i;) {
        CInstance* next = i->m_nextInRoom;
        visit(i);
        i = next;
    }
    for (CInstance* i = room->deactivatedHead; i;) {
        CInstance* next = i->m_nextInRoom;
        visit(i);
        i = next;
    }
}
