#include "debug/DebugOverlay.h"

#include "core/DebugOverlayFlags.h"
#include "debug/OverlayBackend.h"
#include "debug/OverlayConsole.h"
#include "debug/OverlayFeed.h"
#include "debug/OverlayFont.h"
#include "debug/OverlayInput.h"
#include "debug/OverlayMenu.h"
#include "debug/OverlayWindow.h"
#include "gfx/Texture.h"
#include "input/InputPasses.h"
#include "startup/GameFile.h"
#include "startup/Program.h"
#include "world/FrameSpans.h"
#include "world/GameVariables.h"

#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct BuiltInWindow {
    const char* name;
    uint32_t bit;
    void (*draw)(OverlayWindow& window);
};
constexpr BuiltInWindow kBuiltInWindows[] = {
    {"FPS", 0x2, DebugOverlay_FpsWindow},
    {"Log", 0x4, DebugOverlay_ConsoleWindow},
    {"Audio", 0x10, DebugOverlay_AudioWindow},
    {"Memory", 0x200, DebugOverlay_MemoryWindow},
    {"Texture Groups", 0x80, DebugOverlay_TextureGroupsWindow},
    {"Texture", 0x400, DebugOverlay_TexturesWindow},
    {"FlexPanel", 0x1000, DebugOverlay_FlexPanelWindow},
    {"DebugView", 0x100, DbgViews_DrawAll},
};
constexpr int32_t kWindowCount = sizeof kBuiltInWindows / sizeof kBuiltInWindows[0];

struct OverlayState {
    bool created = false;
    ImGuiContext* context = nullptr;  // the overlay's own widget context
    int32_t widgetFrameOpen = 0;  // a widget frame begun and not yet rendered
    OverlayWindow windows[kWindowCount];
};
OverlayState g_overlay;
// The platform back-end keeps no state of its own: its record is one byte.
char g_platformRecord = 0;

bool Shown() { return (DebugOverlay_Flags.windows & DEBUG_OVERLAY_OPEN) != 0; }

// The overlay works in its own widget context: another one current (a
// tool's or a test's) is put back afterwards; with none, the overlay's stays.
class ContextScope {
public:
    ContextScope() : m_previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(g_overlay.context); }
    ~ContextScope()
    {
        if (m_previous) ImGui::SetCurrentContext(m_previous);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* m_previous;
};

// The window layout is kept in the game's save area, like every file the
// program writes; without a project name there is none and nothing is written.
const char* LayoutFile()
{
    static std::string path;
    const std::string& prefix = Game_GetSavePrePend();
    if (prefix.empty()) return nullptr;
    std::error_code ignored;
    std::filesystem::create_directories(prefix, ignored);
    path = prefix + "imgui.ini";
    return path.c_str();
}

void CreateContexts()
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    g_overlay.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(g_overlay.context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "imgui_impl_VX";
    io.BackendPlatformUserData = &g_platformRecord;
    io.BackendRendererName = "imgui_impl_vx_gfx";
    io.BackendRendererUserData = &OverlayRenderer();
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = LayoutFile();
    OverlayInput_SetKeyMap(io);
    DebugOverlay_InstallConsoleLogHook();
    if (previous) ImGui::SetCurrentContext(previous);
}

void CreateWindows()
{
    for (int32_t i = 0; i < kWindowCount; ++i) {
        OverlayWindow& w = g_overlay.windows[i];
        const BuiltInWindow& b = kBuiltInWindows[i];
        w.name = new char[strlen(b.name) + 1];
        strcpy(w.name, b.name);
        w.windowBit = b.bit;
        w.draw = b.draw;
        w.next = i + 1 < kWindowCount ? &g_overlay.windows[i + 1] : nullptr;
    }
}

template <class Operation>
void ForEachWindow(Operation operation)
{
    for (OverlayWindow* w = DebugOverlay_Windows(); w; w = w->next) operation(*w);
}

// The frame timing's begin: the contexts at the first shown frame, then a
// widget frame unless one is still open.
void BeginOverlayFrame()
{
    if (!g_overlay.created) {
        if (!Shown()) return;
        CreateContexts();
        CreateWindows();
        g_overlay.created = true;
    }
    ContextScope scope;
    // A frame still open from the previous game draws with the new texture.
    if (g_overlay.widgetFrameOpen) {
        if (!OverlayRenderer().fontTexture) ImGuiImpl_CreateFontTexture();
        return;
    }
    DebugOverlay_ApplyFontRequests();
    ImGuiImpl_NewFrame();
    if (!OverlayRenderer().fontTexture || !ImGui::GetIO().Fonts->IsBuilt()) ImGuiImpl_CreateFontTexture();
    ImGui::NewFrame();
    g_overlay.widgetFrameOpen = 1;
}

void RenderWidgetFrame()
{
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    if (data && data->Valid) ImGuiImpl_RenderDrawData(data);
    g_overlay.widgetFrameOpen = 0;
    OverlayFont_FreeReplaced();
}

// The frame timing's draw: the overlay over the finished frame while it is
// shown and the game draws.
void DrawOverlayFrame()
{
    if (!g_overlay.created || !g_overlay.widgetFrameOpen || !Shown() || !g_GameValues.drawEventEnabled) return;
    ContextScope scope;
    const float scale = DebugOverlay_Flags.scale;
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    ForEachWindow(OverlayWindow_SyncOpen);
    OverlayMenu_Draw(DebugOverlay_Windows());
    ForEachWindow([](OverlayWindow& w) {
        if (!w.open) return;
        OverlayWindow_BeforeBegin(w);
        if (w.draw) w.draw(w);
    });
    RenderWidgetFrame();
    ForEachWindow(OverlayWindow_StoreOpen);
}

// The game's end: the window layout is written (into the save area) and the font texture let go before the device goes; the next
// game's first widget frame makes it again.
void EndOverlayGame()
{
    if (!g_overlay.created) return;
    ContextScope scope;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = LayoutFile();
    if (io.IniFilename) ImGui::SaveIniSettingsToDisk(io.IniFilename);
    OverlayFont_FreeReplaced();
    Graphics::FreeTexture(OverlayRenderer().fontTexture);
    OverlayRenderer().fontTexture = nullptr;
    io.Fonts->SetTexID(nullptr);
}

}  // namespace

bool DebugOverlay_Created() { return g_overlay.created; }

bool DebugOverlay_WantsMouse()
{
    if (!g_overlay.created || !Shown()) return false;
    ContextScope scope;
    return ImGui::GetIO().WantCaptureMouse;
}

bool DebugOverlay_WantsKeyboard()
{
    if (!g_overlay.created || !Shown()) return false;
    ContextScope scope;
    return ImGui::GetIO().WantCaptureKeyboard;
}

OverlayWindow* DebugOverlay_Windows() { return g_overlay.created ? &g_overlay.windows[0] : nullptr; }

void DebugOverlay_BeginRender() { OverlayBackend_BeginDraw(); }

void DebugOverlay_EndRender() { OverlayBackend_EndDraw(); }

void DebugOverlay_Install()
{
    FrameSpanHooks& frame = FrameSpans_Hooks();
    frame.beginFrame = BeginOverlayFrame;
    frame.drawFrame = DrawOverlayFrame;
    InputSeamHooks& input = Input_SeamHooks();
    input.overlayWantsKeyboard = DebugOverlay_WantsKeyboard;
    input.overlayHasMouse = DebugOverlay_WantsMouse;
    input.overlayCharacter = OverlayFeed_Character;
    Program_Steps().exitCleanup.Add(EndOverlayGame);
}
