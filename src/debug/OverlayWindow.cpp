/*
 * Folds the current widget window's collapsed state into the overlay's collapsed mask, never
 * clearing DEBUG_OVERLAY_OPEN there.
 */
#include "debug/OverlayWindow.h"

#include "core/DebugOverlayFlags.h"

#include <imgui.h>

void OverlayWindow_RecordCollapsed(OverlayWindow& window)
{
    uint32_t& collapsed = DebugOverlay_Flags.collapsed;
    if (ImGui::IsWindowCollapsed()) {
        collapsed |= window.windowBit;
    } else {
        collapsed &= ~(window.windowBit & ~DEBUG_OVERLAY_OPEN);
    }
}
