/*
 * Holds the rollback state the world shares with the interpreter, and clears managed instances out
 * of the running room.
 */
#include "world/ManagedInstances.h"

#include "vm/VMHooks.h"
#include "world/Instance.h"

#include <vector>

ManagedLockState ManagedLock;
bool DeferManagedDestroy = false;
bool RollbackModeFlag = false;

namespace {
int64_t g_confirmedFrame = -1;
}

int64_t& World_CurrentFrame() { return g_World.rollbackFrame; }
int64_t& World_ConfirmedFrame() { return g_confirmedFrame; }

bool Instance_IsManagedLive(const CInstance* instance)
{
    const uint32_t flags = instance->m_instanceFlags;
    return (flags & INSTANCE_MANAGED) && !(flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY));
}

void Room_RemoveManagedInstances()
{
    // Gathered first, so that no Clean Up event runs while the room's lists are being walked.
    std::vector<CInstance*> managed;
    Room_ForEachInstance([&](CInstance* i) {
        // Instances pending destruction are taken too, though Instance_IsManagedLive rejects them.
        if ((i->m_instanceFlags & INSTANCE_MANAGED) && !(i->m_instanceFlags & INSTANCE_DESTROYED)) managed.push_back(i);
    });
    for (CInstance* i : managed) Instance_DestroyWithoutEvent(i);
    Room_SweepDeadInstances(false);
}

void ManagedInstances_InstallHooks()
{
    // Handed over by address, so later changes of the flag show without installing again.
    VM_Hooks().rollbackActive = &RollbackModeFlag;
    VM_Hooks().rollbackReadOnlyDepth = [] { return ManagedLock.depth; };
    VM_Hooks().rollbackReadOnlyReason = [] { return ManagedLock.reason; };
}
