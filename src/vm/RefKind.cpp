/*
 * Translates between a reference kind's code and its name by a linear search of one constant
 * table, so both directions agree on each row.
 */
#include "vm/RefKind.h"

#include <cstring>

namespace {

struct RefKindName {
    const char* name;
    int32_t code;
};

// Searched in this order, so a name or code that appeared twice would find
// its first row.
constexpr RefKindName kRefKinds[] = {
    {"instance", REFKIND_INSTANCE},
    {"ds_list", REFKIND_DS_LIST},
    {"ds_map", REFKIND_DS_MAP},
    {"ds_grid", REFKIND_DS_GRID},
    {"ds_queue", REFKIND_DS_QUEUE},
    {"ds_stack", REFKIND_DS_STACK},
    {"ds_priority", REFKIND_DS_PRIORITY},
    {"object", REFKIND_OBJECT},
    {"sprite", REFKIND_SPRITE},
    {"sound", REFKIND_SOUND},
    {"room", REFKIND_ROOM},
    {"path", REFKIND_PATH},
    {"script", REFKIND_SCRIPT},
    {"font", REFKIND_FONT},
    {"timeline", REFKIND_TIMELINE},
    {"shader", REFKIND_SHADER},
    {"sequence", REFKIND_SEQUENCE},
    {"animcurve", REFKIND_ANIMCURVE},
    {"particle_system_resource", REFKIND_PARTICLE_SYSTEM_RESOURCE},
    {"dbgref", REFKIND_DBGREF},
    {"particle_system_instance", REFKIND_PARTICLE_SYSTEM_INSTANCE},
    {"particle_emitter", REFKIND_PARTICLE_EMITTER},
    {"particle_type", REFKIND_PARTICLE_TYPE},
    {"buffer", REFKIND_BUFFER},
    {"vertex_buffer", REFKIND_VERTEX_BUFFER},
    {"vertex_format", REFKIND_VERTEX_FORMAT},
    {"surface", REFKIND_SURFACE},
    {"time_source", REFKIND_TIME_SOURCE},
    {"layer", REFKIND_LAYER},
    {"flexpanel", REFKIND_FLEXPANEL},
    {"tilemap", REFKIND_TILEMAP},
    {"tileset", REFKIND_TILESET},
};
// Adding or dropping a row stops the build until this count is changed too; it does not compare
// the rows with the enum.
static_assert(sizeof kRefKinds / sizeof kRefKinds[0] == 32);

}  // namespace

// Matches the whole code, not just its family: 0x1000001 gives "sprite". The result is a string
// literal, never null, and must not be freed.
const char* RefKind_GetName(int32_t code)
{
    for (const RefKindName& k : kRefKinds)
        if (k.code == code) return k.name;
    // No row has this name, so passing it back to RefKind_FromName gives -1.
    return "unknown";
}

int32_t RefKind_FromName(const char* name)
{
    // strcmp must not be given a null pointer.
    if (!name) return -1;
    for (const RefKindName& k : kRefKinds)
        if (strcmp(k.name, name) == 0) return k.code;
    // Every code in the table is positive, so -1 cannot be mistaken for a kind.
    return -1;
}
