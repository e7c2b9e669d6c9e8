/*
 * Keeps SDL devices open in one static table and turns their state into the pad and joystick
 * records callers read. Gamepad_Start comes first: refreshing the slots and listing joysticks do
 * nothing until it has succeeded. Controllers are addressed by slot, and slot readers go through
 * Controller, which gives null for an empty or detached one. Plain joysticks are addressed by
 * SDL's instance id instead and stay open until closed by that id or by Gamepad_Stop.
 */
#include "os/Gamepad.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace os {
namespace {

// With this many joysticks open, opening another one fails until one is closed.
constexpr int32_t kOpenJoysticks = 16;

// A null handle marks a free entry, whatever the instance field says.
struct OpenJoystick {
    int32_t instance = -1;
    SDL_Joystick* handle = nullptr;
};

struct GamepadLayer {
    // True while this layer holds its one reference on SDL's counted subsystem, so it is taken
    // once and given back once.
    bool started = false;
    SDL_GameController* controllers[kControllerSlots] = {};
    OpenJoystick joysticks[kOpenJoysticks];
};
GamepadLayer g_pads;

// SDL's controller buttons in the classic pad's bit order.
constexpr SDL_GameControllerButton kButtonBits[16] = {
    SDL_CONTROLLER_BUTTON_DPAD_UP,       SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,    SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,     SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,       SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_A,             SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
};

// Compares instance ids because an SDL device index only gives a place in the current list.
// Without this check each refresh would open a held controller into a second slot.
bool HoldsInstance(SDL_JoystickID id)
{
    for (SDL_GameController* c : g_pads.controllers)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return true;
    return false;
}

// An unplugged controller's handle stays non-null, so its slot is only free again once closed
// here. The other controllers keep their slot numbers.
void CloseGoneControllers()
{
    for (SDL_GameController*& c : g_pads.controllers) {
        if (c && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    }
}

// Gives the address of the lowest empty slot, so that the caller can store the new handle in it;
// null when all are taken.
SDL_GameController** FreeSlot()
{
    for (SDL_GameController*& c : g_pads.controllers)
        if (!c) return &c;
    return nullptr;
}

SDL_GameController* Controller(int32_t slot)
{
    if (slot < 0 || slot >= kControllerSlots) return nullptr;
    SDL_GameController* c = g_pads.controllers[slot];
    return c && SDL_GameControllerGetAttached(c) ? c : nullptr;
}

// The trigger's 0-32767 as a byte, the stick's y with up positive.
uint8_t TriggerByte(SDL_GameController* c, SDL_GameControllerAxis a)
{
    const int v = SDL_GameControllerGetAxis(c, a);
    // The shift maps 32767 to 255 and 128 to 1; anything under 128 reads as 0. Negative values are
    // raised to 0 first, or the cast would wrap them to large bytes.
    return static_cast<uint8_t>((v < 0 ? 0 : v) >> 7);
}
// Negating -32768 gives 32768, which does not fit 16 bits, so that one value becomes 32767.
int16_t Upward(int16_t y) { return y == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-y); }

OpenJoystick* FindOpen(int32_t instance)
{
    for (OpenJoystick& j : g_pads.joysticks)
        if (j.handle && j.instance == instance) return &j;
    return nullptr;
}

float AxisValue(Sint16 v)
{
    const float f = static_cast<float>(v) / 32767.0f;
    // The negative side reaches one step further: -32768 / 32767 is just below -1 and is cut to
    // -1.
    return f < -1.0f ? -1.0f : f;
}

void Describe(int index, JoystickInfo* out)
{
    out->instance = SDL_JoystickGetDeviceInstanceID(index);
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
    memcpy(out->guid, guid.data, sizeof out->guid);
    out->vendor = SDL_JoystickGetDeviceVendor(index);
    out->product = SDL_JoystickGetDeviceProduct(index);
    const char* name = SDL_JoystickNameForIndex(index);
    // Names longer than 127 characters are cut, and the text is always terminated.
    snprintf(out->name, sizeof out->name, "%s", name ? name : "");
    // The counts need the device open; a device that will not open shows none.
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return;
    out->buttons = SDL_JoystickNumButtons(j);
    out->axes = SDL_JoystickNumAxes(j);
    out->hats = SDL_JoystickNumHats(j);
    // SDL counts opens per device, so this close leaves a handle held in the joystick table
    // usable.
    SDL_JoystickClose(j);
}

}  // namespace

bool Gamepad_Start()
{
    if (g_pads.started) return true;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    g_pads.started = true;
    return true;
}

void Gamepad_Stop()
{
    for (SDL_GameController*& c : g_pads.controllers) {
        if (c) SDL_GameControllerClose(c);
        c = nullptr;
    }
    for (OpenJoystick& j : g_pads.joysticks) {
        if (j.handle) SDL_JoystickClose(j.handle);
        j = OpenJoystick();
    }
    // The devices above are closed first, while the subsystem that owns them is still running.
    if (g_pads.started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_pads.started = false;
}

void Gamepad_RefreshControllers()
{
    if (!g_pads.started) return;
    // Closing first lets a new controller take a slot freed in this same pass, even when all slots
    // were full before.
    CloseGoneControllers();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i) || HoldsInstance(SDL_JoystickGetDeviceInstanceID(i))) continue;
        // A failed open stores null, so the slot stays free for the next device or the next
        // refresh.
        SDL_GameController** slot = FreeSlot();
        if (!slot) return;
        *slot = SDL_GameControllerOpen(i);
    }
}

// When the slot has no attached controller, `out` is left untouched.
bool Gamepad_ReadController(int32_t slot, ControllerState* out)
{
    SDL_GameController* c = Controller(slot);
    if (!c) return false;
    out->buttons = 0;
    // Bits 10 and 11 have no SDL button and stay 0. A held A button is bit 12 and adds 0x1000.
    for (int bit = 0; bit < 16; ++bit)
        if (kButtonBits[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kButtonBits[bit]))
            out->buttons |= static_cast<uint16_t>(1u << bit);
    out->leftTrigger = TriggerByte(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    out->rightTrigger = TriggerByte(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    out->leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // SDL's stick y grows downward, so both y axes are flipped.
    out->leftY = Upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out->rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->rightY = Upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

std::string Gamepad_ControllerName(int32_t slot)
{
    SDL_GameController* c = Controller(slot);
    const char* name = c ? SDL_GameControllerName(c) : nullptr;
    return name ? name : "";
}

// An empty slot and a joystick type outside the cases both give 0, so 0 does not tell whether a
// controller is there.
int32_t Gamepad_ControllerSubtype(int32_t slot)
{
    SDL_GameController* c = Controller(slot);
    if (!c) return 0;
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(c))) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return 1;
    case SDL_JOYSTICK_TYPE_WHEEL: return 2;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return 3;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return 4;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return 5;
    case SDL_JOYSTICK_TYPE_GUITAR: return 6;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return 8;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return 19;
    default: return 0;
    }
}

void Gamepad_Rumble(int32_t slot, uint16_t low, uint16_t high)
{
    // The duration is in milliseconds, so a rumble that is not renewed ends after about 65
    // seconds. A new call replaces the running one, and two zero strengths stop it.
    if (SDL_GameController* c = Controller(slot)) SDL_GameControllerRumble(c, low, high, 0xFFFF);
}

int32_t Gamepad_ListJoysticks(JoystickInfo* out, int32_t capacity)
{
    if (!g_pads.started) return 0;
    int32_t n = 0;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && n < capacity; ++i) {
        // Skipped controllers leave no gap: with a controller at index 0 and a joystick at index
        // 1, the joystick is written to out[0].
        if (SDL_IsGameController(i)) continue;
        // Clears what the caller's entry held before, since Describe leaves the counts alone when
        // the device will not open.
        out[n] = JoystickInfo();
        Describe(i, &out[n]);
        ++n;
    }
    return n;
}

bool Gamepad_OpenJoystick(int32_t instance)
{
    if (FindOpen(instance)) return true;
    for (OpenJoystick& j : g_pads.joysticks) {
        if (j.handle) continue;
        // Looks up the device's current index, because SDL opens by index while callers hold the
        // lasting instance id.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) != instance) continue;
            j.handle = SDL_JoystickOpen(i);
            // If the open failed, the null handle keeps this entry free although the id is stored.
            j.instance = instance;
            return j.handle != nullptr;
        }
        // The device is not in SDL's list, so trying further free entries would not help.
        return false;
    }
    return false;
}

void Gamepad_CloseJoystick(int32_t instance)
{
    if (OpenJoystick* j = FindOpen(instance)) {
        SDL_JoystickClose(j->handle);
        *j = OpenJoystick();
    }
}

bool Gamepad_ReadJoystick(int32_t instance, float* buttons, int32_t buttonCount, float* axes, int32_t axisCount,
                          int32_t* hats, int32_t hatCount)
{
    const OpenJoystick* j = FindOpen(instance);
    // After an unplug the entry stays in the table and reads fail, with the caller's arrays
    // unchanged, until the joystick is closed.
    if (!j || !SDL_JoystickGetAttached(j->handle)) return false;
    // The caller's counts set how much is written. SDL gives 0 for a button, axis or hat the
    // device lacks, so surplus elements become 0.
    for (int32_t b = 0; b < buttonCount; ++b) buttons[b] = SDL_JoystickGetButton(j->handle, b) ? 1.0f : 0.0f;
    for (int32_t a = 0; a < axisCount; ++a) axes[a] = AxisValue(SDL_JoystickGetAxis(j->handle, a));
    for (int32_t h = 0; h < hatCount; ++h) hats[h] = SDL_JoystickGetHat(j->handle, h);
    return true;
}

}  // namespace os
