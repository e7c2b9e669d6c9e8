#include "input/GamepadDevices.h"

#include "core/DebugConsole.h"
#include "input/Gamepad.h"
#include "os/Gamepad.h"
#include "startup/CodeTable.h"
#include "startup/Options.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMaxJoysticks = 16;
constexpr int32_t kRawButtons = 128, kRawAxes = 8, kRawHats = 4;
constexpr int32_t kMappedButtons = 28, kMappedAxes = 4;

struct JoystickDevice {
    os::JoystickInfo info;
    GamepadDevice* record = nullptr;
};

struct Devices {
    JoystickDevice joysticks[kMaxJoysticks];
    int32_t count = 0;
    bool controllers = false;  // the controller back end runs
    bool joysticksOn = false;  // the joystick back end runs
};
Devices g_devices;

// Scratch for one poll: raw values and the mapped layout.
struct Scratch {
    float buttons[kRawButtons], axes[kRawAxes];
    int32_t hats[kRawHats];
    float outButtons[kMappedButtons + kRawButtons], outAxes[kMappedAxes + kRawAxes];
    uint8_t used[kRawButtons];
};
Scratch g_scratch;

const char* SubtypeText(int32_t subtype)
{
    switch (subtype) {
    case 1: return "XInput STANDARD GAMEPAD";
    case 2: return "XInput WHEEL";
    case 3: return "XInput ARCADE STICK";
    case 4: return "XInput FLIGHT STICK";
    case 5: return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11: return "XInput GUITAR";
    case 8: return "XInput DRUM KIT";
    case 19: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

bool ControllersWanted() { return g_devices.controllers && (g_BuiltinUsage & BUILTIN_USAGE_GAMEPAD); }

void LoseController(GamepadDevice* d)
{
    d->description.clear();
    d->SetConnected(false);
}

// Devices the joystick back end leaves alone or cannot use.
bool Skipped(const os::JoystickInfo& j)
{
    if (j.vendor == 0x0531) return true;
    if (j.vendor == 0x057E && j.product == 0x200E) return true;
    return j.vendor == 0x057E && j.product == 0x2009 && j.buttons > 21;
}

int32_t Clamp(int32_t v, int32_t most) { return v < 0 ? 0 : (v > most ? most : v); }

void Adopt(JoystickDevice* dev)
{
    dev->record = GamePad_TakeJoystickRecord();
    if (!dev->record) return;
    dev->record->SetGUID(dev->info.guid);
    dev->record->description = dev->record->mapping ? dev->record->mapping->name : dev->info.name;
    dev->record->name = dev->info.name;
}

void Release(JoystickDevice* dev)
{
    if (GamepadDevice* d = dev->record) {
        d->SetConnected(false);
        d->description.clear();
        d->RemoveMapping();
        GamePad_ReturnJoystickRecord(d);
    }
    os::Gamepad_CloseJoystick(dev->info.instance);
    dev->record = nullptr;
}

const JoystickDevice* FindByInstance(const JoystickDevice* list, int32_t count, int32_t instance)
{
    for (int32_t i = 0; i < count; ++i)
        if (list[i].info.instance == instance) return &list[i];
    return nullptr;
}

// Slot button i takes its value from mapping target t(i).
int32_t ButtonTarget(int32_t i)
{
    if (i == 8) return MAP_TARGET_BACK;
    if (i == 16) return 8;  // guide
    return i < 16 ? i : i + 12;
}

void ReadMapped(GamepadDevice* d, const os::JoystickInfo& j)
{
    Scratch& s = g_scratch;
    const GamepadMapping& m = *d->mapping;
    const int32_t nb = Clamp(j.buttons, kRawButtons), na = Clamp(j.axes, kRawAxes), nh = Clamp(j.hats, kRawHats);
    for (int32_t i = 0; i < kMappedButtons; ++i)
        s.outButtons[i] = GamepadMapping_Value(m, ButtonTarget(i), s.axes, na, s.buttons, nb, s.hats, nh);
    constexpr int32_t kAxisTargets[kMappedAxes] = {MAP_TARGET_LEFTX, MAP_TARGET_LEFTY, MAP_TARGET_RIGHTX,
                                                   MAP_TARGET_RIGHTY};
    for (int32_t i = 0; i < kMappedAxes; ++i)
        s.outAxes[i] = GamepadMapping_Value(m, kAxisTargets[i], s.axes, na, s.buttons, nb, s.hats, nh);
    int32_t buttons = kMappedButtons, axes = kMappedAxes;
    m.MarkMappedButtons(s.used, nb);
    for (int32_t i = 0; i < nb; ++i)
        if (!s.used[i]) s.outButtons[buttons++] = s.buttons[i];
    m.MarkMappedAxes(s.used, na);
    for (int32_t i = 0; i < na; ++i)
        if (!s.used[i]) s.outAxes[axes++] = s.axes[i];
    d->SetCounts(buttons, axes);
    d->Store(s.outButtons, s.outAxes, nullptr);
}

void ReadRaw(GamepadDevice* d, const os::JoystickInfo& j)
{
    d->SetCounts(Clamp(j.buttons, kRawButtons), Clamp(j.axes, kRawAxes));
    d->SetHatCount(Clamp(j.hats, kRawHats));
    d->Store(g_scratch.buttons, g_scratch.axes, g_scratch.hats);
}

void Poll(JoystickDevice* dev)
{
    const os::JoystickInfo& j = dev->info;
    Scratch& s = g_scratch;
    if (!os::Gamepad_ReadJoystick(j.instance, s.buttons, Clamp(j.buttons, kRawButtons), s.axes,
                                  Clamp(j.axes, kRawAxes), s.hats, Clamp(j.hats, kRawHats))) {
        if (dev->record) dev->record->SetConnected(false);
        return;
    }
    GamepadDevice* d = dev->record;
    if (!d) return;
    if (d->mapping) ReadMapped(d, j);
    else ReadRaw(d, j);
    d->SetConnected(true);
}

// The attached joysticks the back end takes, at most `capacity`.
int32_t ListUsable(JoystickDevice* out, int32_t capacity)
{
    os::JoystickInfo found[kMaxJoysticks];
    const int32_t n = os::Gamepad_ListJoysticks(found, kMaxJoysticks);
    int32_t kept = 0;
    for (int32_t i = 0; i < n && kept < capacity; ++i) {
        if (Skipped(found[i]) || !os::Gamepad_OpenJoystick(found[i].instance)) continue;
        out[kept] = JoystickDevice();
        out[kept++].info = found[i];
    }
    return kept;
}

}  // namespace

void GamePad_Init()
{
    const bool wanted = (g_BuiltinUsage & BUILTIN_USAGE_GAMEPAD) != 0;
    g_devices.controllers = wanted && os::Gamepad_Start();
    g_devices.joysticksOn = !g_ProgramOptions.noDirectInput && g_devices.controllers;
    g_devices.count = 0;
    GamePad_CreateDevices(g_ProgramOptions.noDirectInput ? 0 : kJoystickRecordCount);
    if (g_devices.joysticksOn) {
        g_devices.count = ListUsable(g_devices.joysticks, kJoystickRecordCount);
        for (int32_t i = 0; i < g_devices.count; ++i) Adopt(&g_devices.joysticks[i]);
    }
    GamePad_DetectXInput();
}

bool GamePad_ControllersLoaded() { return g_devices.controllers; }

void GamePad_DetectXInput()
{
    if (!ControllersWanted()) return;
    os::Gamepad_RefreshControllers();
    for (int32_t slot = 0; slot < kControllerSlotCount; ++slot) {
        GamepadDevice* d = GamePad_Get(slot);
        os::ControllerState state;
        if (!d) continue;
        if (!os::Gamepad_ReadController(slot, &state)) {
            if (d->connected) LoseController(d);
            continue;
        }
        if (d->connected) continue;
        d->description = SubtypeText(os::Gamepad_ControllerSubtype(slot));
        d->name = os::Gamepad_ControllerName(slot);
        d->SetConnected(true);
    }
}

void GamePad_PollXInput()
{
    if (!ControllersWanted()) return;
    for (int32_t slot = 0; slot < kControllerSlotCount; ++slot) {
        GamepadDevice* d = GamePad_Get(slot);
        os::ControllerState state;
        if (!d || !d->connected) continue;
        if (os::Gamepad_ReadController(slot, &state)) GamePad_UpdateXInput(slot, state);
        else LoseController(d);
    }
}

void GamePad_UpdateXInput(int32_t slot, const os::ControllerState& state)
{
    GamepadDevice* d = GamePad_Get(slot);
    if (!d || d->buttonCount != kControllerButtons || d->axisCount != kControllerAxes) return;
    float buttons[kControllerButtons];
    for (int32_t i = 0; i < kControllerButtons; ++i) buttons[i] = (state.buttons >> i) & 1 ? 1.0f : 0.0f;
    buttons[10] = state.leftTrigger / 255.0f;
    buttons[11] = state.rightTrigger / 255.0f;
    const int16_t sticks[kControllerAxes] = {state.leftX, state.leftY, state.rightX, state.rightY};
    float axes[kControllerAxes];
    for (int32_t i = 0; i < kControllerAxes; ++i)
        axes[i] = static_cast<float>(((sticks[i] + 32768.0) / 65535.0 - 0.5) * 2.0);
    d->Store(buttons, axes, nullptr);
    if (d->vibrationLeft == d->appliedLeft && d->vibrationRight == d->appliedRight) return;
    d->appliedLeft = d->vibrationLeft;
    d->appliedRight = d->vibrationRight;
    os::Gamepad_Rumble(slot, static_cast<uint16_t>(d->vibrationLeft * 65535), static_cast<uint16_t>(d->vibrationRight * 65535));
}

void DInput_EnumerateDevices()
{
    if (!g_devices.joysticksOn) return;
    JoystickDevice found[kMaxJoysticks];
    const int32_t n = ListUsable(found, kMaxJoysticks);
    JoystickDevice* old = g_devices.joysticks;
    for (int32_t i = 0; i < n; ++i) {
        if (const JoystickDevice* kept = FindByInstance(old, g_devices.count, found[i].info.instance))
            found[i].record = kept->record;
        else
            Adopt(&found[i]);
    }
    for (int32_t i = 0; i < g_devices.count; ++i)
        if (!FindByInstance(found, n, old[i].info.instance)) Release(&old[i]);
    std::copy(found, found + n, g_devices.joysticks);
    g_devices.count = n;
}

void DInput_PollDevices()
{
    for (int32_t i = 0; i < g_devices.count; ++i) Poll(&g_devices.joysticks[i]);
}

void GamePad_ShutdownDevices()
{
    g_devices = Devices();
    GamePad_Shutdown();
    os::Gamepad_Stop();
}
