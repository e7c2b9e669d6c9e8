/*
 * Grows the global owner stack's item array, returning false on failure.
 */
#include "core/GCOwnerStack.h"

#include "core/GCInternal.h"

constinit GCOwnerStack g_GCOwnerStack;

bool GCOwnerStack_Grow()
{
    GCOwnerStack& s = g_GCOwnerStack;
    return GrowDoubling(s.items, s.capacity);
}
