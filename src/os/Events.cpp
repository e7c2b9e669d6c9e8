/*
 * Takes SDL events off the queue and turns each into an Event, dropping those without a
 * counterpart or from another window. Events_Poll serves a pending stop request first, then pulls
 * events until Translate accepts one. Translate hands each family of events to its own helper; the
 * helpers share the chosen window, the minimised flag and the finger table. Events_Post works the
 * other way, pushing a message under an SDL event type that Translate recognises later. The
 * minimised flag changes only as events are pulled, so it is as fresh as the last poll.
 */
#include "os/Events.h"

#include "os/ExitFolder.h"
#include "os/AudioDevice.h"

#include <SDL.h>

#include <cstring>

namespace os {

namespace {

SDL_Window* g_window = nullptr;
// Not every video driver keeps a minimised flag, so the events keep one.
bool g_minimised = false;
Uint32 g_messageType = 0;

// Finger ids are 64-bit; the program numbers pointers with int32.
constexpr int kFingerSlots = 128;
// Ties a finger now on the screen to the pointer number handed up for it, from touch down to touch
// up.
struct FingerSlot {
    SDL_FingerID finger = 0;
    int32_t pointer = 0;
    bool used = false;
};
FingerSlot g_fingers[kFingerSlots];
int32_t g_nextPointer = 1;

// A known finger keeps its number, and close frees the slot after reading it. An unknown finger
// gets a free slot only with open; otherwise, or when the table is full, the result is -1. The
// first two fingers get 1 and 2; if the first lifts and touches again it gets 3, because slots are
// reused but numbers move on.
int32_t PointerOf(SDL_FingerID finger, bool open, bool close)
{
    for (FingerSlot& s : g_fingers) {
        if (!s.used || s.finger != finger) continue;
        const int32_t pointer = s.pointer;
        if (close) s.used = false;
        return pointer;
    }
    if (!open) return -1;
    for (FingerSlot& s : g_fingers) {
        if (s.used) continue;
        s = {finger, g_nextPointer, !close};
        // Goes back to 1 after the largest int32, since one more would overflow; pointer numbers
        // thus stay positive.
        g_nextPointer = g_nextPointer == 0x7FFFFFFF ? 1 : g_nextPointer + 1;
        return s.pointer;
    }
    return -1;
}

// With no window chosen everything passes. Window id 0, an event tied to no window, passes as
// well.
bool OurWindow(Uint32 windowID) { return !g_window || windowID == 0 || windowID == SDL_GetWindowID(g_window); }

// Printable ASCII keys follow the layout; their numbers are the letters and
// digits themselves, or the OEM key numbers of the punctuation.
int32_t FromKeycode(int32_t key)
{
    // Letters are numbered by their capitals: 'a' is 97, and 97 - 97 + 65 gives 65.
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    if ((key >= '0' && key <= '9') || key == ' ') return key;
    switch (key) {
    case '\b': return 8;
    case '\t': return 9;
    case '\r': return 13;
    case 27: return 27;
    case 127: return 46;
    case ';': return 186;
    case '=': return 187;
    case ',': return 188;
    case '-': return 189;
    case '.': return 190;
    case '/': return 191;
    case '`': return 192;
    case '[': return 219;
    case '\\': return 220;
    case ']': return 221;
    case '\'': return 222;
    default: return 0;
    }
}

// Gives -1, not 0, for keys outside the digits and the period, so that Key_ToVirtual goes on to
// its other tables.
int32_t FromKeypad(int32_t scancode, bool numLock)
{
    // Keypad 1-9 and 0 in scan-code order.
    static const int32_t kDigits[] = {97, 98, 99, 100, 101, 102, 103, 104, 105, 96};
    static const int32_t kNavigation[] = {35, 40, 34, 37, 12, 39, 36, 38, 33, 45};
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
        // SDL numbers keypad 1 to 9 and then 0 in one run. Keypad 1 has i = 0 and gives 97 or 35;
        // keypad 0 has i = 9 and gives 96 or 45.
        const int i = scancode - SDL_SCANCODE_KP_1;
        return numLock ? kDigits[i] : kNavigation[i];
    }
    if (scancode == SDL_SCANCODE_KP_PERIOD) return numLock ? 110 : 46;
    return -1;
}

int32_t FromScancode(int32_t s)
{
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
    // SDL puts 0 after 9 in its scan codes, so 0 stands in the table below instead of in this
    // range.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 112 + (s - SDL_SCANCODE_F1);
    // F13 to F24 are a separate run in SDL, but the virtual keys carry on: F12 gives 123 and F13
    // gives 124.
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return 124 + (s - SDL_SCANCODE_F13);
    static const struct {
        int32_t scancode, key;
    } kKeys[] = {
        {SDL_SCANCODE_0, '0'},          {SDL_SCANCODE_RETURN, 13},      {SDL_SCANCODE_ESCAPE, 27},
        {SDL_SCANCODE_BACKSPACE, 8},    {SDL_SCANCODE_TAB, 9},          {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_MINUS, 189},      {SDL_SCANCODE_EQUALS, 187},     {SDL_SCANCODE_LEFTBRACKET, 219},
        {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_BACKSLASH, 220}, {SDL_SCANCODE_NONUSBACKSLASH, 226},
        {SDL_SCANCODE_SEMICOLON, 186},  {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_GRAVE, 192},
        {SDL_SCANCODE_COMMA, 188},      {SDL_SCANCODE_PERIOD, 190},     {SDL_SCANCODE_SLASH, 191},
        {SDL_SCANCODE_CAPSLOCK, 20},    {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_SCROLLLOCK, 145},
        {SDL_SCANCODE_PAUSE, 19},       {SDL_SCANCODE_INSERT, 45},      {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_PAGEUP, 33},      {SDL_SCANCODE_DELETE, 46},      {SDL_SCANCODE_END, 35},
        {SDL_SCANCODE_PAGEDOWN, 34},    {SDL_SCANCODE_RIGHT, 39},       {SDL_SCANCODE_LEFT, 37},
        {SDL_SCANCODE_DOWN, 40},        {SDL_SCANCODE_UP, 38},          {SDL_SCANCODE_NUMLOCKCLEAR, 144},
        {SDL_SCANCODE_KP_DIVIDE, 111},  {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_KP_PLUS, 107},    {SDL_SCANCODE_KP_ENTER, 13},    {SDL_SCANCODE_APPLICATION, 93},
        {SDL_SCANCODE_LCTRL, 17},       {SDL_SCANCODE_RCTRL, 17},       {SDL_SCANCODE_LSHIFT, 16},
        {SDL_SCANCODE_RSHIFT, 16},      {SDL_SCANCODE_LALT, 18},        {SDL_SCANCODE_RALT, 18},
        {SDL_SCANCODE_LGUI, 91},        {SDL_SCANCODE_RGUI, 92},        {SDL_SCANCODE_SELECT, 41},
        {SDL_SCANCODE_HELP, 47},        {SDL_SCANCODE_SLEEP, 95},
    };
    for (const auto& k : kKeys)
        if (k.scancode == s) return k.key;
    return 0;
}

// FromScancode gives both Controls 17 and both Alts 18; this second number tells left from right.
int32_t SideKey(int32_t scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    default: return 0;
    }
}

bool FromKey(const SDL_KeyboardEvent& k, Event* out)
{
    out->kind = k.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
    out->key = Key_ToVirtual(k.keysym.sym, k.keysym.scancode, (k.keysym.mod & KMOD_NUM) != 0);
    out->sideKey = SideKey(k.keysym.scancode);
    out->repeat = k.repeat != 0;
    out->alt = (k.keysym.mod & KMOD_ALT) != 0;
    out->control = (k.keysym.mod & KMOD_CTRL) != 0;
    // A key without a number is dropped, even though the event has already been filled in.
    return out->key != 0 && OurWindow(k.windowID);
}

// SDL counts the middle button as 2 and the right one as 3, so the two swap places here.
int32_t ButtonOf(Uint8 sdl)
{
    switch (sdl) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
    }
}

bool FromFinger(const SDL_TouchFingerEvent& f, Event* out)
{
    if (!OurWindow(f.windowID)) return false;
    // When every window is accepted, the event's own window supplies the size. If that is not
    // found either, the size stays 0 and the touch lands at 0, 0.
    SDL_Window* window = g_window ? g_window : SDL_GetWindowFromID(f.windowID);
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
    // SDL gives finger positions as fractions of the window: 0.25 across a window 800 wide becomes
    // 200.
    out->x = static_cast<int32_t>(f.x * static_cast<float>(w));
    out->y = static_cast<int32_t>(f.y * static_cast<float>(h));
    out->kind = f.type == SDL_FINGERDOWN ? EventKind::TouchDown
                : f.type == SDL_FINGERUP ? EventKind::TouchUp
                                         : EventKind::TouchMove;
    // Only a touch down may open a slot, and a touch up frees it. A move or lift of a finger never
    // seen going down gives -1 and is dropped.
    out->pointer = PointerOf(f.fingerId, f.type == SDL_FINGERDOWN, f.type == SDL_FINGERUP);
    return out->pointer >= 0;
}

bool FromWindowEvent(const SDL_WindowEvent& w, Event* out)
{
    if (!OurWindow(w.windowID)) return false;
    // The flag is updated ahead of the switch because restoring and maximising change it without
    // handing up an event.
    if (w.event == SDL_WINDOWEVENT_MINIMIZED) g_minimised = true;
    if (w.event == SDL_WINDOWEVENT_RESTORED || w.event == SDL_WINDOWEVENT_MAXIMIZED) g_minimised = false;
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: out->kind = EventKind::FocusGained; return true;
    case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = EventKind::FocusLost; return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED: out->kind = EventKind::Resized; return true;
    case SDL_WINDOWEVENT_MINIMIZED: out->kind = EventKind::Minimised; return true;
    case SDL_WINDOWEVENT_CLOSE: out->kind = EventKind::Close; return true;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: out->kind = EventKind::DisplayChanged; return true;
    default: return false;
    }
}

bool FromMouse(const SDL_Event& e, Event* out)
{
    switch (e.type) {
    case SDL_MOUSEMOTION:
        // SDL also makes mouse events out of touches and marks them with this id. The touch
        // already comes through FromFinger, so passing these on would report it twice.
        if (e.motion.which == SDL_TOUCH_MOUSEID || !OurWindow(e.motion.windowID)) return false;
        out->kind = EventKind::MouseMove;
        out->x = e.motion.x;
        out->y = e.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || !OurWindow(e.button.windowID)) return false;
        out->kind = e.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseDown : EventKind::MouseUp;
        out->button = ButtonOf(e.button.button);
        out->x = e.button.x;
        out->y = e.button.y;
        return out->button != 0;
    default:
        if (e.wheel.which == SDL_TOUCH_MOUSEID || !OurWindow(e.wheel.windowID)) return false;
        out->kind = EventKind::MouseWheel;
        // A wheel reading of -2 with the flipped direction gives -2 * 120 * -1 = 240. A purely
        // horizontal scroll has y = 0 and is dropped below.
        out->delta = e.wheel.y * 120 * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
        return out->delta != 0;
    }
}

bool Translate(const SDL_Event& e, Event* out)
{
    *out = Event();
    // The message type is known only at run time, so it cannot be a case of the switch. It stays 0
    // until the first post registers it.
    if (g_messageType != 0 && e.type == g_messageType) {
        out->kind = EventKind::Message;
        out->message = static_cast<uint32_t>(e.user.code);
        out->wParam = reinterpret_cast<intptr_t>(e.user.data1);
        out->lParam = reinterpret_cast<intptr_t>(e.user.data2);
        return true;
    }
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return FromKey(e.key, out);
    case SDL_TEXTINPUT:
        if (!OurWindow(e.text.windowID)) return false;
        out->kind = EventKind::Text;
        memcpy(out->text, e.text.text, sizeof out->text);
        out->text[sizeof out->text - 1] = '\0';
        return out->text[0] != '\0';
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return FromMouse(e, out);
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: return FromFinger(e.tfinger, out);
    case SDL_WINDOWEVENT: return FromWindowEvent(e.window, out);
    case SDL_DISPLAYEVENT: out->kind = EventKind::DisplayChanged; return true;
    case SDL_QUIT: out->kind = EventKind::Quit; return true;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: out->kind = EventKind::DeviceChanged; return true;
    // The removal goes straight to the audio layer; returning false makes Events_Poll move on to
    // the next event.
    case SDL_AUDIODEVICEREMOVED: AudioDevice_Removed(e.adevice.which, e.adevice.iscapture != 0); return false;
    default: return false;
    }
}

}  // namespace

void Events_SetWindow(void* window)
{
    g_window = static_cast<SDL_Window*>(window);
    // The flag described the previous window, so the new one starts as not minimised.
    g_minimised = false;
}

bool Events_WindowMinimised() { return g_minimised; }

bool Events_Poll(Event* out)
{
    // Asked before the SDL check, so a stop request gets through even when neither video nor audio
    // is running.
    if (StopSignals_TakeRequest()) {
        *out = Event();
        out->kind = EventKind::Quit;
        return true;
    }
    // Audio alone also has a queue: its device removals come through here.
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (Translate(e, out)) return true;
    return false;
}

bool Events_Post(uint32_t message, int64_t wParam, int64_t lParam)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    if (g_messageType == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        // SDL returns all ones when it has no event numbers left. g_messageType then stays 0, and
        // the next post tries again.
        if (type == static_cast<Uint32>(-1)) return false;
        g_messageType = type;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = g_messageType;
    // The number travels in a signed field and Translate casts it back, so all 32 bits survive:
    // 0xFFFFFFFF goes through as -1.
    e.user.code = static_cast<Sint32>(message);
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(wParam));
    e.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(lParam));
    // SDL returns 1 for a queued event, 0 for one a filter dropped and a negative number for an
    // error, so only 1 counts as posted.
    return SDL_PushEvent(&e) == 1;
}

int32_t Key_ToVirtual(int32_t sdlKeycode, int32_t sdlScancode, bool numLock)
{
    // The keypad comes first because its numbers depend on Num Lock, which the other two tables do
    // not take into account.
    const int32_t pad = FromKeypad(sdlScancode, numLock);
    if (pad >= 0) return pad;
    // On a French layout the key right of Tab sends 'a' and gives 65, though its scan code is Q.
    // The key that types é has code 233, outside ASCII, so its scan code decides and gives '2',
    // which is 50.
    if (sdlKeycode > 0 && sdlKeycode < 128) {
        const int32_t key = FromKeycode(sdlKeycode);
        if (key) return key;
    }
    return FromScancode(sdlScancode);
}

}  // namespace os
