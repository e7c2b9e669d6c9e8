/*
 * Polls joysticks whose slot number is also their SDL device index. Joystick_Open starts the
 * subsystem on demand and stores the handle, and Joystick_Read only uses what was stored, so a
 * slot must be opened before it reads. Joystick_Stop closes the handles before it gives the
 * subsystem back.
 */
#include "os/Joystick.h"

#include <SDL.h>

namespace os {
namespace {

struct JoystickLayer {
    SDL_Joystick* open[kJoystickSlots] = {};
    bool started = false;  // this layer holds a reference on the subsystem
    // Joystick_Stop leaves this count alone, so a start, a stop and another start give 2.
    int32_t starts = 0;
};
JoystickLayer g_joysticks;

constexpr int32_t kAxisRest = 32768;
constexpr int32_t kButtons = 8;

void Close(int32_t slot)
{
    SDL_Joystick*& j = g_joysticks.open[slot];
    if (j) SDL_JoystickClose(j);
    j = nullptr;
}

// Shifts SDL's signed range to start at 0: -32768 becomes 0, 0 becomes 32768 and 32767 becomes
// 65535.
uint32_t Axis(SDL_Joystick* j, int axis)
{
    return static_cast<uint32_t>(SDL_JoystickGetAxis(j, axis) + kAxisRest);
}

}  // namespace

bool Joystick_Start()
{
    if (g_joysticks.started) return true;
    // A polled joystick reads the same whether or not the window has the
    // focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    g_joysticks.started = true;
    ++g_joysticks.starts;
    return true;
}

int32_t Joystick_SubsystemStarts() { return g_joysticks.starts; }

bool Joystick_Open(int32_t slot)
{
    // The range is checked first, so a bad slot number does not start the subsystem.
    if (slot < 0 || slot >= kJoystickSlots || !Joystick_Start()) return false;
    SDL_Joystick*& j = g_joysticks.open[slot];
    // An attached handle is not enough: when devices come or go, this index may name another
    // device. The ids must match, or the slot is reopened.
    if (j && SDL_JoystickGetAttached(j) && SDL_JoystickGetDeviceInstanceID(slot) == SDL_JoystickInstanceID(j))
        return true;
    Close(slot);
    if (slot >= SDL_NumJoysticks()) return false;
    j = SDL_JoystickOpen(slot);
    return j != nullptr;
}

bool Joystick_Read(int32_t slot, JoystickPosition* out)
{
    if (slot < 0 || slot >= kJoystickSlots) return false;
    SDL_Joystick* j = g_joysticks.open[slot];
    if (!j || !SDL_JoystickGetAttached(j)) return false;
    // An axis the device lacks reads as centred; 0 would mean pushed fully to one side.
    out->x = SDL_JoystickNumAxes(j) > 0 ? Axis(j, 0) : kAxisRest;
    out->y = SDL_JoystickNumAxes(j) > 1 ? Axis(j, 1) : kAxisRest;
    out->buttons = 0;
    // Buttons past the eighth are ignored, and a device with fewer leaves the upper bits 0.
    const int count = SDL_JoystickNumButtons(j) < kButtons ? SDL_JoystickNumButtons(j) : kButtons;
    for (int b = 0; b < count; ++b)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    return true;
}

void Joystick_Stop()
{
    for (int32_t slot = 0; slot < kJoystickSlots; ++slot) Close(slot);
    if (g_joysticks.started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_joysticks.started = false;
}

}  // namespace os
