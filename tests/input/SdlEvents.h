// SDL input events pushed onto SDL's queue for the real pump to take, as
// the window would receive them.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

namespace sdl_events {

// SDL_PushEvent copies the event, so the address of the parameter is enough. It returns 1 only
// when the event was queued; 0 means an event filter dropped it. A failed ASSERT leaves just this
// function, so the calling test runs on.
inline void Push(SDL_Event e) { ASSERT_EQ(1, SDL_PushEvent(&e)) << SDL_GetError(); }

inline void Key(bool down, SDL_Keycode sym, SDL_Scancode scan, Uint16 mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    e.key.keysym.mod = mod;
    Push(e);
}
inline void Button(bool down, Uint8 button, int x = 5, int y = 6, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}

inline void Motion(int x, int y, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
}

// A flipped wheel differs only in the direction field; y goes out as given, with its sign
// unchanged.
inline void Wheel(int y, bool flipped = false)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    Push(e);
}

}  // namespace sdl_events
