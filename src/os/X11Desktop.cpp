/*
 * Asks SDL for the X11 display and id behind a window, then writes window manager properties on it
 * before it is shown. Both public functions start from X11Of, so a window on another driver never
 * reaches an X call. X errors arrive asynchronously, so the property writes sit between two XSync
 * calls while NoteRefusal is installed, and g_refused tells the result.
 */
#include "os/X11Desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace os {

namespace {

bool X11Of(void* window, ::Display** display, ::Window* id)
{
    if (!window) return false;
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *id = info.info.x11.window;
    return *display && *id;
}

// The first rectangle of the root window's work area, else the screen.
DesktopArea WorkArea(::Display* display)
{
    const int screen = DefaultScreen(display);
    DesktopArea area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    // True asks only for an existing atom: None means nobody on this server has named it, and the
    // full screen stands.
    const Atom name = XInternAtom(display, "_NET_WORKAREA", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (name != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        // Xlib hands format 32 data over as an array of long, also where long has 64 bits, so
        // int32_t would read the wrong values.
        const long* v = reinterpret_cast<const long*>(data);
        if (v[2] > 0 && v[3] > 0)
            area = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                    static_cast<int32_t>(v[3])};
    }
    if (data) XFree(data);
    return area;
}

// Errors of the property requests, caught instead of ending the program.
bool g_refused = false;
int NoteRefusal(::Display*, XErrorEvent*)
{
    g_refused = true;
    return 0;
}

}  // namespace

bool X11_MakeDesktopWindow(void* window, DesktopArea* area)
{
    ::Display* display = nullptr;
    ::Window id = 0;
    if (!X11Of(window, &display, &id)) return false;
    // Errors of earlier requests are drained to the old handler, so they do not count as a refusal
    // here.
    XSync(display, False);
    g_refused = false;
    auto* previous = XSetErrorHandler(NoteRefusal);
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    const Atom states[2] = {XInternAtom(display, "_NET_WM_STATE_BELOW", False),
                            XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False)};
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
    // Motif hints: decorations given (flag 2), none of them.
    const long hints[5] = {2, 0, 0, 0, 0};
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, id, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    // Waits until the server has worked through the requests above; without it an error could
    // arrive after the old handler is back.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_refused) return false;
    *area = WorkArea(display);
    return true;
}

uintptr_t Window_NativeHandle(void* window)
{
    ::Display* display = nullptr;
    ::Window id = 0;
    if (X11Of(window, &display, &id)) return static_cast<uintptr_t>(id);
    return reinterpret_cast<uintptr_t>(window);
}

}  // namespace os
