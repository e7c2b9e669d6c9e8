#include "input/Gamepad.h"

#include "core/DebugConsole.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncPost.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kSystemEvent = 75;

struct SlotTable {
    std::vector<GamepadDevice*> slots;
    GamepadDevice controllers[kControllerSlotCount];
    GamepadDevice joysticks[kJoystickRecordCount];
    std::vector<GamepadDevice*> freeJoysticks;  // the next taken is at the back
};
SlotTable g_table;

int32_t SlotOf(const GamepadDevice* d)
{
    for (size_t i = 0; i < g_table.slots.size(); ++i)
        if (g_table.slots[i] == d) return static_cast<int32_t>(i);
    return -1;
}

void PostConnection(const GamepadDevice* d, bool connected)
{
    const AsyncPayloadHooks& h = Async_PayloadHooks();
    const AsyncMapPair pairs[] = {
        {"event_type", 0.0, connected ? "gamepad discovered" : "gamepad lost"},
        {"pad_index", static_cast<double>(SlotOf(d)), nullptr},
    };
    Async_PostEvent(h.createMap ? h.createMap(2, pairs) : -1, kSystemEvent);
}

float Value(const std::vector<float>& v, int32_t i) { return i >= 0 && i < static_cast<int32_t>(v.size()) ? v[i] : 0.0f; }

void Resize(std::vector<float>* a, std::vector<float>* b, int32_t n)
{
    a->assign(static_cast<size_t>(n), 0.0f);
    b->assign(static_cast<size_t>(n), 0.0f);
}

// Slots 0-3: the classic pad's button indices of the sixteen standard codes.
constexpr int32_t kControllerButtonIndex[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};

}  // namespace

void GamepadDevice::Init(int32_t b, int32_t a)
{
    connected = false;
    buttonCount = axisCount = hatCount = -1;
    SetCounts(b, a);
    SetHatCount(0);
    threshold = 0.5f;
    deadZone = 0.0f;
    vibrationLeft = vibrationRight = appliedLeft = appliedRight = 0.0f;
    m_own.reset();
    mapping = nullptr;
    guid.clear();
    description.clear();
}

void GamepadDevice::SetCounts(int32_t b, int32_t a)
{
    if (b != buttonCount) Resize(&buttons, &previousButtons, b);
    if (a != axisCount) Resize(&axes, &previousAxes, a);
    buttonCount = b;
    axisCount = a;
}

void GamepadDevice::SetHatCount(int32_t n)
{
    if (n == hatCount) return;
    hats.assign(static_cast<size_t>(n), 0);
    previousHats.assign(static_cast<size_t>(n), 0);
    hatCount = n;
}

void GamepadDevice::ClearValues()
{
    for (std::vector<float>* v : {&buttons, &previousButtons, &axes, &previousAxes}) std::fill(v->begin(), v->end(), 0.0f);
    std::fill(hats.begin(), hats.end(), 0);
    std::fill(previousHats.begin(), previousHats.end(), 0);
}

void GamepadDevice::SetConnected(bool flag)
{
    if (flag == connected) return;
    connected = flag;
    g_OutputConsole.Output("Gamepad %s: %s (slot %d)\n", flag ? "connected" : "lost",
                           name.empty() ? "unnamed device" : name.c_str(), SlotOf(this));
    PostConnection(this, flag);
    if (!flag) ClearValues();
}

void GamepadDevice::SetGUID(const uint8_t bytes[16])
{
    RemoveMapping();
    char text[33];
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    guid = text;
    mapping = GamepadMapping_Find(text);
    if (!mapping) g_OutputConsole.Output("No gamepad mapping found for GUID %s\n", text);
}

void GamepadDevice::SetMapping(std::unique_ptr<GamepadMapping> own)
{
    m_own = std::move(own);
    mapping = m_own.get();
}

void GamepadDevice::RemoveMapping()
{
    m_own.reset();
    mapping = nullptr;
}

void GamepadDevice::Store(const float* b, const float* a, const int32_t* h)
{
    previousButtons.swap(buttons);
    previousAxes.swap(axes);
    previousHats.swap(hats);
    std::copy(b, b + buttonCount, buttons.begin());
    std::copy(a, a + axisCount, axes.begin());
    if (h) std::copy(h, h + hatCount, hats.begin());
}

float GamepadDevice::Counted(int32_t c, const std::vector<float>& b, const std::vector<float>& a) const
{
    if (!(c & PAD_AXIS_AS_BUTTON)) return c < buttonCount ? Value(b, c) : 0.0f;
    const float v = Value(a, c & ~(PAD_AXIS_AS_BUTTON | PAD_NEGATIVE | PAD_IGNORED));
    if (c & PAD_NEGATIVE) return v < -deadZone ? std::fabs(v) : 0.0f;
    return v > -deadZone ? v : 0.0f;
}

bool GamepadDevice::ButtonCheck(int32_t c) const
{
    if (c < 0) return false;
    if (!(c & PAD_AXIS_AS_BUTTON) && c >= buttonCount) return false;
    return Counted(c, buttons, axes) >= threshold;
}

bool GamepadDevice::ButtonPressed(int32_t c) const
{
    return c >= 0 && Counted(c, buttons, axes) >= threshold && Counted(c, previousButtons, previousAxes) < threshold;
}

bool GamepadDevice::ButtonReleased(int32_t c) const
{
    return c >= 0 && Counted(c, buttons, axes) < threshold && Counted(c, previousButtons, previousAxes) >= threshold;
}

float GamepadDevice::ButtonValue(int32_t c) const { return c < 0 ? 0.0f : Counted(c, buttons, axes); }

float GamepadDevice::AxisValue(int32_t c) const
{
    if (c < 0) return 0.0f;
    if (c & PAD_AXIS_AS_BUTTON) return Value(buttons, c & ~PAD_AXIS_AS_BUTTON);
    const float sign = (c & PAD_INVERT) ? -1.0f : 1.0f;
    const int32_t index = c & ~PAD_INVERT;
    if (index >= axisCount) return 0.0f;
    const float v = axes[index];
    if (deadZone <= 0.0f) return v * sign;
    if (std::fabs(v) < deadZone) return 0.0f;
    const float s = v < 0.0f ? -1.0f : 1.0f;
    if (deadZone >= 1.0f) return s * sign;
    return (std::fabs(v) - deadZone) / (1.0f - deadZone) * s * sign;
}

std::vector<GamepadDevice*>& GamePad_Slots() { return g_table.slots; }
int32_t GamePad_Count() { return static_cast<int32_t>(g_table.slots.size()); }

GamepadDevice* GamePad_Get(int32_t slot)
{
    return slot >= 0 && slot < GamePad_Count() ? g_table.slots[static_cast<size_t>(slot)] : nullptr;
}

void GamePad_SetCount(int32_t n)
{
    g_DebugConsole.Output("Attempting to set gamepadcount to %d\n", n);
    if (n != GamePad_Count()) g_table.slots.resize(static_cast<size_t>(n < 0 ? 0 : n), nullptr);
}

void GamePad_CreateDevices(int32_t joysticks)
{
    GamePad_SetCount(kControllerSlotCount + joysticks);
    for (int32_t i = 0; i < kControllerSlotCount; ++i) {
        g_table.controllers[i].Init(kControllerButtons, kControllerAxes);
        g_table.slots[static_cast<size_t>(i)] = &g_table.controllers[i];
    }
    g_table.freeJoysticks.clear();
    for (int32_t i = kJoystickRecordCount - 1; i >= 0; --i) {
        g_table.joysticks[i].Init(kJoystickButtons, kJoystickAxes);
        g_table.freeJoysticks.push_back(&g_table.joysticks[i]);
    }
    for (int32_t i = 0; i < joysticks && i < kJoystickRecordCount; ++i)
        g_table.slots[static_cast<size_t>(kControllerSlotCount + i)] = &g_table.joysticks[i];
}

void GamePad_Shutdown()
{
    for (GamepadDevice& d : g_table.controllers) d.Init(0, 0);
    for (GamepadDevice& d : g_table.joysticks) d.Init(0, 0);
    g_table.freeJoysticks.clear();
    g_table.slots.clear();
}

GamepadDevice* GamePad_TakeJoystickRecord()
{
    if (g_table.freeJoysticks.empty()) return nullptr;
    GamepadDevice* d = g_table.freeJoysticks.back();
    g_table.freeJoysticks.pop_back();
    return d;
}

void GamePad_ReturnJoystickRecord(GamepadDevice* record)
{
    if (record) g_table.freeJoysticks.push_back(record);
}

int32_t GamePad_MapButton(int32_t slot, int32_t code)
{
    if (code < 0x8000) return code;
    if (slot < kControllerSlotCount) return code <= 0x8010 && code >= 0x8001 ? kControllerButtonIndex[code - 0x8001] : -1;
    if (code >= 0x8001 && code <= 0x8010) return code - 0x8001;
    if (code >= 0x801F && code <= 0x802A) return code - 0x801F + 16;
    return code;
}

int32_t GamePad_MapAxis(int32_t slot, int32_t code)
{
    if (code < 0x8000) return code;
    if (slot < kControllerSlotCount) {
        switch (code) {
        case 0x8011: return 0;
        case 0x8012: return PAD_INVERT | 1;
        case 0x8013: return 2;
        case 0x8014: return PAD_INVERT | 3;
        default: return 0;
        }
    }
    return code >= 0x8011 && code <= 0x8014 ? code - 0x8011 : code;
}

void GamePad_AnnounceConnected()
{
    for (const GamepadDevice* d : g_table.slots)
        if (d && d->connected) PostConnection(d, true);
}
