// The shown virtual keys, drawn as white rectangles over the finished frame
// before it is presented. Main thread only.
#pragma once

void VirtualKeys_Draw();
// Draws them before every present.
void VirtualKeysDraw_Install();
