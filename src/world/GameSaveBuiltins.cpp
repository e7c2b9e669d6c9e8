// game_save, game_load, game_save_buffer and game_load_buffer.
#include "world/GameSave.h"

#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"

namespace {

void SetResult(RValue& result, bool value)
{
    // The kind marks the value as a bool; the value itself sits in the real field.
    result.kind = RV_BOOL;
    result.real = value ? 1.0 : 0.0;
}

// A buffer argument: its reference, or a plain index; -1 for anything else.
int32_t BufferIndex(const RValue* args) { return QZGRef(args, 0, REFKIND_BUFFER, true); }

}  // namespace

void F_GameSave(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Stays undefined whether or not a file was written.
    result.kind = RV_UNDEFINED;
    Game_SaveToFile(QZGS(args, 0));
}

void F_GameLoad(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // True means only that the load is queued. Damage is found at the next frame's start, too late
    // for this result.
    SetResult(result, Game_LoadFromFile(QZGS(args, 0)));
}

void F_GameSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetResult(result, Game_SaveToBuffer(BufferIndex(args)));
}

void F_GameLoadBuffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The buffer remains the script's own: the load does not free it, and it must still exist at
    // the next frame's start.
    SetResult(result, Game_QueueLoadFromBuffer(BufferIndex(args)));
}
