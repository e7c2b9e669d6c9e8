/*
 * Hands out one shared hook record, built on the first call.
 */
#include "world/UILayerHooks.h"

WorldUILayerHooks& World_UILayerHooks()
{
    static WorldUILayerHooks hooks;
    return hooks;
}
