// The "Gamepad.." built-ins: pads by slot index, controls by the codes the
// slot translates, and the mapping list. They live with the platform,
// which reads the mapping files.
#include "platform/GamepadBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "input/Gamepad.h"
#include "input/GamepadDevices.h"
#include "os/Env.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "world/FrameLoop.h"

#include <cstdlib>

namespace {

bool g_toldMissing = false;  // the missing-library line is printed once a run


// Null when the call came without arguments or GamePad_Get finds no device for the index, so each
// caller tests the pointer and falls back to a neutral answer such as 0, an empty text or a fixed
// message.
GamepadDevice* Pad(RValue* a, int32_t argc) { return argc > 0 ? GamePad_Get(QZGI32(a, 0)) : nullptr; }
// Reads argument 0 without looking at argc. In the button and axis queries it runs only after a
// pad was found, which already proves that the argument is there.
int32_t Slot(RValue* a) { return QZGI32(a, 0); }

// The checks that need the controller back end say once when it is missing.
GamepadDevice* CheckedPad(RValue* a, int32_t argc)
{
    // The flag goes up before the line is printed, and the lookup below runs either way, so a
    // missing back end changes the console output and not the result.
    if (!GamePad_ControllersLoaded() && !g_toldMissing) {
        g_toldMissing = true;
        g_OutputConsole.Output("Gamepad support is off: the game controller subsystem could not be started\n");
    }
    return Pad(a, argc);
}

// Feeds a mapping file to the mapping list and hands back what GamepadMapping_AddLines reports. A
// file that is refused, absent or fails to load gives 0, so a caller cannot tell that from a file
// that added nothing.
int32_t LoadMappingFile(const char* name)
{
    std::string path;
    File_ResolveSavePath(path, name);
    // The save area's copy wins; the bundle is asked only when the first path was refused or does
    // not open. The second resolver overwrites the path, which is why existence is tested again
    // before loading.
    if (path.empty() || !File_ExistsAtPath(path)) File_ResolveBundlePath(path, name);
    int32_t size = 0;
    uint8_t* bytes = path.empty() || !File_ExistsAtPath(path) ? nullptr : File_LoadWhole(path, &size);
    if (!bytes) return 0;
    const int32_t added = GamepadMapping_AddLines(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    // File_LoadWhole hands over ownership of the block, so it is released here once the lines are
    // parsed.
    Mem_Free(bytes);
    return added;
}

void F_IsSupported(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, GamePad_ControllersLoaded()); }
void F_DeviceCount(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, GamePad_Count()); }

void F_IsConnected(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    // A slot may exist without a pad in it, so both the pointer and the flag must hold.
    RValue_SetReal(&r, d && d->connected);
}

void F_Description(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    RValue_SetString(&r, d ? d->description.c_str() : "");
}

void F_GetThreshold(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    // The slot's setting is reported whether or not a pad is connected; 0 stands for no slot.
    RValue_SetReal(&r, d ? d->threshold : 0.0);
}

void F_GetDeadZone(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    RValue_SetReal(&r, d ? d->deadZone : 0.0);
}

// A setting of 0-1: outside that range raises the setting's error.
template <float GamepadDevice::*Field>
void F_SetUnit(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    // The result is 0 on every path, including success, so it is set before the early return.
    RValue_SetReal(&r, 0);
    GamepadDevice* d = Pad(a, argc);
    if (!d) return;
    const float v = QZGF(a, 1);
    // Both ends are allowed: 0 and 1 are stored, while 1.5 leaves the old setting in place and
    // raises the error. A NaN fails both comparisons and is refused too. Field is a template
    // argument, so the comparison below only picks which message fits the instantiation.
    if (v >= 0.0f && v <= 1.0f) d->*Field = v;
    else if (Field == &GamepadDevice::threshold) Error_Raise("Button threshold is outside the accepted range");
    else Error_Raise("Axis dead zone is outside the accepted range");
}

// A count of a connected pad.
template <int32_t GamepadDevice::*Count>
void F_Count(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    // A slot that is not connected answers 0, whatever count it still holds.
    RValue_SetReal(&r, d && d->connected ? d->*Count : 0);
}

// A button query of the translated code.
template <bool (GamepadDevice::*Query)(int32_t) const>
void F_Button(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = CheckedPad(a, argc);
    // The script's code is translated for this slot first, and the chosen member function then
    // gets the translated one. The && keeps both from running without a device.
    RValue_SetReal(&r, d && (d->*Query)(GamePad_MapButton(Slot(a), QZGI32(a, 1))));
}

void F_ButtonValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = CheckedPad(a, argc);
    RValue_SetReal(&r, d ? d->ButtonValue(GamePad_MapButton(Slot(a), QZGI32(a, 1))) : 0.0);
}

void F_AxisValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = CheckedPad(a, argc);
    // Axes have a translation of their own; passing the code through GamePad_MapButton would mix
    // up the two code ranges.
    RValue_SetReal(&r, d ? d->AxisValue(GamePad_MapAxis(Slot(a), QZGI32(a, 1))) : 0.0);
}

void F_HatValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = CheckedPad(a, argc);
    const int32_t hat = QZGI32(a, 1);
    // Hats are addressed by plain index, with no translation. The bounds are tested before the
    // array is touched: with hatCount 1, index 0 is read while -1 and 1 give 0.
    RValue_SetReal(&r, d && hat >= 0 && hat < d->hatCount ? d->hats[static_cast<size_t>(hat)] : 0);
}

void F_RemoveMapping(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    RValue_SetReal(&r, 0);
    if (GamepadDevice* d = Pad(a, argc)) d->RemoveMapping();
}

void F_TestMapping(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    RValue_SetReal(&r, 0);
    // The parsed text goes straight to this one device; the shared mapping list is not added to
    // here.
    if (GamepadDevice* d = Pad(a, argc)) d->SetMapping(GamepadMapping_Parse(QZGS(a, 1)));
}

void F_GetMapping(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    if (!d) return RValue_SetString(&r, "device index out of range");
    // The temporary string from ToString lives until the end of the full expression, so its c_str
    // pointer is still valid during the call. Scripts see three kinds of answer: the index
    // message, the mapping's text, or the fixed text for a pad without one.
    RValue_SetString(&r, d->mapping ? d->mapping->ToString().c_str() : "no mapping");
}

void F_GetGuid(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const GamepadDevice* d = Pad(a, argc);
    if (!d) return RValue_SetString(&r, "device index out of range");
    RValue_SetString(&r, d->guid.empty() ? "none" : d->guid.c_str());
}

// Clamps into 0-1: -0.2 becomes 0, 0.4 stays and 1.7 becomes 1. Vibration therefore never raises a
// range error, unlike the settings handled by F_SetUnit.
float Unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void F_SetVibration(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    RValue_SetReal(&r, 0);
    GamepadDevice* d = CheckedPad(a, argc);
    if (!d) return;
    // Only records the two strengths on the device, argument 1 for left and argument 2 for right.
    d->vibrationLeft = Unit(QZGF(a, 1));
    d->vibrationRight = Unit(QZGF(a, 2));
}

// Keeps the name callable for games that use it; the result is undefined and nothing is looked up.
void F_Nothing(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetUndefined(&r); }

void F_AddMappingString(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    RValue_SetUndefined(&r);
    GamepadMapping_AddString(QZGS(a, 0), false);
}

void F_AddMappingFile(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { RValue_SetReal(&r, LoadMappingFile(QZGS(a, 0))); }

void F_HardwareMappings(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_SetString(&r, GamepadMapping_ListText().c_str());
}

void F_SetColour(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    RValue_SetUndefined(&r);
    // The colour is read through its getter and then dropped; no device state changes.
    if (CheckedPad(a, argc)) (void)QZGI32(a, 1);
}

// No back end here offers options, so these only say so.
void F_SetOption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    // Called only for its one-time notice. The returned pad is ignored, so the failure line below
    // is printed for any slot number.
    CheckedPad(a, argc);
    g_DebugConsole.Output("Failed to set option '%s' for gamepad %d.\n", QZGS(a, 1), Slot(a));
    // Writes a boolean false field by field, where the other setters answer with a real 0.
    r.kind = RV_BOOL;
    r.flags = 0;
    r.real = 0.0;
}

void F_GetOption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    CheckedPad(a, argc);
    g_DebugConsole.Output("Could not get option '%s' for gamepad %d.\n", QZGS(a, 1), Slot(a));
    RValue_SetUndefined(&r);
}

void LoadMappings()
{
    // The list is emptied first, so that registering again rebuilds it instead of piling onto the
    // earlier one. Built-in lines go in first, then the file, then the environment.
    GamepadMapping_Clear();
    GamepadMapping_LoadBuiltin();
    // Goes through the same lookup as the script function, so a copy in the save area is used in
    // place of the bundle's. The result is ignored because the file is optional.
    LoadMappingFile("gamecontrollerdb.txt");
    // SDL's own variable for extra controller mappings; getenv gives null when it is not set.
    if (const char* env = getenv("SDL_GAMECONTROLLERCONFIG")) GamepadMapping_AddString(env, false);
}

void GamepadExit()
{
    GamePad_ShutdownDevices();
    // Lets the missing-library line appear again if the devices are started once more after this
    // cleanup.
    g_toldMissing = false;
}

}  // namespace

void InitGamepadFunctions()
{
    // One template serves several names here, with the member pointer choosing the field or query.
    // The number is the argument count handed to Function_Add; the option setter is listed with 3
    // although its handler reads only the first two.
    static const FunctionEntry kFunctions[] = {
        {"gamepad_is_supported", F_IsSupported, 0},
        {"gamepad_get_device_count", F_DeviceCount, 0},
        {"gamepad_is_connected", F_IsConnected, 1},
        {"gamepad_get_description", F_Description, 1},
        {"gamepad_get_button_threshold", F_GetThreshold, 1},
        {"gamepad_set_button_threshold", F_SetUnit<&GamepadDevice::threshold>, 2},
        {"gamepad_get_axis_deadzone", F_GetDeadZone, 1},
        {"gamepad_set_axis_deadzone", F_SetUnit<&GamepadDevice::deadZone>, 2},
        {"gamepad_button_count", F_Count<&GamepadDevice::buttonCount>, 1},
        {"gamepad_button_check", F_Button<&GamepadDevice::ButtonCheck>, 2},
        {"gamepad_button_check_pressed", F_Button<&GamepadDevice::ButtonPressed>, 2},
        {"gamepad_button_check_released", F_Button<&GamepadDevice::ButtonReleased>, 2},
        {"gamepad_button_value", F_ButtonValue, 2},
        {"gamepad_axis_count", F_Count<&GamepadDevice::axisCount>, 1},
        {"gamepad_axis_value", F_AxisValue, 2},
        {"gamepad_hat_value", F_HatValue, 2},
        {"gamepad_hat_count", F_Count<&GamepadDevice::hatCount>, 1},
        {"gamepad_remove_mapping", F_RemoveMapping, 1},
        {"gamepad_test_mapping", F_TestMapping, 2},
        {"gamepad_get_mapping", F_GetMapping, 1},
        {"gamepad_get_guid", F_GetGuid, 1},
        {"gamepad_set_vibration", F_SetVibration, 3},
        {"gamepad_enumerate", F_Nothing, 0},
        {"gamepad_add_hardware_mapping_from_string", F_AddMappingString, 1},
        {"gamepad_add_hardware_mapping_from_file", F_AddMappingFile, 1},
        {"gamepad_get_hardware_mappings", F_HardwareMappings, 0},
        {"gamepad_set_color", F_SetColour, 2},
        {"gamepad_set_colour", F_SetColour, 2},
        {"gamepad_set_option", F_SetOption, 3},
        {"gamepad_get_option", F_GetOption, 2},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
    LoadMappings();
}

void Gamepad_Install()
{
    // Nothing starts here: the functions are only stored for the program to call at its own steps.
    // The init step and the restart hook are plain assignments, so a later one would replace them,
    // while the exit cleanup is added to a list.
    ProgramSteps& steps = Program_Steps();
    steps.gamepadInit = GamePad_Init;
    steps.exitCleanup.Add(GamepadExit);
    FrameLoop_Hooks().gameRestarting = GamePad_AnnounceConnected;
    Builtins_AddRegistrar(BUILTINS_GAMEPAD, InitGamepadFunctions);
}

void Gamepad_DeviceChanged()
{
    GamePad_DetectXInput();
    // The option switches off only this second search; the XInput one above runs on every change.
    if (!g_ProgramOptions.noDirectInput) DInput_EnumerateDevices();
}
