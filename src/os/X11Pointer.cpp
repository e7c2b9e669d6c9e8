/*
 * Opens one X connection on the first query, keeps it in g_connection and reads the pointer
 * through it from then on.
 */
#include "os/X11Pointer.h"

#include <X11/Xlib.h>

namespace os {

namespace {

struct Connection {
    Display* display = nullptr;
    bool tried = false;
};
Connection g_connection;

}  // namespace

bool X11_QueryPointer(int* x, int* y, bool* left, bool* right, bool* middle)
{
    if (!g_connection.tried) {
        // Set before the result is known, so a failed open is not tried again on each query.
        g_connection.tried = true;
        g_connection.display = XOpenDisplay(nullptr);
    }
    Display* display = g_connection.display;
    if (!display) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return false;
    *x = rootX;
    *y = rootY;
    *left = mask & Button1Mask;
    *middle = mask & Button2Mask;
    *right = mask & Button3Mask;
    return true;
}

}  // namespace os
