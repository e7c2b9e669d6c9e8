// The input variables: mouse position and buttons, keys and typed text.
#include "core/Error.h"
#include "core/RValue.h"
#include "core/UTF8.h"
#include "input/Gestures.h"
#include "input/InputBuiltins.h"
#include "input/InputPasses.h"
#include "input/IOState.h"
#include "input/InputRecording.h"
#include "input/VirtualKeys.h"
#include "os/Events.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "vm/ValueMakers.h"

#include <cmath>
#include <cstdint>

namespace {

// Stores a number in a value that may already hold something. A counted value is released first,
// since overwriting it would lose its reference.
bool SetNumber(RValue* out, double d)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

double NumberOf(const RValue* value) { return RValue_GetKind(value) == RV_NUMBER ? value->real : RValue_ToReal(value); }

// Nearest, ties to even; numbers outside int32 give its lowest value.
int32_t Rounded(const RValue* value)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. NaN fails both comparisons below
    // and so also ends as INT32_MIN, which the range checks in the setters reject.
    const double d = std::nearbyint(NumberOf(value));
    return d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : INT32_MIN;
}

// Null for a value that is not a string and for a string without data; callers must allow for it.
const char* TextOf(const RValue* value)
{
    if (RValue_GetKind(value) != RV_STRING || !value->str) return nullptr;
    return value->str->text;
}

bool GV_MouseX(CInstance*, int32_t, RValue* out) { return SetNumber(out, IO_GetDeviceMouseRoomX(0)); }
bool GV_MouseY(CInstance*, int32_t, RValue* out) { return SetNumber(out, IO_GetDeviceMouseRoomY(0)); }

bool GV_MouseButton(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_IOState.mouseButton[0]); }
// Buttons count from 1. A value outside 1 to kIOButtonCount, 0 included, is ignored and the
// assignment still reports success, so a script cannot clear the button this way.
bool SV_MouseButton(CInstance*, int32_t, RValue* value)
{
    const int32_t b = Rounded(value);
    if (b >= 1 && b <= kIOButtonCount) g_IOState.mouseButton[0] = b;
    return true;
}

bool GV_MouseLastbutton(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_IOState.mouseLastButton[0]); }
bool SV_MouseLastbutton(CInstance*, int32_t, RValue* value)
{
    const int32_t b = Rounded(value);
    if (b >= 1 && b <= kIOButtonCount) g_IOState.mouseLastButton[0] = b;
    return true;
}

bool GV_KeyboardKey(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_IOState.currentKey); }
// Accepts 0 to kIOKeyCount - 1 and silently ignores the rest.
bool SV_KeyboardKey(CInstance*, int32_t, RValue* value)
{
    const int32_t k = Rounded(value);
    if (k >= 0 && k < kIOKeyCount) g_IOState.currentKey = k;
    return true;
}

bool GV_KeyboardLastkey(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_IOState.lastKey); }
// Writes both the step state and the window side, so the two agree on the last key, and clears the
// window side's current key. Unlike keyboard_key it stores the rounded number without a range
// check.
bool SV_KeyboardLastkey(CInstance*, int32_t, RValue* value)
{
    const int32_t k = Rounded(value);
    g_IOState.lastKey = k;
    g_IOWindowState.lastKey = k;
    g_IOWindowState.currentKey = 0;
    return true;
}

bool GV_KeyboardLastchar(CInstance*, int32_t, RValue* out)
{
    // Zero-filled, so the text is terminated after the at most 4 bytes of a UTF-8 character.
    char text[8] = {};
    UTF8_EncodeChar(text, g_IOState.lastChar);
    RValue_SetString(out, text);
    return true;
}

bool SV_KeyboardLastchar(CInstance*, int32_t, RValue* value)
{
    const char* text = TextOf(value);
    // A non-string or an empty string leaves the last character as it was.
    if (!text || !*text) return true;
    // Only the first character of the string counts: "abc" stores the code of a.
    const uint32_t code = static_cast<uint32_t>(UTF8_DecodeChar(text));
    g_IOState.lastChar = code;
    g_IOWindowState.lastChar = code;
    return true;
}

bool GV_KeyboardString(CInstance*, int32_t, RValue* out)
{
    // Four bytes is the most a character takes in UTF-8, plus one for the terminator, so a full
    // text fits.
    char text[kIOStringCapacity * 4 + 1];
    UTF8Writer writer{text};
    for (int32_t i = 0; i < kIOStringCapacity && g_IOState.keyboardString[i]; ++i)
        writer.PutChar(g_IOState.keyboardString[i]);
    *writer.cursor = '\0';
    RValue_SetString(out, text);
    return true;
}

bool SV_KeyboardString(CInstance*, int32_t, RValue* value)
{
    // A value that is not a string arrives there as null.
    IO_SetKeyboardString(TextOf(value));
    return true;
}

// Runs when the interaction built-ins are registered, not during Input_Install, which only hands
// it over.
void InteractionRegistrar()
{
    InitInteractionFunctions();
    Input_InstallVariables();
    InitGestureFunctions();
}

// Puts the input state back for the next run. InputRecorder_Reset also closes the raw file, so a
// file opened by Input_Init does not outlast the run.
void ExitCleanup()
{
    Input_ReleaseHeldKeys();
    Input_ResetPasses();
    InputRecorder_Reset();
}

}  // namespace

void Input_InstallVariables()
{
    // Name, getter and setter; mouse_x and mouse_y have no setter.
    static const BuiltInAccessors kOwn[] = {
        {"mouse_x", GV_MouseX, nullptr},
        {"mouse_y", GV_MouseY, nullptr},
        {"mouse_button", GV_MouseButton, SV_MouseButton},
        {"mouse_lastbutton", GV_MouseLastbutton, SV_MouseLastbutton},
        {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
        {"keyboard_lastkey", GV_KeyboardLastkey, SV_KeyboardLastkey},
        {"keyboard_lastchar", GV_KeyboardLastchar, SV_KeyboardLastchar},
        {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}

// Connects input to the rest of the program by filling hooks and registering callbacks.
// Input_Init, which opens the raw file, runs later through the inputInit step.
void Input_Install()
{
    ProgramSteps& steps = Program_Steps();
    steps.inputInit = Input_Init;
    Error_Hooks().clearInput = IO_Clear;  // before the error dialog shows
    steps.exitCleanup.Add(ExitCleanup);
    InputPasses_Install();
    Gestures_Install();
    Builtins_AddRegistrar(BUILTINS_INTERACTION, InteractionRegistrar);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, InitDeviceMouseFunctions);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, InitVirtualKeyFunctions);
}
