// gesture_* : the recognizers' settings, seconds and degrees to scripts.
#include "input/Gestures.h"

#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

// One shared object that the recognizers read directly while they update, so a value set by a
// script counts from their next comparison on, also for gestures already under way.
GestureSettings g_GestureSettings;

namespace {

// The member pointer is a template argument, so each setting gets a plain function of its own with
// the handler signature, and the table below can name it without any captured state.
template <float GestureSettings::*Field>
void SetFloat(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    g_GestureSettings.*Field = QZGF(a, 0);
}
template <float GestureSettings::*Field>
void GetFloat(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_SetReal(&r, g_GestureSettings.*Field);
}
template <int64_t GestureSettings::*Field>
void SetTime(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Times are kept in whole microseconds, the unit in which the recognizers subtract timestamps:
    // 0.25 from a script becomes 250000, and a fraction of a microsecond is cut off.
    g_GestureSettings.*Field = static_cast<int64_t>(QZGR(a, 0) * 1000000.0);
}
template <int64_t GestureSettings::*Field>
void GetTime(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    // Undoes the scaling of SetTime, so 250000 comes back as 0.25.
    RValue_SetReal(&r, static_cast<double>(g_GestureSettings.*Field) / 1000000.0);
}
void SetTapCount(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { g_GestureSettings.tapCount = QZGB(a, 0); }
void GetTapCount(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, g_GestureSettings.tapCount ? 1 : 0); }

}  // namespace

void InitGestureFunctions()
{
    using S = GestureSettings;
    // The last column is the argument count: a setter reads argument 0 and so needs 1, a getter
    // reads none. A new setting needs its pair of rows here, with the templates that fit its field
    // type.
    static const FunctionEntry kFunctions[] = {
        {"gesture_drag_time", SetTime<&S::dragTime>, 1},
        {"gesture_drag_distance", SetFloat<&S::dragDistance>, 1},
        {"gesture_flick_speed", SetFloat<&S::flickSpeed>, 1},
        {"gesture_double_tap_time", SetTime<&S::doubleTapTime>, 1},
        {"gesture_double_tap_distance", SetFloat<&S::doubleTapDistance>, 1},
        {"gesture_pinch_distance", SetFloat<&S::pinchDistance>, 1},
        {"gesture_pinch_angle_towards", SetFloat<&S::pinchAngleTowards>, 1},
        {"gesture_pinch_angle_away", SetFloat<&S::pinchAngleAway>, 1},
        {"gesture_rotate_time", SetTime<&S::rotateTime>, 1},
        {"gesture_rotate_angle", SetFloat<&S::rotateAngle>, 1},
        {"gesture_tap_count", SetTapCount, 1},
        {"gesture_get_drag_time", GetTime<&S::dragTime>, 0},
        {"gesture_get_drag_distance", GetFloat<&S::dragDistance>, 0},
        {"gesture_get_flick_speed", GetFloat<&S::flickSpeed>, 0},
        {"gesture_get_double_tap_time", GetTime<&S::doubleTapTime>, 0},
        {"gesture_get_double_tap_distance", GetFloat<&S::doubleTapDistance>, 0},
        {"gesture_get_pinch_distance", GetFloat<&S::pinchDistance>, 0},
        {"gesture_get_pinch_angle_towards", GetFloat<&S::pinchAngleTowards>, 0},
        {"gesture_get_pinch_angle_away", GetFloat<&S::pinchAngleAway>, 0},
        {"gesture_get_rotate_time", GetTime<&S::rotateTime>, 0},
        {"gesture_get_rotate_angle", GetFloat<&S::rotateAngle>, 0},
        {"gesture_get_tap_count", GetTapCount, 0},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}
