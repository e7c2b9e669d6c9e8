// The built-ins of room navigation, the argument and result helpers of the
// creation built-ins, and the room variables that name rooms.
#include "world/RoomBuiltins.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "startup/GameHeader.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/RoomFlow.h"

namespace {

// Packs a reference into one 64-bit value, with the kind in the upper 32 bits and the index in the
// lower 32. Index -1 is stored as 0xFFFFFFFF in the lower half.
void SetRoomRef(RValue* out, int32_t refKind, int32_t index)
{
    // A counted value must be released while the old kind and payload are still intact;
    // overwriting them first would lose it.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    // The index goes through uint32_t because widening a negative int32_t directly would set the
    // upper 32 bits and wipe out the kind.
    out->i64 = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(refKind)) << 32 |
                                    static_cast<uint32_t>(index));
    out->flags = 0;
    out->kind = RV_REF;
}

}  // namespace

void F_RoomGoto(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const int32_t room = QZGRefChecked(args, 0, REFKIND_ROOM, Room_Count(), nullptr, false, true);
    Room_RequestGoto(room);
}

// Moves by position in the room order, not by index. The first room raises an error, and a room
// outside the order changes nothing.
void F_RoomGotoPrevious(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    Room_GotoPrevious();
}

void F_RoomGotoNext(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    Room_GotoNext();
}

void F_RoomRestart(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    // The request takes the usual switch path, so a persistent room wakes its kept copy instead of
    // being built afresh from its template.
    Room_RequestGoto(g_Rooms.current);
}

namespace {

// The neighbour of the checked room argument; no room when the check fails.
void SetNeighbour(RValue& result, RValue* args, int32_t (*neighbour)(int32_t))
{
    const int32_t room = QZGRefChecked(args, 0, REFKIND_ROOM, Room_Count(), nullptr, false, true);
    // An index within the count can still name an empty template slot, hence the second test.
    // Without a valid room the neighbour is never looked up and the result holds -1.
    const bool valid = QZG_RefValid(room, Room_Count(), nullptr) && Room_Exists(room);
    SetRoomRef(&result, REFKIND_ROOM, valid ? neighbour(room) : -1);
}

}  // namespace

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetNeighbour(result, args, Room_Previous);
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { SetNeighbour(result, args, Room_Next); }

namespace {

bool GV_Room(CInstance*, int32_t, RValue* out)
{
    SetRoomRef(out, REFKIND_ROOM, g_Rooms.current);
    return true;
}
bool SV_Room(CInstance*, int32_t, RValue* value)
{
    // Only a request: reading the variable back gives the old room until Room_Start sets the new
    // index.
    Room_RequestGoto(RValue_ToInt32(value));
    return true;
}
bool GV_RoomFirst(CInstance*, int32_t, RValue* out)
{
    const auto& order = g_GameHeader.roomOrder;
    // An empty order gives -1, since front() on an empty vector is undefined.
    SetRoomRef(out, REFKIND_ROOM, order.empty() ? -1 : order.front());
    return true;
}
bool GV_RoomLast(CInstance*, int32_t, RValue* out)
{
    const auto& order = g_GameHeader.roomOrder;
    SetRoomRef(out, REFKIND_ROOM, order.empty() ? -1 : order.back());
    return true;
}

}  // namespace

CScriptObject* Builtin_StructArgument(int32_t argc, RValue* args, int32_t index)
{
    if (argc <= index) return nullptr;
    if (RValue_GetKind(&args[index]) == RV_OBJECT) return args[index].obj;
    // The message counts arguments from one, so index 3 is reported as argument 4.
    Error_Raise("argument %d needs to be a struct", index + 1);
    return nullptr;
}

void Builtin_SetReal(RValue& result, double value)
{
    if (RValue_IsCounted(result.kind)) RValue_Free(&result);
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = value;
}

void Builtin_SetRef(RValue& result, int32_t refKind, int32_t index) { SetRoomRef(&result, refKind, index); }

void Builtin_SetInstanceResult(RValue& result, const CInstance* made)
{
    SetRoomRef(&result, REFKIND_INSTANCE, made ? made->m_id : -1);
}

void World_InstallRoomVariables()
{
    Variable_BuiltIn_Install("room", GV_Room, SV_Room);
    Variable_BuiltIn_Install("room_first", GV_RoomFirst, nullptr);
    Variable_BuiltIn_Install("room_last", GV_RoomLast, nullptr);
}
