// The overlay windows' mask operations as the windows' tests need them,
// linked only while the engine has none of its own (see CMakeLists.txt).
#include "core/DebugOverlayFlags.h"
#include "debug/OverlayWindow.h"

#include <imgui.h>

namespace {

constexpr uint32_t kWindowBits = 0xBFFFFFFFu;

}  // namespace

void OverlayWindow_SyncOpen(OverlayWindow& window)
{
    if (window.windowBit) window.open = (window.windowBit & DebugOverlay_Flags.windows & kWindowBits) != 0;
}

void OverlayWindow_BeforeBegin(OverlayWindow& window)
{
    ImGui::SetNextWindowCollapsed((window.windowBit & DebugOverlay_Flags.collapsed & kWindowBits) != 0,
                                  ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(DebugOverlay_Flags.alpha);
}

void OverlayWindow_RecordCollapsed(OverlayWindow& window)
{
    if (ImGui::IsWindowCollapsed())
        DebugOverlay_Flags.collapsed |= window.windowBit;
    else
        DebugOverlay_Flags.collapsed &= ~(window.windowBit & kWindowBits);
}

void OverlayWindow_StoreOpen(OverlayWindow& window)
{
    if (!window.windowBit) return;
    if (window.open)
        DebugOverlay_Flags.windows |= window.windowBit;
    else
        DebugOverlay_Flags.windows &= ~(window.windowBit & kWindowBits);
}
