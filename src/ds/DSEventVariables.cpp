// The maps events hand to scripts: async_load (the asynchronous event's
// map), event_data (the data of the event being performed) and iap_data
// (never a map here).
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"

#include "core/RValue.h"
#include "input/Gestures.h"
#include "world/AsyncDispatch.h"
#include "startup/BuiltinRegistry.h"
#include "vm/BuiltinVariables.h"
#include "vm/RefKind.h"

int32_t g_DSEventDataMap = -1;

namespace {

bool SetMapRef(RValue* out, int32_t map)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->i64 = static_cast<int64_t>(static_cast<uint64_t>(REFKIND_DS_MAP) << 32 | static_cast<uint32_t>(map));
    out->flags = 0;
    out->kind = RV_REF;
    return true;
}

bool GV_AsyncLoad(CInstance*, int32_t, RValue* out) { return SetMapRef(out, g_DSAsyncLoadMap); }
bool GV_EventData(CInstance*, int32_t, RValue* out) { return SetMapRef(out, g_DSEventDataMap); }
bool GV_IapData(CInstance*, int32_t, RValue* out) { return SetMapRef(out, -1); }

void InstallVariables()
{
    static const BuiltInAccessors kOwn[] = {
        {"async_load", GV_AsyncLoad, nullptr},
        {"event_data", GV_EventData, nullptr},
        {"iap_data", GV_IapData, nullptr},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}

int32_t CreatePayload(int32_t count, const AsyncMapPair* pairs)
{
    constexpr int32_t kMost = 24;  // the largest map: a pinch or rotate gesture's
    DSMapPair own[kMost];
    if (count > kMost) count = kMost;
    for (int32_t i = 0; i < count; ++i) own[i] = {pairs[i].key, pairs[i].number, pairs[i].text};
    return DSMap_CreateFromPairs(count, own);
}

bool DestroyPayload(int32_t map) { return DSMap_DestroyFound(map); }

// The empty map every request holds from its start (its headers, which
// only HTTP transfers fill): one that leaves the table still empty serves
// the next request.
int32_t CreateRequestMap()
{
    static DSMapShape& empty = *new DSMapShape(std::initializer_list<const DSMapKey*>{});
    return empty.Create(nullptr);
}

}  // namespace

void DS_InstallEventVariables()
{
    Builtins_AddRegistrar(BUILTINS_DS, InstallVariables);
    // Asynchronous events carry their payloads in maps and may own a buffer.
    Async_PayloadHooks() = {&g_DSAsyncLoadMap, CreatePayload, DestroyPayload, Buffer_FreeSlot, CreateRequestMap};
    GestureHooks& gestures = Gesture_Hooks();
    gestures.createMap = CreatePayload;
    gestures.destroyMap = [](int32_t map) { DestroyPayload(map); };
    gestures.eventData = &g_DSEventDataMap;
}
