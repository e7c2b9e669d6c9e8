// game_set_speed and game_get_speed: the speed as frames per second
// (type 0) or microseconds per frame (type 1).
#include "world/SpeedBuiltins.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "startup/GameSpeed.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

namespace {

constexpr double kMicrosPerSecond = 1000000.0;

void F_GameSetSpeed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const double value = QZGR(args, 0);
    const int32_t type = QZGI32(args, 1);
    if (value < 0) Error_Raise("game_set_speed() - game time can't run backwards");
    // Zero is handled before the type is looked at, so it means speed 0 in either unit and the
    // division below never sees it.
    if (value == 0) {
        GameSpeed_Set(0);
    } else if (type == 0) {
        GameSpeed_Set(value);
    } else if (type == 1) {
        // For example 20000 microseconds per frame becomes 50 frames per second.
        GameSpeed_Set(kMicrosPerSecond / value);
    }
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t type = QZGI32(args, 0);
    const double speed = GameSpeed_Setting();
    result.flags = 0;
    result.kind = RV_NUMBER;
    // The negated test answers 0 for a zero or NaN setting and so keeps the division from a zero
    // speed. Any type other than 0 gives microseconds: at 50 frames per second, 20000.
    result.real = !(speed > 0) ? 0.0 : type == 0 ? GameSpeed_Get() : kMicrosPerSecond / GameSpeed_Get();
}

}  // namespace

void World_RegisterSpeedFunctions()
{
    Function_Add("game_set_speed", F_GameSetSpeed, 2);
    Function_Add("game_get_speed", F_GameGetSpeed, 2);
}
