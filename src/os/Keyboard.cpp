/*
 * Answers key queries from SDL's live key array, which is indexed by scan code, while callers ask
 * by virtual-key number. Held scan codes are therefore translated through Key_ToVirtual and
 * compared. Every query checks that SDL's video is initialised and otherwise reports nothing held.
 */
#include "os/Keyboard.h"

#include "os/Events.h"

#include <SDL.h>

namespace os {

namespace {

// The array belongs to SDL and must not be freed. Without video the result is null and the count
// 0.
const Uint8* State(int* count)
{
    *count = 0;
    return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(count) : nullptr;
}

// The virtual key a scan code gives under the current layout.
int32_t KeyOfScancode(int scancode)
{
    const SDL_Keycode sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    return Key_ToVirtual(sym, scancode, (SDL_GetModState() & KMOD_NUM) != 0);
}

// Left and right Shift, Ctrl and Alt are read straight from their scan codes, without the layout
// translation.
bool SideDown(int32_t key, const Uint8* state)
{
    switch (key) {
    case 160: return state[SDL_SCANCODE_LSHIFT];
    case 161: return state[SDL_SCANCODE_RSHIFT];
    case 162: return state[SDL_SCANCODE_LCTRL];
    case 163: return state[SDL_SCANCODE_RCTRL];
    case 164: return state[SDL_SCANCODE_LALT];
    case 165: return state[SDL_SCANCODE_RALT];
    default: return false;
    }
}

}  // namespace

bool Keyboard_IsDown(int32_t key)
{
    int count;
    const Uint8* state = State(&count);
    if (!state) return false;
    if (key >= 160 && key <= 165) return SideDown(key, state);
    // The translation runs only from scan code to key, so the held codes are searched; one match
    // is enough when several give the same key.
    for (int s = 0; s < count; ++s)
        if (state[s] && KeyOfScancode(s) == key) return true;
    return false;
}

bool Keyboard_AnyDown()
{
    int count;
    const Uint8* state = State(&count);
    for (int s = 0; state && s < count; ++s) {
        if (!state[s]) continue;
        const int32_t key = KeyOfScancode(s);
        // A held key outside this range does not end the search, as another may still count.
        if (key >= 8 && key <= 254) return true;
    }
    return false;
}

void Keyboard_ShiftSides(bool* left, bool* right)
{
    const SDL_Keymod mod = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetModState() : KMOD_NONE;
    *left = (mod & KMOD_LSHIFT) != 0;
    *right = (mod & KMOD_RSHIFT) != 0;
}

bool Keyboard_NumLock() { return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_NUM) != 0; }

void Keyboard_SetNumLock(bool on)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    const int mod = SDL_GetModState();
    // Only the Num Lock bit changes and the other modifiers are kept. This sets the state SDL
    // reports, not the keyboard's own.
    SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

void Keyboard_TextInput(bool on)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (on) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

}  // namespace os
