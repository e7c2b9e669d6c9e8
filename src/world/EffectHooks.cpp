/*
 * Builds the hook table on first use, so even callers during static initialisation get a ready
 * object.
 */
#include "world/EffectHooks.h"

WorldEffectHooks& World_EffectHooks()
{
    static WorldEffectHooks hooks;
    return hooks;
}
