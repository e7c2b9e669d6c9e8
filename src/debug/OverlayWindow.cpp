#include "debug/OverlayWindow.h"

#include "core/DebugOverlayFlags.h"

#include <imgui.h>

namespace {

// The window operations never touch the overlay's own shown bit.
constexpr uint32_t kWindowBits = ~uint32_t{DEBUG_OVERLAY_OPEN};

uint32_t OwnBit(const OverlayWindow& window) { return window.windowBit & kWindowBits; }

}  // namespace

void OverlayWindow_SyncOpen(OverlayWindow& window)
{
    if (window.windowBit != 0) window.open = (OwnBit(window) & DebugOverlay_Flags.windows) != 0;
}

void OverlayWindow_BeforeBegin(OverlayWindow& window)
{
    const DebugOverlayFlags& o = DebugOverlay_Flags;
    ImGui::SetNextWindowCollapsed((OwnBit(window) & o.collapsed) != 0, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(o.alpha);
}

void OverlayWindow_RecordCollapsed(OverlayWindow& window)
{
    uint32_t& collapsed = DebugOverlay_Flags.collapsed;
    if (ImGui::IsWindowCollapsed()) collapsed |= window.windowBit;
    else collapsed &= ~OwnBit(window);
}

void OverlayWindow_StoreOpen(OverlayWindow& window)
{
    if (window.windowBit == 0) return;
    uint32_t& windows = DebugOverlay_Flags.windows;
    if (window.open) windows |= window.windowBit;
    else windows &= ~OwnBit(window);
}
