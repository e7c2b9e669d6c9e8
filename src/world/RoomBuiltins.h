// The room navigation built-ins (registered by InitInstanceFunctions), the
// room resource and object built-ins and the room variables.
#pragma once

#include <cstdint>

class CInstance;
class CScriptObject;
struct RValue;

void F_RoomGoto(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RoomGotoPrevious(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RoomGotoNext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RoomPrevious(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// room_restart(): the running room ends and starts again after this frame.
void F_RoomRestart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RoomNext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The room and object resource built-ins.
void World_RegisterRoomResourceFunctions();
void World_RegisterObjectFunctions();
void World_InstallRoomVariables();

// Argument `index` as the struct of initial variables: null when absent;
// raises "argument N needs to be a struct" for any other value.
CScriptObject* Builtin_StructArgument(int32_t argc, RValue* args, int32_t index);
// The result of a creation built-in: the instance, or the no-instance id.
void Builtin_SetInstanceResult(RValue& result, const CInstance* made);
// A result real, and a result reference of the kind to the index (a
// counted value the result held is released).
void Builtin_SetReal(RValue& result, double value);
void Builtin_SetRef(RValue& result, int32_t refKind, int32_t index);
