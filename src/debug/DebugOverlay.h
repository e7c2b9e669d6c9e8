// What the overlays drawn over a finished frame share: the render state is
// saved and a window-sized orthographic projection set (in back-buffer
// pixels, y down), and afterwards everything is put back. Main thread only.
#pragma once

void DebugOverlay_BeginRender();
void DebugOverlay_EndRender();
