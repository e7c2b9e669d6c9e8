// The global built-in variables whose state needs no game world: the
// constants, the calendar and the error state.
#include "core/Error.h"
#include "core/RValue.h"
#include "os/Clock.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <ctime>
#include <limits>

namespace {

// Getters replace whatever out held.
void Release(RValue* out)
{
    // Plain numbers own nothing, so only counted kinds are freed.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
}

bool SetGlobalNumber(RValue* out, double d)
{
    Release(out);
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

// The payload is the raw pointer bits: 0 makes a value that DoIsNullish counts as nullish, -1 one
// that it does not.
bool SetPointer(RValue* out, int64_t payload)
{
    Release(out);
    out->i64 = payload;
    out->flags = 0;
    out->kind = RV_PTR;
    return true;
}

// The setters' number: a number's own double, else the conversion.
double NumberOf(const RValue* value)
{
    return RValue_GetKind(value) == RV_NUMBER ? value->real : RValue_ToReal(value);
}

// The present moment broken down in the date time zone.
std::tm Now()
{
    // Microseconds are cut to whole seconds, so 1999999 becomes 1. The clock is read anew for each
    // getter, so two calendar variables read in turn can come from different seconds.
    const time_t seconds = static_cast<time_t>(os::Clock_WallMicros() / 1000000);
    std::tm parts{};
    if (VM_DateIsLocalTimeZone()) {
        localtime_r(&seconds, &parts);
    } else {
        gmtime_r(&seconds, &parts);
    }
    return parts;
}


bool GV_PointerInvalid(CInstance*, int32_t, RValue* out) { return SetPointer(out, -1); }
bool GV_PointerNull(CInstance*, int32_t, RValue* out) { return SetPointer(out, 0); }

bool GV_Undefined(CInstance*, int32_t, RValue* out)
{
    Release(out);
    RValue_SetUndefined(out);
    return true;
}

bool GV_NaN(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, std::numeric_limits<double>::quiet_NaN()); }
bool GV_Infinity(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, std::numeric_limits<double>::infinity()); }

// tm_year counts from 1900, so 125 reads as 2025.
bool GV_CurrentYear(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_year + 1900); }
// tm_mon runs from 0 to 11, hence the 1 added; December is 11 and reads as 12.
bool GV_CurrentMonth(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_mon + 1); }
bool GV_CurrentDay(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_mday); }
// tm_wday goes out unchanged: 0 is Sunday and 6 is Saturday.
bool GV_CurrentWeekday(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_wday); }
bool GV_CurrentHour(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_hour); }
bool GV_CurrentMinute(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_min); }
bool GV_CurrentSecond(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, Now().tm_sec); }

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* out) { return SetGlobalNumber(out, g_ErrorState.occurred ? 1 : 0); }

bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value)
{
    // Turns the script's number into a flag at one half: 0.5 sets it, 0.4 and negative numbers
    // clear it, and so does NaN, as its comparison is false.
    g_ErrorState.occurred = NumberOf(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(CInstance*, int32_t, RValue* out)
{
    const RValue& last = g_ErrorState.lastError;
    // The tests run from the kind to the text, so neither pointer is followed before it is known
    // to be set.
    const bool text = RValue_GetKind(&last) == RV_STRING && last.str && last.str->text;
    RValue_SetString(out, text ? last.str->text : "");
    return true;
}

// Only strings are taken; the variable keeps a counted reference.
bool SV_ErrorLast(CInstance*, int32_t, RValue* value)
{
    // A value of another kind leaves the old error in place and still reports success, so
    // assigning 5 raises nothing.
    if (RValue_GetKind(value) == RV_STRING) RValue_Copy(&g_ErrorState.lastError, value);
    return true;
}

}  // namespace

// Has to run after the names are registered, as it does in Variable_BuiltIn_AddGlobals, because
// installing only fills slots that exist. A null setter here must go with an RO entry in the list.
void Variable_BuiltIn_InstallBasic()
{
    static const BuiltInAccessors kOwn[] = {
        {"pointer_invalid", GV_PointerInvalid, nullptr}, {"pointer_null", GV_PointerNull, nullptr},
        {"undefined", GV_Undefined, nullptr},            {"NaN", GV_NaN, nullptr},
        {"infinity", GV_Infinity, nullptr},              {"current_year", GV_CurrentYear, nullptr},
        {"current_month", GV_CurrentMonth, nullptr},     {"current_day", GV_CurrentDay, nullptr},
        {"current_weekday", GV_CurrentWeekday, nullptr}, {"current_hour", GV_CurrentHour, nullptr},
        {"current_minute", GV_CurrentMinute, nullptr},   {"current_second", GV_CurrentSecond, nullptr},
        {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
        {"error_last", GV_ErrorLast, SV_ErrorLast},
    };
    Variable_BuiltIn_InstallAll(kOwn);
    Variable_BuiltIn_InstallArguments();
}
