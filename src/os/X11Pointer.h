// The pointer asked of the X server, on a connection of our own opened on
// first use (kept apart: the X headers define names the rest of the layer
// uses). Main thread only.
#pragma once

namespace os {

// The pointer's position on the screen and its three main buttons; false
// when no X server can be reached.
bool X11_QueryPointer(int* x, int* y, bool* left, bool* right, bool* middle);

}  // namespace os
