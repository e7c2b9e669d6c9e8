// The instance creation and destruction built-ins, room navigation and the
// room and depth variables.
#pragma once

#include <cstdint>

class CInstance;
class CScriptObject;
struct RValue;

void World_RegisterRoomFunctions();
void World_InstallRoomVariables();

// Argument `index` as the struct of initial variables: null when absent;
// raises "argument N needs to be a struct" for any other value.
CScriptObject* Builtin_StructArgument(int32_t argc, RValue* args, int32_t index);
// The result of a creation built-in: the instance, or the no-instance id.
void Builtin_SetInstanceResult(RValue& result, const CInstance* made);
